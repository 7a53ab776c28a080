/*
 * Prints what a run over a whole disc tells its user: a line redrawn in place while work goes on,
 * then the told lines, the report, the document and the timed summary. finish_disc sets that
 * order, and DiscProgress remembers the text on show so that an unchanged line is not redrawn.
 */
#include "cmp-pack/disc_output.h"

#include "system/counted.h"
#include "system/fatal.h"
#include "system/native_text.h"
#include "system/paths.h"

std::string said_prefix() {
  return std::string(ProgramName) + ": ";
}

void print_lines(std::FILE* to, const std::vector<std::string>& lines, const char* indent) {
  for (const std::string& line : lines) {
    std::string shown = indent + shown_name(line) + "\n";
    write_text(to, shown);
  }
}

// A redirected standard error turns off the line but not the summary, which only quiet stops.
DiscProgress::DiscProgress(bool quiet)
    : drawn_(!quiet && standard_error_is_terminal()), quiet_(quiet) {}

void DiscProgress::show(const std::string& text) {
  if (!drawn_ || text == shown_) return;
  shown_ = text;
  line_.draw(text);
}

void DiscProgress::keep() {
  line_.finish();
  // Forgetting the text lets the next show draw again even when its words are the same.
  shown_.clear();
}

void DiscProgress::clear() {
  line_.erase();
  shown_.clear();
}

void DiscProgress::summary(const std::string& what, const DiscOutcome& outcome, bool with_edits) {
  if (quiet_) return;
  clear();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  std::string edited = with_edits ? ", " + counted(outcome.edits, "edit") : "";
  warn(what + ": " + counted(outcome.archives, "archive") + ", " +
       counted(outcome.pictures, "picture") + edited + " in " + time + " s");
}

ExitStatus finish_disc(const DiscOutcome& outcome, DiscProgress& progress, const std::string& what,
                       bool with_edits) {
  progress.clear();
  for (const std::string& line : outcome.told) warn(line);
  print_lines(stdout, outcome.report);
  // JSON escapes every control character itself, and document_text the C1 ones.
  write_text(stdout, outcome.document);
  // Flushed so that the report is out before the summary follows on another stream.
  std::fflush(stdout);
  if (outcome.completed) progress.summary(what, outcome, with_edits);
  return outcome.status;
}
