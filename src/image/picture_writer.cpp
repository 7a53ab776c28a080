#include "image/picture_writer.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "image/write_bmp.h"
#include "system/fatal.h"
#include "system/platform.h"
#include "system/safe_save.h"

namespace {

// Writers need little stack; a small one also leaves a run short of memory its room.
constexpr std::size_t ThreadStackBytes = 128 * 1024;
// Items queued ahead of the one being placed, each picture holding its file.
constexpr std::size_t QueueSlots = 15;
static_assert(QueueSlots < TemporariesAtOnce, "each queued picture may hold a temporary file");
// Beyond this many, writers in one folder wait on each other more than they write.
constexpr unsigned FileWriters = 2;
// Writers that also encode are bound by the processor instead.
constexpr unsigned MostEncoders = 8;

// One line, or one picture. Its fields belong to one thread at a time, handed
// on by the queue's counters: the queuing thread's until it is queued, then
// the writer's that takes it, then the placer's.
struct Item {
  bool is_picture = false;
  std::string text;
  bool flush_now = false;
  std::string folder, path;
  ExtractState picture;  // a copy, when the file is made on the writer
  std::int32_t colours = 0;
  Bytes file;  // the file in its first file_size bytes; kept from picture to picture
  std::size_t file_size = 0;
  Temporary temporary;  // where the writer wrote the file, when written is not refused
  SaveOutcome written;
  int ending_signal = 0;  // raised by the failed write and held back: the run ends by it
};

// Item number n lives in slots[n % QueueSlots]. Below placed: done; from
// placed to taken: with a writer, or waiting for the placer (lines need no
// writer and are taken as they come); from taken to queued: waiting for a writer.
struct Queue {
  std::array<Item, QueueSlots> slots;
  WriterSetup setup;      // set before the threads start
  bool threaded = false;  // the queuing thread's: false, each item is carried out at once
  std::vector<pthread_t> threads;

