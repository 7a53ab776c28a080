// Threads through POSIX threads, which the Windows build has from its
// runtime (the MinGW-w64 POSIX thread model) as well.
#include "system/threads.h"

#include <pthread.h>

#include <cstdlib>

#include "system/safe_save.h"

namespace {

// A thread's scratch objects: plain values, so that the list itself has
// nothing to destroy when the thread ends.
struct KeptScratch {
  void* object;
  void (*free)(void*);
};
constexpr int MostScratch = 16;
thread_local KeptScratch kept[MostScratch];
thread_local int kept_count = 0;

void free_thread_scratch() {
  while (kept_count > 0) {
    --kept_count;
    kept[kept_count].free(kept[kept_count].object);
  }
}

struct Start {
  void (*routine)(void*);
  void* context;
};

void* run_thread(void* start) {
  Start what = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  hold_back_write_signals();
  what.routine(what.context);
  free_thread_scratch();
  return nullptr;
}

}  // namespace

struct Thread::Handle {
  pthread_t thread;
};

Thread::Thread() = default;
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  join();
  handle_ = std::move(other.handle_);
  return *this;
}

Thread::~Thread() {
  join();
}

bool Thread::start(void (*routine)(void*), void* context, std::size_t stack_bytes) {
  join();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  if (stack_bytes > 0) pthread_attr_setstacksize(&attributes, stack_bytes);
  auto handle = std::make_unique<Handle>();
  auto* start = new Start{routine, context};
  bool started = pthread_create(&handle->thread, &attributes, run_thread, start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    delete start;
    return false;
  }
  handle_ = std::move(handle);
  return true;
}

void Thread::join() {
  if (!handle_) return;
  pthread_join(handle_->thread, nullptr);
  handle_.reset();
}

void keep_until_thread_ends(void* object, void (*free)(void*)) {
  if (kept_count == MostScratch) std::abort();  // a site more than the list was made for
  kept[kept_count++] = {object, free};
}
