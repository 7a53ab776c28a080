// How cmp-pack shows the work on a whole disc: a progress line per archive
// on standard error while it is a terminal, the lines each command ends
// with, and the run's summary.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "system/folders.h"
#include "workflow/disc_work.h"

// "cmp-pack: ", which begins every line of the tool's own words.
std::string said_prefix();

void print_lines(std::FILE* to, const std::vector<std::string>& lines, const char* indent = "");

// The archive's line, redrawn in place at most ten times a second (the
// workers' waits pace it), and the summary of the run; quiet leaves out both.
class DiscProgress {
 public:
  explicit DiscProgress(bool quiet);

  // Draws the line when its text has changed.
  void show(const std::string& text);
  // Leaves the line showing, as the archive's own.
  void keep();
  // Takes the line away, for the archive's outcome to take its place.
  void clear();
  // "cmp-pack: WHAT: N archives, N pictures, N edits in S s"
  void summary(const std::string& what, const DiscOutcome& outcome, bool with_edits = true);

 private:
  bool drawn_, quiet_;
  ProgressLine line_;
  std::string shown_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Says what the command ended with (the tool's words on standard error, its
// report on standard output) and, once it went through, the summary of what;
// gives back the command's exit status.
ExitStatus finish_disc(const DiscOutcome& outcome, DiscProgress& progress, const std::string& what,
                       bool with_edits = true);
