// The archives of a disc worked on by a few threads at once, through the
// ordered pool: their outcomes taken in the disc's order, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// work(i) for every i below count, on up to `threads` threads (on this one
// alone when it is 1 or no thread can be had); each i is taken by one thread,
// lowest first. done(i) runs for i in order, once work(i) has ended, on the
// pool's one finishing thread; before it, waiting(i) runs there once and then
// about ten times a second until work(i) has ended. work must touch only what
// belongs to its i; done and waiting run one at a time, and waiting may run
// while work(i) does. Memory stays bounded whatever the archives: a work
// begins only while the sizes of the works under way, its own included, stay
// within budget bytes (or when no other is under way), and at most `threads`
// are under way. Once standard output has failed (its reader gone), the
// archives not yet done are left.
void for_each_archive(std::size_t count, unsigned threads, const std::vector<std::int64_t>& sizes,
                      std::int64_t budget, const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& done,
                      const std::function<void(std::size_t)>& waiting);

// The threads a disc's work takes: one per core the process may run on, at
// most 8, never more than the archives.
unsigned archive_threads(std::size_t archives);

// The archive bytes a disc's work holds at once, over all its threads: each
// archive in memory takes about twice its size again while it is worked on.
constexpr std::int64_t DiscWorkBudget = std::int64_t{64} << 20;
