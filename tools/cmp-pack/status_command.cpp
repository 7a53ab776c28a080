// status: what repack would do with an unpacked folder, or with each archive
// of a whole disc's, writing nothing.
#include <memory>

#include "cmp-pack/commands.h"
#include "cmp-pack/disc_output.h"
#include "cmp-pack/edit_options.h"
#include "cmp-pack/left_temporaries.h"
#include "system/fatal.h"
#include "system/help_examples.h"
#include "workflow/repack.h"

namespace {

// The archive's line on standard output, its warnings on standard error,
// then the lines under it; each stream flushed before the other takes
// over, so that both keep their order on one terminal.
class StatusShown : public StatusHooks {
 public:
  StatusShown(DiscProgress& progress, bool json) : progress_(progress), json_(json) {}
  void working(const std::string& text) override { progress_.show(text); }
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

ExitStatus status_of_folder(const std::string& dir, PaletteMode mode, bool json) {
  RepackPlan plan;
  plan_repack(dir, mode, plan);
  if (json) {
    std::fputs(status_json_text(plan, said_prefix()).c_str(), stdout);
    return status_of(plan);
  }
  print_lines(stderr, warning_lines(plan, said_prefix()));
  print_lines(stderr, refusal_lines(plan, said_prefix()));
  print_lines(stdout, status_text(plan));
  return status_of(plan);
}

ExitStatus run_status(const EditOptions& options, PaletteMode mode) {
  say_what_an_interruption_leaves("no file was written");
  if (!is_disc_folder(options.first)) return status_of_folder(options.first, mode, options.json);
  DiscProgress progress(options.quiet);
  StatusShown shown(progress, options.json);
  DiscOutcome outcome = status_disc(options.first, disc_run(options, mode), shown);
  return finish_disc(outcome, progress, "status " + options.first);
}

}  // namespace

Command add_status_command(CLI::App& app) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* command = app.add_subcommand(
      "status",
      "Tell what repack would do with an unpacked folder, writing nothing: each edited picture "
      "(what changed, where its entry would go), every warning and refusal, and a summary. For "
      "a whole disc's folder, a line for each archive, then the same for each edited one");
  command->add_option("DIR", options->first, "a folder made by unpack")->required();
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->add_flag("--json", options->json, "all of it as one JSON document on standard output");
  add_quiet_flag(command, *options);
  command->footer(shell_examples(
      "Exit status: 0 when nothing is edited, 1 when repack would take the edits, 2 when it "
      "would refuse (for a disc, the worst of its archives).\nExample: cmp-pack status CM01-work"));
  return {command, [options, mode] { return run_status(*options, mode()); }};
}
