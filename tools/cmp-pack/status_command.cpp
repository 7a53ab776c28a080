// status: what repack would do with an unpacked folder, or with each archive
// of a whole disc's, writing nothing but the review page --html asks for.
#include <memory>

#include "cmp-pack/commands.h"
#include "cmp-pack/disc_output.h"
#include "cmp-pack/edit_options.h"
#include "cmp-pack/left_temporaries.h"
#include "system/fatal.h"
#include "system/native_text.h"
#include "system/help_examples.h"
#include "workflow/repack.h"
#include "workflow/review_page.h"

namespace {

// The archive's line on standard output, its warnings on standard error,
// then the lines under it; each stream flushed before the other takes
// over, so that both keep their order on one terminal.
class StatusShown : public StatusHooks {
 public:
  StatusShown(DiscProgress& progress, bool json) : progress_(progress), json_(json) {}
  void working(const std::string& text) override { progress_.show(text); }
  // Called with each archive's result. The progress display is cleared even for JSON, but then
  // nothing is printed, since a loose line would spoil the one document promised on standard
  // output.
  void told(const DiscArchive& archive, const ArchiveStatus& status) override {
    progress_.clear();
    if (json_) return;
    print_lines(stdout, {archive.name + ": " + status.state});
    std::fflush(stdout);
    for (const std::string& warning : status.warnings) warn("warning: " + warning);
    std::fflush(stderr);
    print_lines(stdout, status.lines, "  ");
  }

 private:
  DiscProgress& progress_;
  bool json_;
};

// Writes the review page as page; on failure says why and gives ExitRefused.
ExitStatus write_page(const std::string& page, const std::string& html, ExitStatus status) {
  // No page asked for: the status passes through unchanged, so callers can end with this call in
  // either case.
  if (page.empty()) return status;
  if (Refusal failed = save_review_page(page, html)) {
    warn(page + ": cannot be written: " + failed.why());
    // A failed save overrides the status found: a folder with acceptable edits would give 1, but
    // gives 2 when its page cannot be written.
    return ExitRefused;
  }
  return status;
}

// Plans a repack of one folder without carrying it out, then reports the plan as JSON or as text.
// Both ways end in write_page, so the report is already out if saving the page fails.
ExitStatus status_of_folder(const std::string& dir, PaletteMode mode, bool json,
                            const std::string& page) {
  RepackPlan plan;
  plan_repack(dir, mode, plan);
  // The page is built only when a path for it was given; otherwise the empty string is never used,
  // as write_page returns first.
  std::string html =
      page.empty() ? "" : review_page("status " + dir, {review_section(plan, dir, "")}, "");
  if (json) {
    // Warnings and refusals are not printed on standard error in this branch; the JSON text is
    // made from the same plan.
    write_text(stdout, status_json_text(plan, said_prefix()));
    return write_page(page, html, status_of(plan));
  }
  print_lines(stderr, warning_lines(plan, said_prefix()));
  print_lines(stderr, refusal_lines(plan, said_prefix()));
  print_lines(stdout, status_text(plan));
  return write_page(page, html, status_of(plan));
}

// Runs status for one folder or a whole disc's. Unlike repack it sweeps no temporary files away
// beforehand.
ExitStatus run_status(const EditOptions& options, const std::string& page, PaletteMode mode) {
  say_what_an_interruption_leaves(page.empty() ? "no file was written" : "no file but the page was written");
  if (!page.empty()) {
    // The page's path is judged before any planning, so a refused path ends the command at once,
    // with no report.
    if (Refusal refused = review_path_refusal(options.first, page)) {
      warn(page + ": " + refused.why());
      return ExitRefused;
    }
  }
  if (!is_disc_folder(options.first))
    return status_of_folder(options.first, mode, options.json, page);
  DiscProgress progress(options.quiet);
  StatusShown shown(progress, options.json);
  DiscRun run = disc_run(options, mode);
  // Asks status_disc for the page's text, which comes back in outcome.page and is saved below.
  // Without it, write_page has no path and skips the saving.
  run.html = !page.empty();
  DiscOutcome outcome = status_disc(options.first, run, shown);
  // finish_disc comes before the page is written, and its status stands unless that write fails.
  ExitStatus status = finish_disc(outcome, progress, "status " + options.first);
  return write_page(page, outcome.page, status);
}

}  // namespace

Command add_status_command(CLI::App& app) {
  // Options and page path are held by shared pointers because the parser writes into them, and the
  // callback reads them, after this function has returned.
  auto options = std::make_shared<EditOptions>();
  auto page = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "status",
      "Tell what repack would do with an unpacked folder, writing nothing (but the page --html "
      "asks for): each edited picture "
      "(what changed, where its entry would go), every warning and refusal, and a summary. For "
      "a whole disc's folder, a line for each archive, then the same for each edited one");
  command->add_option("DIR", options->first, "a folder made by unpack")->required();
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->add_flag("--json", options->json, "all of it as one JSON document on standard output");
  command
      ->add_option("--html", *page,
                   "also write FILE: one page of it (for a disc, a section per archive) "
                   "showing each edited picture as the archive has it, as the folder has "
                   "it and the pixels that changed, with the palette entries that changed; "
                   "the pictures are inside it, so it can be mailed and opened offline")
      ->type_name("FILE");
  add_quiet_flag(command, *options);
  command->footer(shell_examples(
      "Exit status: 0 when nothing is edited, 1 when repack would take the edits, 2 when it "
      "would refuse (for a disc, the worst of its archives); 2 also when the page cannot be "
      "written.\n"
      "Example: cmp-pack status CM01-work --html review.html"));
  // The callback copies the pointers, not the values, so it sees what parsing stored; mode() is
  // likewise asked only now.
  return {command, [options, page, mode] { return run_status(*options, *page, mode()); }};
}
