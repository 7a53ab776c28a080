/*
 * Reads a whole regular file into memory under a caller's size limit, and puts into words why a
 * path is refused. Small wrappers give both platforms the same calls for status, open, read and
 * close, so the logic below them is written once. A read opens first, then checks kind and size on
 * the open descriptor, then reads to the end. The two checks by path open nothing and share the
 * wording of the read's refusal.
 */
#include "system/regular_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "system/fatal.h"
#include "system/native_text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using FileStatus = struct _stat64;
int status_of_open(int file, FileStatus& status) {
  return _fstat64(file, &status);
}
int status_of_path(const std::string& path, FileStatus& status) {
  return _wstat64(wide_text(path).c_str(), &status);
}
// No FIFOs to wait on: a plain open.
int open_for_reading(const std::string& path) {
  return _wopen(wide_text(path).c_str(), _O_RDONLY | _O_BINARY);
}
int read_some(int file, std::uint8_t* into, std::int64_t most) {
  return _read(file, into, static_cast<unsigned>(most));
}
int close_file(int file) {
  return _close(file);
}
#else
using FileStatus = struct stat;
int status_of_open(int file, FileStatus& status) {
  return fstat(file, &status);
}
int status_of_path(const std::string& path, FileStatus& status) {
  return stat(path.c_str(), &status);
}
// Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
int open_for_reading(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
ssize_t read_some(int file, std::uint8_t* into, std::int64_t most) {
  ssize_t got;
  // A signal that arrives before any byte is read gives EINTR, which is no fault of the file, so
  // the read is made again.
  do {
    got = read(file, into, static_cast<std::size_t>(most));
  } while (got < 0 && errno == EINTR);
  return got;
}
int close_file(int file) {
  return close(file);
}
#endif

// What a file that is no regular file is, in words.
Refusal not_regular(const FileStatus& status) {
  auto type = status.st_mode & S_IFMT;
  const char* what = type == S_IFDIR   ? "a folder"
                     : type == S_IFCHR ? "a character device"
#ifndef _WIN32
                     : type == S_IFBLK  ? "a block device"
                     : type == S_IFIFO  ? "a FIFO"
                     : type == S_IFSOCK ? "a socket"
#endif
                                        : "no regular file";
  return Refusal::because(std::string("is ") + what + ", not a regular file");
}

Refusal too_large(std::int64_t size, std::int64_t max_bytes, const char* role) {
  return Refusal::because("is " + std::to_string(size) + " bytes; " + role + " is at most " +
                          std::to_string(max_bytes) + " bytes");
}

Refusal read_open_file(int file, std::int64_t max_bytes, const char* role, Bytes& bytes) {
  FileStatus status;
  // The status comes from the descriptor, not the path, so the file checked is the file read even
  // if the name is given to another meanwhile.
  if (status_of_open(file, status) != 0) return Refusal::because(errno_reason(errno));
  if ((status.st_mode & S_IFMT) != S_IFREG) return not_regular(status);
  if (status.st_size > max_bytes) return too_large(status.st_size, max_bytes, role);
#ifndef _WIN32
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
#endif
  // One byte more than the most: a file that grows past it is refused too.
  bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::int64_t done = 0;
  for (;;) {
    // With a limit of 100 and a status size of 10, the buffer starts at 11 and, each time it
    // fills, grows to 22, 44, 88 and 101; filling 101 is the refusal. The buffer is never empty,
    // so doubling always makes room, even from a status size of 0.
    if (done == static_cast<std::int64_t>(bytes.size())) {
      if (done > max_bytes)
        return Refusal::because("grew while read to more than " + std::to_string(max_bytes) +
                                " bytes, the most " + role + " can be");
      bytes.resize(static_cast<std::size_t>(std::min(max_bytes + 1, 2 * done)));
    }
    auto got = read_some(file, bytes.data() + done, static_cast<std::int64_t>(bytes.size()) - done);
    if (got < 0) return Refusal::because(errno_reason(errno));
    if (got == 0) break;
    done += got;
  }
  // Drops the spare byte, and more when the file turned out shorter than its status said.
  bytes.resize(static_cast<std::size_t>(done));
  return {};
}

}  // namespace

Refusal read_regular_file(const std::string& path, std::int64_t max_bytes, const char* role,
                          Bytes& bytes) {
  bytes.clear();
  int file = open_for_reading(path);
  if (file < 0) return Refusal::because(errno_reason(errno));
  // The refusal's words are made from errno in here, before closing can change it.
  Refusal refused = read_open_file(file, max_bytes, role, bytes);
  close_file(file);
  if (refused) bytes.clear();
  return refused;
}

Refusal kind_refusal(const std::string& path) {
  FileStatus status;
  // A link that leads nowhere has no status to give, so it passes as a missing file does.
  if (status_of_path(path, status) != 0 || (status.st_mode & S_IFMT) == S_IFREG) return {};
  return not_regular(status);
}

Refusal output_refusal(const std::string& path) {
  Refusal kind = kind_refusal(path);
  if (!kind) return kind;
  return Refusal::because("exists and " + kind.why() + "; it is left alone");
}