  std::mutex lock;  // guards every field below
  std::uint64_t queued = 0, taken = 0, placed = 0;
  std::array<bool, QueueSlots> written{};  // set by the slot's writer, read by the placer alone
  bool writers_paused = false;             // the placer writes a failed picture again alone
  bool stopping = false;
  WriterOutcome outcome;             // kept by the placer, taken by a drain
  std::condition_variable to_write;  // writers: a picture to take, or stopping
  std::condition_variable to_place;  // the placer: the next item is ready, or stopping
  std::condition_variable to_fill;   // the queuing thread: a slot is free, or all is placed
};
Queue queue;

Item& slot_of(std::uint64_t number) {
  return queue.slots[number % QueueSlots];
}

// Under the lock: lines at the writers' end of the queue are taken at once,
// and the placer woken when the next is one of them.
void pass_lines() {
  for (; queue.taken < queue.queued && !slot_of(queue.taken).is_picture; ++queue.taken) {
    if (queue.taken == queue.placed) queue.to_place.notify_one();
  }
}

// The placer's, under the lock: it may carry out the next item.
bool next_is_ready() {
  return queue.placed < queue.taken &&
         (!slot_of(queue.placed).is_picture || queue.written[queue.placed % QueueSlots]);
}

void write_item(Item& item) {
  item.ending_signal = 0;
  if (queue.setup.encode != nullptr) {
    queue.setup.encode(item.picture, item.colours, item.file);
    item.file_size = item.file.size();
  }
  ByteView bytes{item.file.data(), static_cast<std::int64_t>(item.file_size)};
  item.written = write_temporary(item.folder, bytes, item.temporary);
  if (item.written.refusal && !item.written.not_created)
    item.ending_signal = held_back_write_signal();
}

void* write_pictures(void*) {
  hold_back_write_signals();
  std::unique_lock<std::mutex> held(queue.lock);
  for (;;) {
    pass_lines();
    if (queue.taken < queue.queued && !queue.writers_paused) {
      std::uint64_t number = queue.taken++;
      held.unlock();
      write_item(slot_of(number));
      held.lock();
      queue.written[number % QueueSlots] = true;
      if (number == queue.placed || queue.writers_paused) queue.to_place.notify_one();
    } else if (queue.stopping && queue.taken == queue.queued) {
      return nullptr;
    } else {
      queue.to_write.wait(held);
    }
  }
}

// The placer's, under the lock: every picture after the one being placed that
// a writer took is written.
bool later_writes_done() {
  for (std::uint64_t number = queue.placed + 1; number < queue.taken; ++number) {
    if (slot_of(number).is_picture && !queue.written[number % QueueSlots]) return false;
  }
  return true;
}

// A picture that could not be written while later ones were being written
// beside it is written again alone, their temporary files removed first and
// theirs written again after it: so a full disk fails at the picture where a
// run writing one picture at a time fails.
void write_again_alone(Item& item) {
  std::unique_lock<std::mutex> held(queue.lock);
  queue.writers_paused = true;
  queue.to_place.wait(held, later_writes_done);
  for (std::uint64_t number = queue.placed + 1; number < queue.taken; ++number) {
    Item& later = slot_of(number);
    if (later.is_picture && !later.written.refusal) discard_temporary(later.temporary);
    queue.written[number % QueueSlots] = false;
  }
  queue.taken = queue.placed + 1;
  held.unlock();
  write_item(item);
  held.lock();
  queue.writers_paused = false;
  queue.to_write.notify_all();
}

// A standard output its reader has closed ends the run by SIGPIPE, as it
// would a run on one thread, once the temporary files are gone.
void print_text(const Item& item) {
  if (item.text.empty()) return;
  std::fwrite(item.text.data(), 1, item.text.size(), stdout);
  if (item.flush_now) std::fflush(stdout);
  if (!std::ferror(stdout)) return;
  if (int signal_number = held_back_write_signal()) end_by_signal(signal_number);
}

void note_result(const std::string& path, const SaveOutcome& saved) {
  const char* message = save_failure_message(saved);
  if (message != nullptr && queue.setup.failure_ends_the_run) {
    abandon_saves();
    fatal_at_once(message, path, saved.refusal.why());
  }
  std::lock_guard<std::mutex> held(queue.lock);
  WriterOutcome& outcome = queue.outcome;
  if (message != nullptr) {
    outcome = {outcome.written, outcome.kept, saved.refusal, path};
  } else {
    ++(saved.kept ? outcome.kept : outcome.written);
  }
}

// Prints the item's text and puts its picture in place, after every item
// before it and before any after it.
void carry_out(Item& item) {
  print_text(item);
  if (!item.is_picture) return;
  if (picture_writer_failed()) {  // a picture before it failed: as if it had never been written
    if (!item.written.refusal) discard_temporary(item.temporary);
    return;
  }
  if (item.ending_signal != 0) end_by_signal(item.ending_signal);
  if (item.written.refusal && queue.threaded) write_again_alone(item);
  if (item.ending_signal != 0) end_by_signal(item.ending_signal);
  SaveOutcome saved = item.written;
  if (!saved.refusal) saved = put_in_place(item.temporary, item.path, queue.setup.keep_existing);
  note_result(item.path, saved);
}

void* place_in_order(void*) {
  hold_back_write_signals();
  std::unique_lock<std::mutex> held(queue.lock);
  for (;;) {
    if (next_is_ready()) {
      Item& item = slot_of(queue.placed);
      held.unlock();
      carry_out(item);
      held.lock();
      queue.written[queue.placed % QueueSlots] = false;
      ++queue.placed;
      if (queue.queued - queue.placed == QueueSlots - 1 || queue.placed == queue.queued)
        queue.to_fill.notify_one();
    } else if (queue.stopping && queue.placed == queue.queued) {
      return nullptr;
    } else {
      queue.to_place.wait(held);
    }
  }
}

Item& next_slot() {
  if (queue.threaded) {
    std::unique_lock<std::mutex> held(queue.lock);
    queue.to_fill.wait(held, [] { return queue.queued - queue.placed < QueueSlots; });
  }
  return slot_of(queue.queued);
}

void queue_item(Item& item) {
  if (!queue.threaded) {
    if (item.is_picture) write_item(item);
    carry_out(item);
    return;
  }
  std::lock_guard<std::mutex> held(queue.lock);
  ++queue.queued;
  pass_lines();
  if (item.is_picture) queue.to_write.notify_one();
}

// The picture's palette, size and pixel rows, for a file made on the writer.
void copy_picture(const ExtractState& state, std::int32_t colours, ExtractState& copy) {
  if (!copy.pixels) copy.pixels.reset(new std::uint8_t[PixelHeadroom + PixelBytes] + PixelHeadroom);
  copy.width = state.width;
  copy.height = state.height;
  copy.palette = state.palette;
  BmpRows rows = bmp_rows(state, colours);
  std::memcpy(copy.pixels.get(), state.pixels.get(), std::size_t{rows.row_bytes} * rows.height);
}

// The next free slot for a picture to be saved as path, with room for a file of size bytes.
Item& picture_slot(const std::string& folder, const std::string& path, std::size_t size) {
  Item& item = next_slot();
  item.is_picture = true;
  item.text.clear();
  item.folder = folder;
  item.path = path;
  item.file_size = size;
  if (item.file.size() < size) item.file.resize(size);
  return item;
}

unsigned writer_count() {
  unsigned cores = usable_cores();
  if (queue.setup.encode != nullptr) return std::clamp(cores - 1, 1u, MostEncoders);
  return cores < 3 ? 1 : FileWriters;
}

bool start_thread(void* (*routine)(void*)) {
  pthread_attr_t small_stack;
  pthread_attr_init(&small_stack);
  pthread_attr_setstacksize(&small_stack, ThreadStackBytes);
  pthread_t thread;
  bool started = pthread_create(&thread, &small_stack, routine, nullptr) == 0;
  pthread_attr_destroy(&small_stack);
  if (started) queue.threads.push_back(thread);
  return started;
}

}  // namespace

