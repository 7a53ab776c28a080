#include "workflow/archive_workers.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "system/platform.h"

namespace {

struct Workers {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* work = nullptr;
  const std::vector<std::int64_t>* sizes = nullptr;
  std::int64_t budget = 0;
  std::mutex lock;                // guards next, held, under_way, finished and left
  std::condition_variable ended;  // a work has ended: finished and held have changed
  std::size_t next = 0;
  std::int64_t held = 0;  // the sizes of the works under way
  int under_way = 0;
  std::vector<char> finished;
  std::size_t left = 0;  // threads that have left their works for good
};

std::int64_t size_of(const Workers& workers, std::size_t i) {
  return i < workers.sizes->size() ? (*workers.sizes)[i] : 0;
}

void work_on(Workers& workers) {
  std::unique_lock<std::mutex> hold(workers.lock);
  while (workers.next < workers.count) {
    std::size_t i = workers.next;
    std::int64_t size = size_of(workers, i);
    if (workers.under_way > 0 && workers.held + size > workers.budget) {
      workers.ended.wait(hold);
      continue;
    }
    ++workers.next;
    ++workers.under_way;
    workers.held += size;
    hold.unlock();
    (*workers.work)(i);
    hold.lock();
    --workers.under_way;
    workers.held -= size;
    workers.finished[i] = 1;
    workers.ended.notify_all();
  }
}

// Once its works are done a worker waits for the end of the process instead
// of ending: a thread that ends runs the destructors of its thread_local
// objects (the walker's buffers), which the 32-bit Windows runtime can do
// only with a crash at the process's exit.
[[noreturn]] void* worker_thread(void* context) {
  Workers& workers = *static_cast<Workers*>(context);
  work_on(workers);
  {
    std::lock_guard<std::mutex> hold(workers.lock);
    ++workers.left;
    workers.ended.notify_all();
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

unsigned archive_threads(std::size_t archives) {
  unsigned cores = usable_cores();
  return static_cast<unsigned>(
      std::min<std::size_t>({cores, 8, std::max<std::size_t>(archives, 1)}));
}

void for_each_archive(std::size_t count, unsigned threads, const std::vector<std::int64_t>& sizes,
                      std::int64_t budget, const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& done,
                      const std::function<void(std::size_t)>& waiting) {
  Workers workers;
  workers.count = count;
  workers.work = &work;
  workers.sizes = &sizes;
  workers.budget = budget;
  workers.finished.assign(count, 0);
  std::vector<pthread_t> started;
  for (unsigned t = 0; threads > 1 && t < threads; ++t) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, worker_thread, &workers) != 0) break;
    started.push_back(thread);
  }
  if (started.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      waiting(i);
      work(i);
      done(i);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    waiting(i);
    std::unique_lock<std::mutex> hold(workers.lock);
    while (!workers.finished[i]) {
      workers.ended.wait_for(hold, std::chrono::milliseconds(100));
      hold.unlock();
      waiting(i);
      hold.lock();
    }
    hold.unlock();
    done(i);
  }
  std::unique_lock<std::mutex> hold(workers.lock);
  while (workers.left < started.size()) workers.ended.wait(hold);
  for (pthread_t thread : started) pthread_detach(thread);
}
