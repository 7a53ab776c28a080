#include "driver/picture_writer.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bmp/write_bmp.h"
#include "common/fatal.h"
#include "common/safe_save.h"

namespace {

using Clock = std::chrono::steady_clock;
// A countdown reaches the console at most this often; the path lines at once.
constexpr auto FlushInterval = std::chrono::milliseconds(50);
// The writer needs little stack; a small one also leaves a run short of
// memory its room.
constexpr std::size_t WriterStackBytes = 128 * 1024;
// Pictures encoded ahead of the one being written.
constexpr std::size_t QueueSlots = 4;

#ifndef _WIN32
// The signals that remove a temporary file: only the writer takes them.
sigset_t writer_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal_number);
  return signals;
}
#endif

struct OutputItem {
  std::string text;  // printed before the picture is saved
  bool flush_now = false;
  bool has_picture = false;
  std::string folder, path;
  Bytes bytes;
};

// A thread waiting on the queue's lock, woken only when it does wait: a
// condition signalled for every picture would cost a system call each time.
struct Waiter {
  std::condition_variable ready;
  bool waiting = false;
  template <typename Ready>
  void wait(std::unique_lock<std::mutex>& held, Ready is_ready) {
    waiting = true;
    ready.wait(held, is_ready);
    waiting = false;
  }
  void wake() {
    if (waiting) ready.notify_one();
  }
};

struct Queue {
  std::vector<OutputItem> slots{QueueSlots};
  std::size_t first = 0, count = 0;  // the items waiting, in order
  std::string pending_text;          // not yet queued
  Clock::time_point last_queued = Clock::now();
  Clock::time_point last_flush = Clock::now();
  std::mutex lock;
  Waiter writer_idle, decoder;
  bool stopping = false;
  bool threaded = false;  // false where no thread could be had: each item is carried out at once
  pthread_t writer;
};
Queue queue;

// Prints the item's text and saves its picture; a picture that cannot be
// saved ends the run here, after the lines before it.
void carry_out(OutputItem& item) {
  if (!item.text.empty()) std::fwrite(item.text.data(), 1, item.text.size(), stdout);
  Clock::time_point now = Clock::now();
  if (item.flush_now || now - queue.last_flush >= FlushInterval) {
    std::fflush(stdout);
    queue.last_flush = now;
  }
  if (!item.has_picture) return;
  SaveResult saved = save_whole(item.folder, item.path, view_of(item.bytes), false);
  if (const char* message = save_failure_message(saved.status))
    fatal_at_once(message, item.path, saved.reason);
}

void* write_in_order(void*) {
  // Only this thread takes the signals: its handler then never runs while a
  // temporary file is half made on another thread.
#ifndef _WIN32
  sigset_t signals = writer_signals();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
#endif
  std::unique_lock<std::mutex> held(queue.lock);
  for (;;) {
    if (queue.count == 0) {
      if (queue.stopping) return nullptr;
      held.unlock();
      std::fflush(stdout);  // nothing more for now: the console catches up
      held.lock();
      queue.writer_idle.wait(held, [] { return queue.count > 0 || queue.stopping; });
      continue;
    }
    OutputItem& item = queue.slots[queue.first];
    held.unlock();
    carry_out(item);
    held.lock();
    queue.first = (queue.first + 1) % QueueSlots;
    --queue.count;
    if (queue.count <= QueueSlots / 2) queue.decoder.wake();
  }
}

// The next free slot, its text the lines queued so far.
OutputItem& take_slot() {
  if (queue.threaded) {
    std::unique_lock<std::mutex> held(queue.lock);
    // A full queue is left to drain by half, so that the two threads do not
    // hand every single slot to each other.
    if (queue.count == QueueSlots)
      queue.decoder.wait(held, [] { return queue.count <= QueueSlots / 2; });
  }
  OutputItem& item = queue.slots[(queue.first + queue.count) % QueueSlots];
  item.text.swap(queue.pending_text);
  queue.pending_text.clear();
  item.flush_now = false;
  item.has_picture = false;
  return item;
}

void queue_slot(OutputItem& item) {
  queue.last_queued = Clock::now();
  if (queue.threaded) {
    std::lock_guard<std::mutex> held(queue.lock);
    ++queue.count;
    queue.writer_idle.wake();
    return;
  }
  carry_out(item);
}

void queue_text(bool flush_now) {
  OutputItem& item = take_slot();
  item.flush_now = flush_now;
  queue_slot(item);
}

void queue_picture(ExtractState& state, const std::string& name, std::int32_t colours) {
  OutputItem& item = take_slot();
  item.has_picture = true;
  item.folder = state.program_directory;
  item.path = state.program_directory + name + ".BMP";
  encode_bmp(state, colours, item.bytes);
  queue_slot(item);
}

void queue_countdown(ExtractState&, std::int32_t index, std::int32_t count) {
  char line[16];
  std::snprintf(line, sizeof line, "%3d\r", count - index - 1);
  queue.pending_text += line;
  if (Clock::now() - queue.last_queued >= FlushInterval) queue_text(true);
}

void queue_completed(ExtractState&) {
  queue.pending_text += "\ncompleted!\n";
  queue_text(false);
}

// A failure on this thread comes after everything queued before it.
void fail_after_queue(ExtractState&, const char* format, const std::string& path,
                      const std::string& reason) {
  finish_picture_writer();
  fatal(format, path, reason);
}

const RunHooks QueueHooks = [] {
  RunHooks hooks;
  hooks.picture = queue_picture;
  hooks.entry = queue_countdown;
  hooks.completed = queue_completed;
  hooks.failure = fail_after_queue;
  return hooks;
}();

}  // namespace

void start_picture_writer(ExtractState& state) {
  state.hooks = &QueueHooks;
#ifndef _WIN32
  sigset_t signals = writer_signals(), before;
  pthread_sigmask(SIG_BLOCK, &signals, &before);  // the writer unblocks them for itself
#endif
  pthread_attr_t small_stack;
  pthread_attr_init(&small_stack);
  pthread_attr_setstacksize(&small_stack, WriterStackBytes);
  queue.threaded = pthread_create(&queue.writer, &small_stack, write_in_order, nullptr) == 0;
  pthread_attr_destroy(&small_stack);
#ifndef _WIN32
  if (!queue.threaded) pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}

void print_in_order(const std::string& text, bool flush_now) {
  queue.pending_text += text;
  queue_text(flush_now);
}

void finish_picture_writer() {
  if (!queue.pending_text.empty()) queue_text(true);
  if (queue.threaded) {
    {
      std::lock_guard<std::mutex> held(queue.lock);
      queue.stopping = true;
      queue.writer_idle.wake();
    }
    pthread_join(queue.writer, nullptr);
    queue.threaded = false;
  }
  std::fflush(stdout);
}
