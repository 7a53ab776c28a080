// cmp2bmp's output in order: the lines it prints and the pictures it saves go
// through one queue to a writer thread, so that the next entry is decoded
// while a picture is still being written. What reaches standard output and
// the disk, and when a failure ends the run, is as if each happened at once.
#pragma once

#include <string>

#include "common/extract_state.h"

// Sets state.hooks so that pictures, progress and failures go through the queue.
void start_picture_writer(ExtractState& state);

// Queues a line of standard output; flush_now has it reach the console at once.
void print_in_order(const std::string& text, bool flush_now);

// Waits until everything queued is printed and saved, and stops the writer.
void finish_picture_writer();
