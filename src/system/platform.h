// What the driver needs of the operating system; one implementation per platform.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "system/paths.h"
#include "system/refusal.h"

struct FoundFile {
  std::string name;  // without its directory
  bool passed_over;  // a folder, or (on POSIX) anything else that is no regular file
};

// How this platform's paths separate their directories.
const PathSyntax& native_path_syntax();

// Lets the user pick an archive; false when the choice is cancelled or impossible.
bool choose_archive(std::string& path);

// The full path of the running executable; empty when it cannot be told.
std::string executable_path();

// The directory entries matching the pattern's last component, in the order
// the platform lists them, into found. Refused with why when the folder cannot
// be listed (found keeps what was listed before).
Refusal find_files(const std::string& pattern, std::vector<FoundFile>& found);

// Opens an archive for binary reading, never waiting on it; null when it cannot.
std::FILE* open_archive(const std::string& path);

// The processors this process may run on (its affinity mask), at least 1:
// a run confined to some cores sizes its threads to them.
unsigned usable_cores();

// Holds descriptors 0 to 2 for the standard streams: each that is closed
// gets the null device, opened the other way round (standard output for
// reading), so that it fails as a closed one would, and no file the run opens
// can take its number and receive what is meant for the stream.
void hold_standard_descriptors();

// Writes text to standard output, flushing it when flush_now asks. Returns 0,
// or the error number of the call that failed: EPIPE for a reader gone, on
// Windows too (a pipe closed at its other end).
int write_standard_output(const std::string& text, bool flush_now);

// Whether a process of that id runs on this machine now.
bool process_is_running(unsigned long process);

// Lets the threads about to start share the allocator's memory: what one
// frees another reuses, instead of each keeping an arena of its own (glibc).
void share_allocator_between_threads();

// Prints the message for work buffers that cannot be had on standard output:
// on Windows its Shift-JIS bytes, which a console is given as the characters
// they are, whatever its code page.
void print_out_of_memory_text();
