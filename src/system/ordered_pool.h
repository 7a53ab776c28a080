// Jobs worked on side by side and finished strictly in the order they were
// queued. The owner queues jobs from one thread; workers do each job's work,
// lowest number first; one consumer thread finishes them one at a time in
// order: what it writes, and where a failure stops the run, is what one
// thread doing each job in turn gives. The queue is bounded by the bytes its
// jobs hold and by their count, so memory stays bounded whatever the input.
// Nothing here ends the process: a failure is the pool's outcome, which the
// owner takes from drain and acts on.
//
// Shared state: the pool's one mutex guards the queue, the counters and the
// outcome; a job's own fields belong to one thread at a time, handed on by
// its state under that mutex (the owner's until queued, then its worker's,
// then the consumer's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "system/refusal.h"

// How a job's finish went. A failure stops the pool: every job queued after
// it is dropped until the next drain, and the owner is told by drain.
struct PoolStep {
  Refusal failure;
  int ending_signal = 0;  // a write raised this signal, held back: the run ends by it
  std::string subject;    // what failed (a path, "standard output")
  const char* message = nullptr;  // the tool's own line for it, with %s for subject

  explicit operator bool() const { return static_cast<bool>(failure); }
};

class OrderedPool;

class PoolJob {
 public:
  virtual ~PoolJob() = default;
  // True when the job has work for a worker; false: it is only finished.
  virtual bool has_work() const { return true; }
  // On a worker thread (on the owner's where the pool has no threads).
  virtual void work() {}
  // On the consumer, in order, once work has ended.
  virtual PoolStep finish(OrderedPool& pool) = 0;
  // On the consumer, in order, instead of finish, once the pool has stopped:
  // undoes whatever work made (worked tells whether work ran).
  virtual void drop(bool worked) { (void)worked; }
  // On the consumer, while the job is next and its work still under way,
  // about ten times a second.
  virtual void waiting() {}
  // The bytes the job holds while queued, by which the queue is bounded.
  std::int64_t bytes = 0;
};

struct PoolSetup {
  unsigned workers = 1;             // threads doing work; 0: all on the owner's thread
  std::int64_t bytes_in_flight = 0;  // at most this much held at once (one job may exceed it)
  std::size_t jobs_in_flight = 64;  // at most this many queued at once
  bool threaded = true;             // false: every job worked and finished as it is queued
  std::size_t stack_bytes = 0;      // of each thread; 0: the system's default
};

class OrderedPool {
 public:
  explicit OrderedPool(const PoolSetup& setup);
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;
  ~OrderedPool();  // drains and joins the threads

  // Queues the job; waits while the queue is full. False, the job dropped at
  // once, when the pool has stopped since the last drain.
  bool queue(std::unique_ptr<PoolJob> job);
  // True once a job has failed since the last drain.
  bool stopped();
  // Waits until every queued job is finished or dropped; returns the first
  // failure since the last drain (empty when none) and lets the pool go on.
  PoolStep drain();

  // For a job's finish on the consumer: its work is to be done again with no
  // other work under way. Waits for the work of later jobs to end, undoes it
  // (drop(true)), and holds the workers until that finish returns; those
  // jobs are worked again afterwards.
  void work_alone();

  // True when jobs are worked on threads of their own.
  bool threaded() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};
