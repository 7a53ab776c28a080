/*
 * Scans one folder, without its subfolders, and deletes leftovers that pass two tests in turn: the
 * name must parse as a temporary name, which yields the process id, then the file's type, its age
 * and that process decide. A folder that cannot be opened gives an empty list.
 */
#include "system/stale_temporaries.h"

#include <chrono>
#include <filesystem>

#include "system/fatal.h"
#include "system/native_text.h"
#include "system/platform.h"

namespace fs = std::filesystem;

namespace {

// An hour without a write: no run of this program leaves a file that long
// unfinished while it goes on.
constexpr std::chrono::hours StaleAfter{1};

// Ten digits hold any 32-bit value; an eleventh stays unread, so the caller's match of what
// follows fails.
bool take_number(const std::string& text, std::size_t& at, unsigned long& number) {
  std::size_t begin = at;
  number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 10)
    number = number * 10 + static_cast<unsigned long>(text[at++] - '0');
  return at > begin;
}

// The process id in a name of the form temporary_path makes, or false.
bool temporary_of_process(const std::string& name, unsigned long& process) {
  std::string prefix = std::string(".") + ProgramName + "-";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t at = prefix.size();
  unsigned long count = 0;
  if (!take_number(name, at, process) || at >= name.size() || name[at++] != '-') return false;
  // The rest must be exactly .tmp, so an old file kept under the .old ending is never removed.
  return take_number(name, at, count) && name.compare(at, std::string::npos, ".tmp") == 0;
}

bool is_stale(const fs::directory_entry& entry, unsigned long process) {
  std::error_code error;
  if (!entry.is_regular_file(error) || entry.is_symlink(error)) return false;
  fs::file_time_type written = entry.last_write_time(error);
  // A write time in the future gives a negative age, and the file stays.
  if (error || fs::file_time_type::clock::now() - written < StaleAfter) return false;
  return !process_is_running(process);
}

}  // namespace

std::vector<std::string> remove_stale_temporaries(const std::string& folder) {
  std::vector<std::string> removed;
  std::error_code error;
  fs::path at = native_path(folder.empty() ? "." : folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(at, error)) {
    std::string name = path_text(entry.path().filename());
    unsigned long process = 0;
    if (!temporary_of_process(name, process) || !is_stale(entry, process)) continue;
    std::error_code remove_error;
    // False when the file is already gone, so only names removed here are listed.
    if (fs::remove(entry.path(), remove_error)) removed.push_back(name);
  }
  return removed;
}
