#include "driver/picture_writer.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bmp/write_bmp.h"
#include "common/fatal.h"
#include "common/safe_save.h"

namespace {

using Clock = std::chrono::steady_clock;
// A countdown reaches the console at most this often; the path lines at once.
constexpr auto FlushInterval = std::chrono::milliseconds(50);
// Writers need little stack; a small one also leaves a run short of memory
// its room.
constexpr std::size_t WriterStackBytes = 128 * 1024;
// Pictures decoded ahead of the ones put in place, each holding its file.
constexpr std::size_t QueueSlots = 12;
static_assert(QueueSlots < TemporariesAtOnce, "each queued picture may hold a temporary file");
// Idle writers are woken once this many pictures wait for them.
constexpr std::uint64_t WakeAt = QueueSlots / 3;
// Beyond this many, writers in one folder wait on each other more than they write.
constexpr unsigned MostWriters = 2;

struct OutputItem {
  std::string text;  // printed before the picture is put in place
  bool flush_now = false;
  bool has_picture = false;
  std::string path;
  Bytes file;  // the picture's file in its first file_size bytes; kept from picture to picture
  std::size_t file_size = 0;
  Temporary temporary;  // where a writer wrote the file
  SaveResult written{SaveStatus::Saved, ""};
  int ending_signal = 0;  // raised by the failed write, held back: the run ends by it at its turn
  bool ready = false;     // written, or nothing to write: it may be carried out
};

// Threads waiting on the queue's lock, woken only when one does wait: a
// condition signalled for every picture would cost a system call each time.
struct Waiters {
  std::condition_variable ready;
  int waiting = 0;
  template <typename Ready>
  void wait(std::unique_lock<std::mutex>& held, Ready is_ready) {
    ++waiting;
    ready.wait(held, is_ready);
    --waiting;
  }
  template <typename Ready>
  bool wait_until(std::unique_lock<std::mutex>& held, Clock::time_point until, Ready is_ready) {
    ++waiting;
    bool became_ready = ready.wait_until(held, until, is_ready);
    --waiting;
    return became_ready;
  }
  void wake() {
    if (waiting > 0) ready.notify_one();
  }
  void wake_all() {
    if (waiting > 0) ready.notify_all();
  }
};

// Item number n lives in slots[n % QueueSlots]. Items are queued by the
// decoding thread, taken and written by the writers in any order, and carried
// out strictly in order by whichever writer holds the turn.
struct Queue {
  std::array<OutputItem, QueueSlots> slots;
  std::uint64_t queued = 0, taken = 0, carried_out = 0;
  bool carrying_out = false;  // a writer holds the turn
  std::string pending_text;   // not yet queued
  Clock::time_point last_queued = Clock::now();
  Clock::time_point last_flush = Clock::now();
  bool unflushed = false;  // printed since the last flush; the turn's holder sees to it
  std::mutex lock;
  Waiters idle_writers, decoder;
  std::string folder;  // where the pictures go
  bool stopping = false;
  bool threaded = false;  // false: each item is carried out at once
  std::vector<pthread_t> writers;
};
Queue queue;

OutputItem& slot_of(std::uint64_t number) {
  return queue.slots[number % QueueSlots];
}

// A standard output its reader has closed ends the run by SIGPIPE, as it did
// before the writes moved to threads that hold the signal back.
void end_if_output_broke() {
  if (!std::ferror(stdout)) return;
  if (int signal_number = held_back_write_signal()) end_by_signal(signal_number);
}

void flush_output(Clock::time_point now) {
  std::fflush(stdout);
  queue.last_flush = now;
  queue.unflushed = false;
}

// Prints the item's text and puts its picture in place; a picture that cannot
// be saved ends the run here, after the lines before it and before any later
// picture appears.
void carry_out(OutputItem& item) {
  if (!item.text.empty()) {
    std::fwrite(item.text.data(), 1, item.text.size(), stdout);
    queue.unflushed = true;
  }
  Clock::time_point now = Clock::now();
  if (item.flush_now || now - queue.last_flush >= FlushInterval) flush_output(now);
  end_if_output_broke();
  if (!item.has_picture) return;
  if (item.ending_signal != 0) end_by_signal(item.ending_signal);
  SaveResult saved = item.written;
  if (saved.status == SaveStatus::Saved) saved = put_in_place(item.temporary, item.path, false);
  if (const char* message = save_failure_message(saved.status)) {
    abandon_saves();
    fatal_at_once(message, item.path, saved.reason);
  }
}

void write_item(OutputItem& item) {
  if (!item.has_picture) return;
  ByteView bytes{item.file.data(), static_cast<std::int64_t>(item.file_size)};
  item.written = write_temporary(queue.folder, bytes, item.temporary);
  item.ending_signal =
      item.written.status == SaveStatus::WriteFailed ? held_back_write_signal() : 0;
}

// Takes the turn, when no writer holds it, and carries out the ready items in
// order; a writer that finds the turn taken leaves its item to the holder.
void carry_out_ready(std::unique_lock<std::mutex>& held) {
  if (queue.carrying_out) return;
  queue.carrying_out = true;
  while (queue.carried_out < queue.taken && slot_of(queue.carried_out).ready) {
    OutputItem& item = slot_of(queue.carried_out);
    held.unlock();
    carry_out(item);
    held.lock();
    item.ready = false;
    ++queue.carried_out;
    // A full queue is left to drain by half, so that the threads do not hand
    // every single slot to each other.
    if (queue.queued - queue.carried_out <= QueueSlots / 2) queue.decoder.wake();
  }
  queue.carrying_out = false;
}

// Waits for an item to take. When what the last turn printed has not reached
// the console and nothing comes for a while, takes the turn to flush it.
void wait_for_work(std::unique_lock<std::mutex>& held) {
  auto has_work = [] { return queue.taken < queue.queued || queue.stopping; };
  if (queue.carrying_out) {  // the holder may leave its lines unflushed: look again soon
    queue.idle_writers.wait_until(held, Clock::now() + FlushInterval, has_work);
    return;
  }
  if (!queue.unflushed) {
    queue.idle_writers.wait(held, has_work);
    return;
  }
  if (queue.idle_writers.wait_until(held, queue.last_flush + FlushInterval, has_work)) return;
  if (queue.carrying_out) return;
  queue.carrying_out = true;
  held.unlock();
  flush_output(Clock::now());
  end_if_output_broke();
  held.lock();
  queue.carrying_out = false;
  carry_out_ready(held);  // what became ready meanwhile was left to this turn
}

void* write_pictures(void*) {
  hold_back_write_signals();
  std::unique_lock<std::mutex> held(queue.lock);
  for (;;) {
    if (queue.taken == queue.queued) {
      if (queue.stopping) return nullptr;
      wait_for_work(held);
      continue;
    }
    OutputItem& item = slot_of(queue.taken++);
    if (queue.taken < queue.queued) queue.idle_writers.wake();  // more for another writer
    held.unlock();
    write_item(item);
    held.lock();
    item.ready = true;
    carry_out_ready(held);
  }
}

// The next free slot, its text the lines queued so far.
OutputItem& take_slot() {
  if (queue.threaded) {
    std::unique_lock<std::mutex> held(queue.lock);
    if (queue.queued - queue.carried_out == QueueSlots)
      queue.decoder.wait(held, [] { return queue.queued - queue.carried_out <= QueueSlots / 2; });
  }
  OutputItem& item = slot_of(queue.queued);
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
    ++queue.queued;
    // Writers are woken for a few items at a time, each wake being a system
    // call; a line that is to be seen at once wakes them at once.
    if (queue.queued - queue.taken >= WakeAt || item.flush_now) queue.idle_writers.wake();
    return;
  }
  write_item(item);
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
  item.path = state.program_directory + name + ".BMP";
  item.file_size = bmp_file_bytes(state, colours);
  if (item.file.size() < item.file_size) item.file.resize(item.file_size);
  put_bmp(state, colours, item.file.data());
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

unsigned writer_count() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::min(cores > 1 ? cores - 1 : 1u, MostWriters);
}

}  // namespace

void start_picture_writer(ExtractState& state, bool threaded) {
  state.hooks = &QueueHooks;
  queue.folder = state.program_directory;
  if (!threaded) return;
  pthread_attr_t small_stack;
  pthread_attr_init(&small_stack);
  pthread_attr_setstacksize(&small_stack, WriterStackBytes);
  for (unsigned i = writer_count(); i > 0; --i) {
    pthread_t writer;
    if (pthread_create(&writer, &small_stack, write_pictures, nullptr) != 0) break;
    queue.writers.push_back(writer);
  }
  pthread_attr_destroy(&small_stack);
  queue.threaded = !queue.writers.empty();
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
      queue.idle_writers.wake_all();
    }
    for (pthread_t writer : queue.writers) pthread_join(writer, nullptr);
    queue.writers.clear();
    queue.threaded = false;
  }
  std::fflush(stdout);
}