void start_picture_writer(const WriterSetup& setup, bool threaded) {
  queue.setup = setup;
  if (!threaded || !start_thread(place_in_order)) return;
  unsigned writers = setup.writers != 0 ? setup.writers : writer_count();
  while (writers > 0 && start_thread(write_pictures)) --writers;
  queue.threaded = true;
  if (queue.threads.size() == 1) finish_picture_writer();  // the placer alone: no threads then
}

void print_in_order(const std::string& text, bool flush_now) {
  Item& item = next_slot();
  item.is_picture = false;
  item.text = text;
  item.flush_now = flush_now;
  queue_item(item);
}

void save_in_order(const ExtractState& state, const std::string& folder, const std::string& path,
                   std::int32_t colours) {
  bool encode_later = queue.setup.encode != nullptr;
  Item& item = picture_slot(folder, path, encode_later ? 0 : bmp_file_bytes(state, colours));
  item.colours = colours;
  if (encode_later) {
    copy_picture(state, colours, item.picture);
  } else {
    put_bmp(state, colours, item.file.data());
  }
  queue_item(item);
}

void save_file_in_order(const std::string& folder, const std::string& path, ByteView bytes) {
  Item& item = picture_slot(folder, path, static_cast<std::size_t>(bytes.size));
  std::memcpy(item.file.data(), bytes.data, item.file_size);
  queue_item(item);
}

bool picture_writer_failed() {
  std::lock_guard<std::mutex> held(queue.lock);
  return static_cast<bool>(queue.outcome.failure);
}

WriterOutcome drain_picture_writer() {
  std::unique_lock<std::mutex> held(queue.lock);
  queue.to_fill.wait(held, [] { return queue.placed == queue.queued; });
  WriterOutcome outcome = queue.outcome;
  queue.outcome = {};
  return outcome;
}

void finish_picture_writer() {
  if (queue.threaded) {
    {
      std::lock_guard<std::mutex> held(queue.lock);
      queue.stopping = true;
      queue.to_write.notify_all();
      queue.to_place.notify_one();
    }
    for (pthread_t thread : queue.threads) pthread_join(thread, nullptr);
    queue.threads.clear();
    queue.threaded = false;
    queue.stopping = false;
  }
  std::fflush(stdout);
}
