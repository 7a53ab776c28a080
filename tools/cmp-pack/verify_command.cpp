// verify: an archive compared with an unpacked folder, or the folder repack
// wrote with a whole disc's.
#include <memory>

#include "cmp-pack/commands.h"
#include "cmp-pack/disc_output.h"
#include "cmp-pack/edit_options.h"
#include "cmp-pack/left_temporaries.h"
#include "system/fatal.h"
#include "system/help_examples.h"
#include "workflow/verify.h"

namespace {

// An archive's lines on standard output, then why it cannot be verified on
// standard error, each stream flushed so that both keep their order.
class VerifyShown : public VerifyHooks {
 public:
  explicit VerifyShown(DiscProgress& progress) : progress_(progress) {}
  void working(const std::string& text) override { progress_.show(text); }
  // The progress is cleared before the archive's lines are printed, so the two do not mix on a
  // terminal. A refused archive still has its lines printed, ahead of the reason.
  void told(const ArchiveCheck& check) override {
    progress_.clear();
    print_lines(stdout, check.lines);
    std::fflush(stdout);
    if (!check.refusal.empty()) warn(check.refusal);
    std::fflush(stderr);
  }

 private:
  DiscProgress& progress_;
};

// Gives one of three statuses: ExitRefused when the comparison could not be made, ExitFailure when
// it found differences, ExitSuccess when it found none.
ExitStatus verify_file(const std::string& dir, const std::string& archive, PaletteMode mode) {
  VerifyReport report;
  // On a refusal the report is left unprinted, so standard output gets no partial result.
  if (Refusal refused = verify_folder(dir, archive, mode, report)) {
    warn(refused.why());
    return ExitRefused;
  }
  print_lines(stdout, report.differences);
  print_lines(stdout, report.notes);
  print_lines(stdout, {report.summary()});
  // Notes do not count: a report with two notes and no difference succeeds, and one difference is
  // enough to fail.
  return report.differences.empty() ? ExitSuccess : ExitFailure;
}

// The folder given first decides the path. If it is a disc's, the second path is taken as a folder
// of archives, otherwise as one archive.
ExitStatus run_verify(const EditOptions& options, PaletteMode mode) {
  say_what_an_interruption_leaves("no file was written");
  if (!is_disc_folder(options.first)) return verify_file(options.first, options.second, mode);
  DiscProgress progress(options.quiet);
  // Declared after progress, which it refers to, so it is destroyed first.
  VerifyShown shown(progress);
  DiscOutcome outcome = verify_disc(options.first, options.second, disc_run(options, mode), shown);
  return finish_disc(outcome, progress, "verify " + options.second);
}

}  // namespace

Command add_verify_command(CLI::App& app) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* command = add_two_paths(
      app, "verify",
      "Compare ARCHIVE with an unpacked folder: every picture with its file, every entry not "
      "edited with original.CMP; status 0 when all agree. A picture whose file's palette is not "
      "the entry's is compared by colour, so --remap and --new-palette need not be given again; "
      "pictures repack took with --nearest agree only with --nearest. For a whole disc's folder, "
      "ARCHIVE is the folder repack wrote: every archive there is compared, and an edited one "
      "missing is a difference",
      *options, "DIR", "a folder made by unpack", "ARCHIVE",
      "the archive to check (for a disc: the folder)");
  // What comes back is a function, not a mode, because the flags have no values until the command
  // line is parsed. The action below calls it when the command runs.
  std::function<PaletteMode()> mode = add_palette_flags(command, true);
  // Reaches only the disc path, through disc_run; verify_file is given just the two paths and the
  // mode.
  command->add_flag("--all", options->all,
                    "for a whole disc: every archive must be there, as repack --all writes them");
  add_quiet_flag(command, *options);
  command->footer(
      shell_examples("Example: cmp-pack verify CM01-work CM01-new.CMP\n"
                     "Example: cmp-pack verify --all disc-work disc-new"));
  // Holds its own share of the options, so the fields the parser fills are still there when
  // run_verify reads them.
  return {command, [options, mode] { return run_verify(*options, mode()); }};
}
