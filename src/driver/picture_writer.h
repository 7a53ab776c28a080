// cmp2bmp's output in order: the lines it prints and the pictures it saves go
// through one queue to writer threads, so that the next entries are decoded
// while pictures are still being written, several at once. What reaches
// standard output and the disk, and when a failure ends the run, is as if
// each happened at once, in order.
#pragma once

#include <string>

#include "common/extract_state.h"

// Sets state.hooks so that pictures, progress and failures go through the
// queue; with threaded false, each is carried out at once on this thread.
void start_picture_writer(ExtractState& state, bool threaded);

// Queues a line of standard output; flush_now has it reach the console at once.
void print_in_order(const std::string& text, bool flush_now);

// Waits until everything queued is printed and saved, and stops the writers.
void finish_picture_writer();
