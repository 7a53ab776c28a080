// Whole-file saves on POSIX: open with O_EXCL, write, close, then rename (or
// link, to keep an existing file). SIGINT, SIGTERM and SIGHUP are taken by a
// thread of their own, which removes the temporary files before the signal
// ends the process.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "system/fatal.h"
#include "system/safe_save.h"
#include "system/temporary_files.h"

namespace {

std::atomic<unsigned long> saves_made{0};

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

// Moves the written temporary file to path: true when it is there, or when
// keep_existing found a file in the way (kept set).
bool move_or_keep(const std::string& temporary, const std::string& path, bool keep_existing,
                  bool& kept) {
  if (!keep_existing) return rename(temporary.c_str(), path.c_str()) == 0;
  bool linked = link(temporary.c_str(), path.c_str()) == 0;
  if (linked || errno == EEXIST) {
    kept = !linked;  // errno is left from before when link succeeds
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

void unlink_path(const char* path) {
  unlink(path);
}

const int SignalsTaken[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t taken_signals;
// Raised by a write on the thread that made it: held back on writer threads.
const int WriteSignals[] = {SIGPIPE, SIGXFSZ};

// Written with write alone: a signal handler may call it.
void say_interrupted() {
  const char* line = interrupted_line();
  for (std::size_t left = std::strlen(line); left > 0;) {
    ssize_t wrote = write(STDERR_FILENO, line, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    line += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
}

// The signal thread: waits for one of the signals, then ends the process with it.
void* end_on_signal(void*) {
  int signal_number = 0;
  while (sigwait(&taken_signals, &signal_number) != 0) {
  }
  end_by_signal(signal_number);
}

// Where no thread can be had: a handler on the one thread that saves.
extern "C" void remove_temporaries_and_end(int signal_number) {
  remove_noted(unlink_path);
  say_interrupted();
  write_coverage_counts();
  raise(signal_number);  // SA_RESETHAND has put the default action back
}

void handle_on_this_thread() {
  for (int signal_number : SignalsTaken) {
    if (!sigismember(&taken_signals, signal_number)) continue;
    struct sigaction action = {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}

// Writes the temporary file; with to_disk, it reaches the disk before it is closed.
SaveOutcome write_temporary_file(const std::string& folder, ByteView bytes, bool to_disk,
                                 Temporary& temporary) {
  temporary.path = temporary_path(folder, static_cast<unsigned long>(getpid()), ++saves_made);
  const char* name = temporary.path.c_str();
  temporary.entry = note_temporary(name);
  int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int error = errno;
  temporary_made(temporary.entry);
  if (file < 0) {
    forget_temporary(temporary.entry);
    return {Refusal::because(errno_reason(error)), true};
  }
  bool written = write_all(file, bytes) && (!to_disk || fsync(file) == 0);
  error = errno;
  if (close(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) return {};
  unlink(name);
  forget_temporary(temporary.entry);
  SaveOutcome failed{Refusal::because(errno_reason(error))};
  failed.disk_full = error == ENOSPC || error == EDQUOT;
  return failed;
}

// The folder's entries reach the disk: a rename in it is kept.
bool sync_folder(const std::string& folder) {
  int file = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file < 0) return false;
  bool synced = fsync(file) == 0;
  int error = errno;
  close(file);
  errno = error;
  return synced;
}

}  // namespace

SaveOutcome write_temporary(const std::string& folder, ByteView bytes, Temporary& temporary) {
  return write_temporary_file(folder, bytes, false, temporary);
}

Refusal write_durable_temporary(const std::string& folder, ByteView bytes, Temporary& temporary) {
  return write_temporary_file(folder, bytes, true, temporary).refusal;
}

Refusal put_in_place_durably(const Temporary& temporary, const std::string& folder,
                             const std::string& path) {
  if (Refusal refused = put_in_place(temporary, path, false).refusal) return refused;
  if (!sync_folder(folder)) return Refusal::because(errno_reason(errno));
  return {};
}

Refusal save_durably(const std::string& folder, const std::string& path, ByteView bytes) {
  Temporary temporary;
  if (Refusal refused = write_durable_temporary(folder, bytes, temporary)) return refused;
  return put_in_place_durably(temporary, folder, path);
}

SaveOutcome put_in_place(const Temporary& temporary, const std::string& path, bool keep_existing) {
  bool kept = false;
  bool placed = move_or_keep(temporary.path, path, keep_existing, kept);
  int error = errno;
  if (!placed) unlink(temporary.path.c_str());
  forget_temporary(temporary.entry);
  if (!placed) return {Refusal::because(errno_reason(error))};
  return {Refusal(), false, kept};
}

Refusal keep_replaced(const std::string& folder, const std::string& path, Replaced& replaced) {
  replaced = {path, "", false};
  struct stat existing;
  if (lstat(path.c_str(), &existing) != 0) return {};
  replaced.kept = temporary_path(folder, static_cast<unsigned long>(getpid()), ++saves_made);
  replaced.kept.replace(replaced.kept.size() - 4, 4, ".old");
  const char* kept = replaced.kept.c_str();
  replaced.entry = note_temporary(kept);
  bool linked = link(path.c_str(), kept) == 0;
  temporary_made(replaced.entry);
  if (linked) return {};
  forget_temporary(replaced.entry);
  replaced.entry = -1;
  if (rename(path.c_str(), kept) != 0) {
    replaced.kept.clear();
    return Refusal::because(errno_reason(errno));
  }
  replaced.moved = true;
  return {};
}

Refusal restore_replaced(const Replaced& replaced) {
  bool restored = replaced.kept.empty() ? unlink(replaced.path.c_str()) == 0 || errno == ENOENT
                                        : rename(replaced.kept.c_str(), replaced.path.c_str()) == 0;
  if (!restored) return Refusal::because(errno_reason(errno));
  // A rename between two names of one file does nothing: the second name is
  // left when path still held the old file.
  if (!replaced.kept.empty()) unlink(replaced.kept.c_str());
  forget_temporary(replaced.entry);
  return {};
}

void forget_replaced(const Replaced& replaced) {
  if (!replaced.kept.empty()) unlink(replaced.kept.c_str());
  forget_temporary(replaced.entry);
}

void discard_temporary(const Temporary& temporary) {
  unlink(temporary.path.c_str());
  forget_temporary(temporary.entry);
}

void hold_back_write_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : WriteSignals) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

// Ignored signals stay pending too while they are held back: those the
// process was told to ignore end nothing.
int held_back_write_signal() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int signal_number : WriteSignals) {
    struct sigaction current;
    if (sigismember(&pending, signal_number) && sigaction(signal_number, nullptr, &current) == 0 &&
        current.sa_handler != SIG_IGN)
      return signal_number;
  }
  return 0;
}

void end_by_signal(int signal_number) {
  abandon_saves();
  if (sigismember(&taken_signals, signal_number) == 1) say_interrupted();
  signal(signal_number, SIG_DFL);
  sigset_t this_one;
  sigemptyset(&this_one);
  sigaddset(&this_one, signal_number);
  write_coverage_counts();
  pthread_sigmask(SIG_UNBLOCK, &this_one, nullptr);  // one held back now ends the process
  raise(signal_number);
  _exit(128 + signal_number);
}

bool remove_temporary_on_signals() {
  sigemptyset(&taken_signals);
  for (int signal_number : SignalsTaken) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&taken_signals, signal_number);
  }
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &taken_signals, &before);  // every later thread inherits the mask
  pthread_attr_t small_stack;
  pthread_attr_init(&small_stack);
  pthread_attr_setstacksize(&small_stack, 64 * 1024);
  pthread_t signal_thread;
  bool threaded = pthread_create(&signal_thread, &small_stack, end_on_signal, nullptr) == 0;
  pthread_attr_destroy(&small_stack);
  if (threaded) {
    pthread_detach(signal_thread);
    return true;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  handle_on_this_thread();
  return false;
}
