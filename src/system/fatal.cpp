/*
 * Ends the process with a message and a status that also reflects whether standard output took
 * everything. fatal prints through print_fatal and then shares finish_process with ordinary
 * endings, so a failed flush is reported either way.
 */
#include "system/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/native_text.h"
#include "system/paths.h"

const char* ProgramName = "cmp2bmp";

#ifdef CMP2BMP_COVERAGE
extern "C" int __llvm_profile_write_file(void);
#endif

void write_coverage_counts() {
#ifdef CMP2BMP_COVERAGE
  __llvm_profile_write_file();
#endif
}

namespace {

void print_fatal(const char* format, const std::string& path, const std::string& reason) {
  // The first snprintf only measures; the second needs one byte more for its NUL, which lands on
  // the string's own terminator.
  std::string line(std::snprintf(nullptr, 0, format, path.c_str()), '\0');
  std::snprintf(&line[0], line.size() + 1, format, path.c_str());
  write_text(stdout, line);
  std::fflush(stdout);  // the message before its reason, where both reach one terminal
  warn(path + ": " + reason);
}

}  // namespace

void fatal(const char* format, const std::string& path, const std::string& reason,
           int output_error) {
  print_fatal(format, path, reason);
  finish_process(ExitFailure, output_error);
}

void warn(const std::string& text) {
  std::string line = std::string(ProgramName) + ": " + shown_name(text) + "\n";
  write_text(stderr, line);
}

std::string errno_reason(int error) {
  return std::strerror(error);
}

void finish_process(ExitStatus status, int output_error) {
  // Cleared so that a failed flush leaves its own error here, not a stale one.
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int error = output_error != 0 ? output_error : flushed ? 0 : errno;
  // An earlier write failed and its errno is gone, so EIO stands for it.
  if (error == 0 && std::ferror(stdout)) error = EIO;
  if (error != 0) {
    warn("standard output: " + errno_reason(error));
    write_coverage_counts();
    // _Exit skips the exit handlers, hence the coverage counts written just before.
    std::_Exit(1);  // standard output cannot take more
  }
  std::exit(status);
}

bool standard_output_failed() {
  return std::ferror(stdout) != 0;
}
