// Whole-file saves on POSIX: open with O_EXCL, write, close, then rename (or
// link, to keep an existing file), and a signal handler that removes the
// temporary file of an interrupted save.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/fatal.h"
#include "common/safe_save.h"

namespace {

// The temporary file being written, for the signal handler.
std::atomic<const char*> temporary_in_progress{nullptr};
unsigned long saves_made = 0;

extern "C" void remove_temporary_and_end(int signal_number) {
  const char* temporary = temporary_in_progress.load();
  if (temporary != nullptr) unlink(temporary);
  raise(signal_number);  // SA_RESETHAND has put the default action back
}

bool write_all(int file, ByteView bytes) {
  std::int64_t done = 0;
  while (done < bytes.size) {
    ssize_t wrote = write(file, bytes.data + done, static_cast<std::size_t>(bytes.size - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += wrote;
  }
  return true;
}

// Puts the written temporary file in place: true when it is there, or when
// keep_existing found a file in the way (kept set).
bool put_in_place(const std::string& temporary, const std::string& path, bool keep_existing,
                  bool& kept) {
  if (!keep_existing) return rename(temporary.c_str(), path.c_str()) == 0;
  if (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST) {
    kept = errno == EEXIST;
    unlink(temporary.c_str());
    return true;
  }
  // A file system without hard links: look, then rename.
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0) {
    kept = true;
    unlink(temporary.c_str());
    return true;
  }
  return rename(temporary.c_str(), path.c_str()) == 0;
}

struct TemporaryMark {  // names the file for the handler while it exists
  explicit TemporaryMark(const std::string& path) { temporary_in_progress.store(path.c_str()); }
  ~TemporaryMark() { temporary_in_progress.store(nullptr); }
};

}  // namespace

SaveResult save_whole(const std::string& folder, const std::string& path, ByteView bytes,
                      bool keep_existing) {
  std::string temporary =
      temporary_path(folder, static_cast<unsigned long>(getpid()), ++saves_made);
  TemporaryMark mark(temporary);
  int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) return {SaveStatus::CreateFailed, errno_reason(errno)};
  bool written = write_all(file, bytes);
  int error = errno;
  if (close(file) != 0 && written) {
    written = false;
    error = errno;
  }
  bool kept = false;
  if (written && !put_in_place(temporary, path, keep_existing, kept)) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    return {SaveStatus::WriteFailed, errno_reason(error)};
  }
  return {kept ? SaveStatus::Kept : SaveStatus::Saved, ""};
}

void remove_temporary_on_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}
