/*
 * Runs one job per archive through an ordered pool. Each job carries only an index and a size, and
 * passes the pool's calls on to the caller's three functions, which all jobs share by reference. A
 * failed standard output, noticed after an archive is done, becomes the failure that stops the
 * pool.
 */
#include "workflow/disc_jobs.h"

#include <algorithm>
#include <memory>

#include "system/fatal.h"
#include "system/ordered_pool.h"
#include "system/platform.h"

namespace {

struct DiscWork {
  const std::function<void(std::size_t)>& work;
  const std::function<void(std::size_t)>& done;
  const std::function<void(std::size_t)>& waiting;
};

class ArchiveJob : public PoolJob {
 public:
  ArchiveJob(const DiscWork& disc, std::size_t index, std::int64_t size)
      : disc_(disc), index_(index) {
    bytes = size;
  }
  void work() override { disc_.work(index_); }
  void waiting() override { disc_.waiting(index_); }
  PoolStep finish(OrderedPool&) override {
    disc_.done(index_);
    if (!standard_output_failed()) return {};
    PoolStep stop;
    stop.failure = Refusal::because("standard output failed");
    return stop;
  }

 private:
  const DiscWork& disc_;
  std::size_t index_;
};

}  // namespace

// With 16 cores, 40 archives get 8 threads and 3 archives get 3; an empty disc still gets 1.
unsigned archive_threads(std::size_t archives) {
  unsigned cores = usable_cores();
  return static_cast<unsigned>(
      std::min<std::size_t>({cores, 8, std::max<std::size_t>(archives, 1)}));
}

void for_each_archive(std::size_t count, unsigned threads, const std::vector<std::int64_t>& sizes,
                      std::int64_t budget, const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& done,
                      const std::function<void(std::size_t)>& waiting) {
  PoolSetup setup;
  setup.workers = threads;
  setup.threaded = threads > 1;
  setup.bytes_in_flight = budget;
  setup.jobs_in_flight = 2 * std::size_t{threads};
  // Declared before the pool, and so destroyed after it: queued jobs hold a reference to it.
  DiscWork disc{work, done, waiting};
  OrderedPool pool(setup);
  for (std::size_t i = 0; i < count; ++i) {
    // An archive without a size counts as 0 bytes against the budget.
    std::int64_t size = i < sizes.size() ? sizes[i] : 0;
    if (!pool.queue(std::make_unique<ArchiveJob>(disc, i, size))) break;
  }
  pool.drain();
}
