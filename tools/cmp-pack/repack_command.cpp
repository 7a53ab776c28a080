// repack: an unpacked folder put back as an archive, or a whole disc's
// edited archives into a folder.
#include <memory>

#include "cmp-pack/commands.h"
#include "cmp-pack/disc_output.h"
#include "cmp-pack/edit_options.h"
#include "cmp-pack/left_temporaries.h"
#include "system/fatal.h"
#include "system/folders.h"
#include "system/help_examples.h"
#include "system/paths.h"
#include "system/platform.h"
#include "system/safe_save.h"
#include "workflow/repack.h"

namespace {

// An archive's warnings and, when it is refused, the lines saying why.
class RepackShown : public RepackHooks {
 public:
  // Holds the caller's progress by reference, so the progress must outlive this object; run_repack
  // declares it first for that.
  explicit RepackShown(DiscProgress& progress) : progress_(progress) {}
  void working(const std::string& text) override { progress_.show(text); }
  // Clears the progress display before writing any line. Warnings are shown for accepted archives
  // too; the closing line of a refusal comes last because it points at the lines above it.
  void told(const DiscArchive& archive, const ArchiveRepack& repack) override {
    progress_.clear();
    for (const std::string& warning : repack.warnings) warn("warning: " + warning);
    if (!repack.refused()) return;
    for (const std::string& problem : repack.problems) warn(problem);
    print_lines(stderr, repack.differences);
    warn(archive.name + ": refused (the lines above, of " + repack.folder + ")");
  }

 private:
  DiscProgress& progress_;
};

// Repacks a single folder. A refusal by the plan is told before a failed save, and the two are
// kept apart: plan.refused() covers the folder's contents, unwritten the writing of out.
ExitStatus repack_to_file(const std::string& dir, const std::string& out, PaletteMode mode) {
  RepackPlan plan;
  Refusal unwritten = repack_folder(dir, out, mode, plan);
  print_lines(stderr, warning_lines(plan, said_prefix()));
  print_lines(stderr, refusal_lines(plan, said_prefix()));
  if (plan.refused()) {
    // Said only when the folder could be loaded; otherwise the refusal lines stand alone.
    if (plan.loaded) warn(out + " not written");
    return ExitRefused;
  }
  if (unwritten) {
    warn(unwritten.why());
    return ExitRefused;
  }
  warn(out + ": " + rebuilt_text(plan));
  return ExitSuccess;
}

// Chooses between one folder and a whole disc's by is_disc_folder, which also settles whether
// options.second is taken as a file or a folder.
ExitStatus run_repack(const EditOptions& options, PaletteMode mode) {
  // Comes before anything is written, so that an interruption at any later point finds the
  // handlers in place. The result matters to the disc branch alone, where it goes into
  // run.saves_on_threads.
  bool saves_on_threads = say_what_an_interruption_leaves(
      options.second + (is_disc_folder(options.first) ? " holds each archive" : " is") +
      " as it was, or whole new; no temporary file is left");
  if (!is_disc_folder(options.first)) {
    // For a single archive the folder swept is the one OUT lies in: for out/CM01.CMP that is out/,
    // and for a bare file name the current one.
    remove_left_temporaries(directory_of(options.second, native_path_syntax()));
    return repack_to_file(options.first, options.second, mode);
  }
  remove_left_temporaries(folder_with_separator(options.second));
  DiscRun run = disc_run(options, mode);
  run.saves_on_threads = saves_on_threads;
  DiscProgress progress(options.quiet);
  RepackShown shown(progress);
  DiscOutcome outcome = repack_disc(options.first, options.second, run, shown);
  return finish_disc(outcome, progress, "repack " + options.second);
}

}  // namespace

Command add_repack_command(CLI::App& app) {
  // Shared with the callback returned below, since the parser fills these options only after this
  // function has returned.
  auto options = std::make_shared<EditOptions>();
  CLI::App* command = add_two_paths(
      app, "repack",
      "Put an unpacked folder back: original.CMP with only the entries whose pictures were "
      "edited re-encoded, verified, then written as OUT. For a whole disc's folder, OUT is a "
      "folder: every edited archive is written there under its own name, or none is",
      *options, "DIR", "a folder made by unpack", "OUT",
      "the archive to write (for a disc: the folder)");
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->add_flag("--all", options->all,
                    "for a whole disc: the unedited archives too, copied as they are, so that "
                    "OUT can stand for the disc's folder");
  add_quiet_flag(command, *options);
  command->footer(
      shell_examples("Exit status: 0 when written, 2 when refused (nothing is written then).\n"
                     "Example: cmp-pack repack CM01-work CM01-new.CMP\n"
                     "Example: cmp-pack repack --all disc-work disc-new"));
  // mode() is called when the command runs, not here, because the palette flags have no values
  // before parsing.
  return {command, [options, mode] { return run_repack(*options, mode()); }};
}
