// Threads, and the one rule for their lifetime on both platforms: a thread is
// started by its owner and joined by it before the owner goes; nothing a
// thread keeps for itself has a destructor. Scratch kept from one use to the
// next on a thread is made by thread_scratch and freed by the thread itself as
// it ends: a thread_local object with a destructor makes the 32-bit Windows
// runtime crash at the process's exit once its thread has ended.
//
// A write on a started thread never raises SIGPIPE or SIGXFSZ: the signal is
// held back, the write fails, and held_back_write_signal (safe_save.h) tells
// the thread's owner, which ends the run by it once its files are tidied.
#pragma once

#include <cstddef>
#include <memory>

class Thread {
 public:
  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();  // joins a thread that was started and not yet joined

  // Starts routine(context) on a new thread with a stack of stack_bytes (0: the
  // system's default); false
  // when the system gives no thread.
  bool start(void (*routine)(void*), void* context, std::size_t stack_bytes);
  // Waits for the thread to end; nothing when none was started.
  void join();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Registers a thread's scratch object with its deleter, to be freed when the
// thread ends; the main thread's lives until the process ends.
void keep_until_thread_ends(void* object, void (*free)(void*));

// One Scratch per thread, made with its default constructor on first use.
// Every site keeps its own type, so that each has its own.
template <typename Scratch>
Scratch& thread_scratch() {
  thread_local Scratch* scratch = nullptr;  // a plain pointer: nothing to destroy
  if (scratch == nullptr) {
    scratch = new Scratch();
    keep_until_thread_ends(scratch, [](void* object) { delete static_cast<Scratch*>(object); });
  }
  return *scratch;
}
