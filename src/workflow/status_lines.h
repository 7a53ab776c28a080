// What status tells of each edited picture, for its lines, its JSON and its page.
#pragma once

#include <string>
#include <vector>

#include "workflow/repack.h"

// One edited picture, or one record that follows another's edit.
struct StatusLine {
  std::string file;
  std::int32_t entry = 0;
  std::string kind, kind_name, changes;  // the kind in words and by its short name
  std::int32_t follows = -1;
  const Placement* placed = nullptr;
  const EntryEdit* edit = nullptr;  // an edited picture's entry, of the plan's findings
  std::size_t picture = 0;          // and which of its pictures it is
  PictureReading reading;           // how its file was read
};

// Every edited picture of the plan's findings, and every record that follows one.
std::vector<StatusLine> status_lines(const RepackPlan& plan);

// "in place, N sectors from sector S", "appended, ...", or not placed.
std::string placement_text(const Placement* placed);
// "FILE: entry N (kind): what; where"
std::string line_text(const StatusLine& line);
// "pixels changed", or which entry's edit it follows.
std::string line_what(const StatusLine& line);
// The closing line of status.
std::string summary_text(const RepackPlan& plan);
