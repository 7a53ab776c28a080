#include "system/safe_save.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "system/fatal.h"
#include "system/native_text.h"
#include "system/temporary_files.h"

namespace {

enum EntryState : int {
  Free,
  Claimed,  // its path is being set
  Opening,  // its file may be being made
  Made,     // its file may exist
  Taken,    // a remover has it
};

struct Entry {
  std::atomic<int> state{Free};
  std::atomic<const char*> path{nullptr};
};

Entry entries[TemporariesAtOnce];
std::atomic<bool> ending{false};
std::mutex removing;  // taken for good by the one remover

[[noreturn]] void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int note_temporary(const char* path) {
  for (int index = 0; index < TemporariesAtOnce; ++index) {
    int expected = Free;
    if (!entries[index].state.compare_exchange_strong(expected, Claimed)) continue;
    entries[index].path.store(path);
    entries[index].state.store(Opening);
    // A remover sets ending before it looks at the entries: either it finds
    // this one opening and waits, or this saver sees it ending here.
    if (ending.load()) {
      entries[index].state.store(Free);
      wait_for_the_end();
    }
    return index;
  }
  return -1;
}

void temporary_made(int entry) {
  if (entry >= 0) entries[entry].state.store(Made);
}

void forget_temporary(int entry) {
  if (entry < 0) return;
  int expected = Made;
  if (!entries[entry].state.compare_exchange_strong(expected, Free)) wait_for_the_end();
}

void remove_noted(void (*remove)(const char* path)) {
  for (Entry& entry : entries) {
    int state = entry.state.load();
    if (state == Opening || state == Made) remove(entry.path.load());
  }
}

void abandon_saves() {
  removing.lock();  // never unlocked: a second remover waits for the end
  ending.store(true);
  for (Entry& entry : entries) {
    int state = entry.state.load();
    while (state == Claimed || state == Opening) {
      std::this_thread::yield();
      state = entry.state.load();
    }
    if (state == Made && entry.state.compare_exchange_strong(state, Taken))
      remove_file(entry.path.load());
  }
}

namespace {

// Set once, before any thread starts.
std::string interruption_said;
const char* out_of_memory_line = "";
ExitStatus out_of_memory_status = ExitFailure;

void end_out_of_memory() {
  abandon_saves();
  std::fputs(out_of_memory_line, stderr);
  write_coverage_counts();
  std::_Exit(out_of_memory_status);
}

}  // namespace

void end_when_memory_runs_out(const char* line, ExitStatus status) {
  out_of_memory_line = line;
  out_of_memory_status = status;
  std::set_new_handler(end_out_of_memory);
}

void say_when_interrupted(const std::string& line) {
  interruption_said = line;
}

const char* interrupted_line() {
  return interruption_said.c_str();
}

SaveOutcome save_whole(const std::string& folder, const std::string& path, ByteView bytes,
                       bool keep_existing) {
  Temporary temporary;
  SaveOutcome written = write_temporary(folder, bytes, temporary);
  if (written.refusal) return written;
  return put_in_place(temporary, path, keep_existing);
}

std::string temporary_path(const std::string& folder, unsigned long process, unsigned long count) {
  return folder + "." + ProgramName + "-" + std::to_string(process) + "-" + std::to_string(count) +
         ".tmp";
}
