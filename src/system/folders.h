// The output folder of extract and the terminal its progress goes to.
#pragma once

#include <cstddef>
#include <string>

#include "system/refusal.h"

// Makes the folder and any missing folders above it; an empty path is the
// current folder. Refused with the system's reason when it cannot.
Refusal make_folders(const std::string& folder);

// The folder as the front of its files' paths: with a closing separator, or
// empty for the current folder.
std::string folder_with_separator(const std::string& folder);

bool standard_error_is_terminal();

// A line of standard error redrawn in place, as long work goes on: each draw
// overwrites the last, padded with spaces where the last was longer.
struct ProgressLine {
  std::size_t length = 0;  // of the last line drawn; 0 when none is showing
  void draw(std::string text);
  // Leaves the line showing and goes to the next; nothing when none is showing.
  void finish();
  // Blanks the line out and goes back to its start, for other lines to take its place.
  void erase();
};
