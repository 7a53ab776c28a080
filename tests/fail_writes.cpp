// Loaded with LD_PRELOAD into the tool under test: makes chosen writes fail
// as a failing disk or output would, without a real one.
//   FAIL_PICTURE_BYTES=N  the write of a temporary picture file of N bytes
//   FAIL_ERRNO=E          fails with errno E (default EIO)
//   FAIL_TIMES=T          that many times, then writes go through (default: always)
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MostDescriptors = 4096;
std::atomic<bool> temporary[MostDescriptors];
std::atomic<long> failures_left{-1};

long setting(const char* name, long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : otherwise;
}

bool is_temporary(const char* path) {
  const char* name = std::strrchr(path, '/');
  name = name != nullptr ? name + 1 : path;
  std::size_t length = std::strlen(name);
  return name[0] == '.' && length > 4 && std::strcmp(name + length - 4, ".tmp") == 0;
}

int note_open(int file, const char* path) {
  if (file >= 0 && file < MostDescriptors) temporary[file] = is_temporary(path);
  return file;
}

bool take_failure() {
  long left = failures_left.load();
  if (left == -1) {
    long times = setting("FAIL_TIMES", -2);
    failures_left.compare_exchange_strong(left, times);
    left = failures_left.load();
  }
  while (left != 0) {
    if (left < 0) return true;  // always
    if (failures_left.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

bool should_fail(int file, std::size_t count) {
  long bytes = setting("FAIL_PICTURE_BYTES", -1);
  return file >= 0 && file < MostDescriptors && temporary[file] && bytes >= 0 &&
         count == static_cast<std::size_t>(bytes) && take_failure();
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  static auto real = next<int (*)(const char*, int, ...)>("open");
  return note_open(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  va_end(rest);
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  return note_open(real(path, flags, mode), path);
}

ssize_t write(int file, const void* bytes, std::size_t count) {
  static auto real = next<ssize_t (*)(int, const void*, std::size_t)>("write");
  if (should_fail(file, count)) {
    errno = static_cast<int>(setting("FAIL_ERRNO", EIO));
    return -1;
  }
  return real(file, bytes, count);
}

}  // extern "C"
