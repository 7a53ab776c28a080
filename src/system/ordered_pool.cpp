#include "system/ordered_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "system/platform.h"
#include "system/threads.h"

namespace {

enum class Phase { Waiting, Working, Worked };

struct Slot {
  std::unique_ptr<PoolJob> job;
  Phase phase = Phase::Waiting;
  bool worked = false;  // its work ran (and was not undone since)
};

}  // namespace

struct OrderedPool::State {
  OrderedPool* pool = nullptr;
  PoolSetup setup;
  bool threaded = false;  // set before the threads start, read only after
  std::vector<Thread> threads;

  std::mutex lock;  // guards every field below
  std::deque<Slot> slots;  // the front is the next to be finished; only the consumer pops it
  std::int64_t held_bytes = 0;
  bool stopped = false;  // a job failed since the last drain
  PoolStep outcome;      // that first failure
  bool alone = false;    // work_alone: no worker takes a job
  bool closing = false;
  std::condition_variable to_work;    // workers: a job to take, or closing
  std::condition_variable to_finish;  // the consumer and work_alone: a job's work ended, or a job came
  std::condition_variable to_queue;   // the owner: room in the queue, or every job finished
};

namespace {

using State = OrderedPool::State;

// Under the lock: the first job waiting for a worker, or null.
Slot* next_to_work(State& state) {
  if (state.alone) return nullptr;
  for (Slot& slot : state.slots)
    if (slot.phase == Phase::Waiting) return &slot;
  return nullptr;
}

void work_on_jobs(void* context) {
  State& state = *static_cast<State*>(context);
  std::unique_lock<std::mutex> held(state.lock);
  for (;;) {
    if (Slot* slot = next_to_work(state)) {
      slot->phase = Phase::Working;
      bool skip = state.stopped;  // to be dropped: no use working on it
      held.unlock();
      if (!skip) slot->job->work();
      held.lock();
      slot->phase = Phase::Worked;
      slot->worked = !skip;
      state.to_finish.notify_all();
    } else if (state.closing && state.slots.empty()) {
      return;
    } else {
      state.to_work.wait(held);
    }
  }
}

// The consumer's: finishes the front job, or drops it once the pool has stopped.
void finish_front(State& state, std::unique_lock<std::mutex>& held) {
  Slot& slot = state.slots.front();
  bool stopped = state.stopped;
  held.unlock();
  PoolStep step;
  if (stopped) {
    slot.job->drop(slot.worked);
  } else {
    step = slot.job->finish(*state.pool);
  }
  std::int64_t bytes = slot.job->bytes;
  slot.job.reset();
  held.lock();
  if (step && !state.stopped) {
    state.stopped = true;
    state.outcome = step;
  }
  if (state.alone) {
    state.alone = false;
    state.to_work.notify_all();
  }
  state.held_bytes -= bytes;
  state.slots.pop_front();
  state.to_queue.notify_all();
}

void finish_jobs(void* context) {
  State& state = *static_cast<State*>(context);
  std::unique_lock<std::mutex> held(state.lock);
  // Jobs finished so far, and the number of the one waiting() was last called for.
  std::uint64_t finished = 0, told = ~std::uint64_t{0};
  for (;;) {
    if (state.slots.empty()) {
      if (state.closing) return;
      state.to_finish.wait(held);
      continue;
    }
    Slot& front = state.slots.front();
    bool first_look = told != finished;
    if (!first_look && front.phase == Phase::Worked) {
      finish_front(state, held);
      ++finished;
      continue;
    }
    if (!first_look && state.to_finish.wait_for(held, std::chrono::milliseconds(100)) ==
                           std::cv_status::no_timeout)
      continue;
    if (!first_look && front.phase == Phase::Worked) continue;
    told = finished;
    held.unlock();
    front.job->waiting();
    held.lock();
  }
}

// Where the pool has no threads: the job worked and finished at once.
bool run_here(State& state, PoolJob& job) {
  if (state.stopped) {
    job.drop(false);
    return false;
  }
  job.waiting();
  if (job.has_work()) job.work();
  PoolStep step = job.finish(*state.pool);
  if (!step) return true;
  state.stopped = true;
  state.outcome = step;
  return false;
}

void start_threads(State& state) {
  const PoolSetup& setup = state.setup;
  if (!setup.threaded || setup.workers == 0) return;
  share_allocator_between_threads();
  Thread consumer;
  if (!consumer.start(finish_jobs, &state, setup.stack_bytes)) return;
  state.threads.push_back(std::move(consumer));
  for (unsigned n = 0; n < setup.workers; ++n) {
    Thread worker;
    if (!worker.start(work_on_jobs, &state, setup.stack_bytes)) break;
    state.threads.push_back(std::move(worker));
  }
  state.threaded = true;
}

void stop_threads(State& state) {
  {
    std::lock_guard<std::mutex> held(state.lock);
    state.closing = true;
    state.to_work.notify_all();
    state.to_finish.notify_all();
  }
  state.threads.clear();  // each joins as it goes
  state.threaded = false;
  state.closing = false;
}

}  // namespace

