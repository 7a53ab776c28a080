/*
 * Creates output folders with any missing parents, and keeps a one-line progress display on
 * standard error. Windows and POSIX calls sit behind small helpers, so the logic above them is
 * shared. ProgressLine remembers in length how much text is showing, which draw, finish and erase
 * rely on.
 */
#include "system/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "system/fatal.h"
#include "system/native_text.h"
#include "system/paths.h"
#include "system/platform.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

int make_one_folder(const std::string& folder) {
#ifdef _WIN32
  return _wmkdir(wide_text(folder).c_str());
#else
  return mkdir(folder.c_str(), 0777);
#endif
}

// stat follows symbolic links, so on POSIX a link to a folder counts as one.
bool is_folder(const std::string& path) {
#ifdef _WIN32
  struct _stat64 status;
  bool found = _wstat64(wide_text(path).c_str(), &status) == 0;
#else
  struct stat status;
  bool found = stat(path.c_str(), &status) == 0;
#endif
  return found && (status.st_mode & S_IFMT) == S_IFDIR;
}

// The path without its closing separators; a drive's ':' stays.
std::string without_closing_separators(const std::string& folder) {
  std::string path = folder;
  while (!path.empty() && path.back() != ':' &&
         directory_length(path, native_path_syntax()) == path.size())
    path.pop_back();
  return path;
}

}  // namespace

// Tries the deepest folder first and climbs only on ENOENT: for a/b/c with only a present, c
// fails, the call for a/b makes b, then c is tried again.
Refusal make_folders(const std::string& folder) {
  std::string path = without_closing_separators(folder);
  if (path.empty() || is_folder(path)) return {};
  if (make_one_folder(path) == 0) return {};
  // Saved at once, since later calls may change errno.
  int error = errno;
  if (error == ENOENT) {
    std::string parent = directory_of(path, native_path_syntax());
    // An empty or unchanged parent leaves nothing to climb to, and the recursion stops.
    if (!parent.empty() && parent != folder) {
      if (Refusal refused = make_folders(parent)) return refused;
      if (make_one_folder(path) == 0) return {};
      error = errno;
    }
  }
  if (error == EEXIST && is_folder(path)) return {};  // made meanwhile by another process
  return Refusal::because(error == EEXIST ? "there is a file of that name, not a folder"
                                          : errno_reason(error));
}

std::string folder_with_separator(const std::string& folder) {
  const PathSyntax& syntax = native_path_syntax();
  // An empty folder stays empty: a separator added to it would name the root.
  if (folder.empty() || directory_length(folder, syntax) == folder.size()) return folder;
  return folder + syntax.separators[0];
}

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

void ProgressLine::draw(std::string text) {
  text = shown_name(text);
  std::size_t drawn = text.size();
  // Blanks cover the tail of a longer earlier line: 12 characters after 20 get 8 spaces. length
  // then keeps 12, as the rest is already blank.
  if (drawn < length) text.append(length - drawn, ' ');
  length = drawn;
  write_text(stderr, "\r" + text);
  std::fflush(stderr);
}

void ProgressLine::finish() {
  if (length > 0) write_text(stderr, "\n");
  length = 0;
}

void ProgressLine::erase() {
  // With nothing drawn, or after finish, no output is made.
  if (length == 0) return;
  write_text(stderr, "\r" + std::string(length, ' ') + "\r");
  std::fflush(stderr);
  length = 0;
}
