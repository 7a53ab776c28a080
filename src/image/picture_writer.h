// Output in order, on several threads. Writer threads make the pictures'
// temporary files side by side while the next entries are decoded; one
// thread, the placer, prints the lines and puts the files in place strictly
// in the order they were queued, flushing each line that asks for it at once.
// So what reaches standard output and the disk, and where a failure ends the
// run, is what one thread doing each in turn gives.
//
// Shared state, all in picture_writer.cpp's one Queue: its mutex `lock`
// guards the counters (queued, taken, placed), the slots' `written` flags,
// writers_paused, stopping and the outcome a drain takes; a slot's own fields
// are not locked but belong to one thread at a time, handed on by those
// counters (the queuing thread's, then its writer's, then the placer's); the
// setup and `threaded` are set before the threads start and only read after.
// Only the placer writes to standard output while the threads run, and only
// it ends the run at once: a picture that cannot be saved (abandon_saves, then
// fatal_at_once), a held-back SIGPIPE or SIGXFSZ (end_by_signal). SIGINT,
// SIGTERM and SIGHUP end it from the signal thread (safe_save.h); the queuing
// thread's own failures come after finish_picture_writer.
#pragma once

#include <cstdint>
#include <string>

#include "format/extract_state.h"
#include "system/refusal.h"

struct WriterSetup {
  // Makes a picture's file on a writer thread from a copy of the picture.
  // Null: the BMP file is made as the picture is queued.
  void (*encode)(const ExtractState& picture, std::int32_t colours, Bytes& file) = nullptr;
  bool keep_existing = false;
  // True: a picture that cannot be saved ends the run (cmp2bmp). False: it is
  // noted, and every picture queued after it until the next drain is dropped.
  bool failure_ends_the_run = true;
  unsigned writers = 0;  // 0: as many as serve writing files
};

// Starts the writers and the placer. With threaded false, or where no thread
// can be had, each item is carried out at once on the queuing thread.
void start_picture_writer(const WriterSetup& setup, bool threaded);

// Queues a line of standard output; flush_now has it reach the console as
// soon as its turn comes.
void print_in_order(const std::string& text, bool flush_now);
// Queues the current picture to be saved whole as path, in its folder.
void save_in_order(const ExtractState& state, const std::string& folder, const std::string& path,
                   std::int32_t colours);

// Queues bytes to be saved whole as path: the writing alone, for a measure of it.
void save_file_in_order(const std::string& folder, const std::string& path, ByteView bytes);

// What the pictures queued since the last drain came to.
struct WriterOutcome {
  long written = 0, kept = 0;
  Refusal failure;  // the first, after which the rest were dropped
  std::string failed_path;
};
// True once a picture has failed since the last drain (failure_ends_the_run false).
bool picture_writer_failed();
// Waits until everything queued is carried out.
WriterOutcome drain_picture_writer();

// Waits until everything queued is carried out, and stops the threads.
void finish_picture_writer();