OrderedPool::OrderedPool(const PoolSetup& setup) : state_(std::make_unique<State>()) {
  state_->pool = this;
  state_->setup = setup;
  start_threads(*state_);
  if (state_->threaded && state_->threads.size() == 1) stop_threads(*state_);  // no worker
}

OrderedPool::~OrderedPool() {
  drain();
  if (state_->threaded) stop_threads(*state_);
}

bool OrderedPool::threaded() const {
  return state_->threaded;
}

bool OrderedPool::queue(std::unique_ptr<PoolJob> job) {
  State& state = *state_;
  if (!state.threaded) return run_here(state, *job);
  std::unique_lock<std::mutex> held(state.lock);
  state.to_queue.wait(held, [&] {
    bool room = state.slots.size() < state.setup.jobs_in_flight &&
                (state.held_bytes + job->bytes <= state.setup.bytes_in_flight ||
                 state.slots.empty());
    return room || state.stopped;
  });
  if (state.stopped) {
    held.unlock();
    job->drop(false);
    return false;
  }
  state.held_bytes += job->bytes;
  Slot slot;
  slot.phase = job->has_work() ? Phase::Waiting : Phase::Worked;
  bool to_work = slot.phase == Phase::Waiting;
  slot.job = std::move(job);
  state.slots.push_back(std::move(slot));
  if (to_work) state.to_work.notify_one();
  state.to_finish.notify_all();
  return true;
}

bool OrderedPool::stopped() {
  std::lock_guard<std::mutex> held(state_->lock);
  return state_->stopped;
}

PoolStep OrderedPool::drain() {
  State& state = *state_;
  std::unique_lock<std::mutex> held(state.lock);
  state.to_queue.wait(held, [&] { return state.slots.empty(); });
  PoolStep outcome = state.outcome;
  state.outcome = PoolStep();
  state.stopped = false;
  return outcome;
}

void OrderedPool::work_alone() {
  State& state = *state_;
  if (!state.threaded) return;
  std::unique_lock<std::mutex> held(state.lock);
  state.alone = true;
  auto later_working = [&] {
    for (std::size_t i = 1; i < state.slots.size(); ++i)
      if (state.slots[i].phase == Phase::Working) return true;
    return false;
  };
  state.to_finish.wait(held, [&] { return !later_working(); });
  // No worker takes a job now, and none is under way: the later jobs are the consumer's.
  std::vector<Slot*> undone;
  for (std::size_t i = 1; i < state.slots.size(); ++i) {
    Slot& slot = state.slots[i];
    if (slot.phase != Phase::Worked || !slot.job->has_work()) continue;
    if (slot.worked) undone.push_back(&slot);
    slot.phase = Phase::Waiting;
    slot.worked = false;
  }
  held.unlock();
  for (Slot* slot : undone) slot->job->drop(true);
}
