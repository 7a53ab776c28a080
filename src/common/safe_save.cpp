/*
 * Saves a file in two steps, write_temporary and then put_in_place, and keeps a table of temporary
 * paths for removal when the process ends early. The table holds pointers, not copies, so a noted
 * string must outlive its entry. Its slots are atomic because remove_noted reads them without the
 * lock.
 */
#include "common/safe_save.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/fatal.h"
#include "common/temporary_files.h"

namespace {

std::mutex naming;
std::atomic<const char*> noted[TemporariesAtOnce];

}  // namespace

NamingLock::NamingLock() {
  naming.lock();
}

NamingLock::~NamingLock() {
  naming.unlock();
}

void note_temporary(const char* path) {
  for (std::atomic<const char*>& entry : noted) {
    if (entry.load() == nullptr) {
      entry.store(path);
      return;
    }
  }
}

void forget_temporary(const char* path) {
  for (std::atomic<const char*>& entry : noted) {
    // Compares addresses, not text: the caller must pass the very pointer it noted.
    if (entry.load() == path) {
      entry.store(nullptr);
      return;
    }
  }
}

void remove_noted(void (*remove)(const char* path)) {
  for (std::atomic<const char*>& entry : noted)
    if (const char* path = entry.load()) remove(path);
}

void abandon_saves() {
  naming.lock();  // never unlocked: the process ends holding it
  remove_noted([](const char* path) { std::remove(path); });
}

SaveResult save_whole(const std::string& folder, const std::string& path, ByteView bytes,
                      bool keep_existing) {
  std::string temporary;
  SaveResult written = write_temporary(folder, bytes, temporary);
  // Only a temporary file written in full may go on to replace the final one.
  if (written.status != SaveStatus::Saved) return written;
  return put_in_place(temporary, path, keep_existing);
}

// Folder "out/", process 12 and count 3 give "out/." + ProgramName + "-12-3.tmp".
std::string temporary_path(const std::string& folder, unsigned long process, unsigned long count) {
  return folder + "." + ProgramName + "-" + std::to_string(process) + "-" + std::to_string(count) +
         ".tmp";
}
