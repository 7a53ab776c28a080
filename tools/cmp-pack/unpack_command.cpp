// unpack: an archive taken apart into a folder, or a whole disc into one
// folder per archive.
#include <memory>

#include "cmp-pack/commands.h"
#include "cmp-pack/disc_output.h"
#include "cmp-pack/edit_options.h"
#include "cmp-pack/left_temporaries.h"
#include "system/fatal.h"
#include "system/native_text.h"
#include "system/help_examples.h"
#include "system/safe_save.h"
#include "workflow/unpack.h"

namespace {

// Hands what unpack_disc reports to the DiscProgress owned by unpack_whole_disc. Only a reference
// is held, so the progress must outlive this object.
class UnpackShown : public UnpackHooks {
 public:
  explicit UnpackShown(DiscProgress& progress) : progress_(progress) {}
  void working(const std::string& text) override { progress_.show(text); }
  // keep() takes no text, so the finished archive's line has to be shown first.
  void unpacked(const std::string& text) override {
    progress_.show(text);
    progress_.keep();
  }

 private:
  DiscProgress& progress_;
};

// Gathers every archive before unpacking starts, so a refusal while gathering ends the run with
// unpack_disc never called.
ExitStatus unpack_whole_disc(const std::vector<std::string>& paths, const std::string& work,
                             const DiscRun& run, bool quiet) {
  DiscProgress progress(quiet);
  Disc disc;
  std::vector<std::string> passed_over;
  Refusal refused = gather_disc(paths, disc, passed_over);
  // Told before the refusal is looked at, so the files passed over are named even when nothing is
  // unpacked.
  for (const std::string& path : passed_over) warn(path + ": not a CMP archive; passed over");
  if (refused) {
    warn(refused.why() + "; nothing is unpacked");
    return ExitRefused;
  }
  UnpackShown shown(progress);
  return finish_disc(unpack_disc(disc, work, run, shown), progress, "unpack " + work, false);
}

// Changes options: the last word moves from archives to first, and only then do the two paths, one
// archive or a disc, part.
ExitStatus run_unpack(EditOptions& options) {
  // DIR is counted among the archives here, so "unpack CM01.CMP" holds one word and is refused,
  // while "unpack CM01.CMP work" holds two and goes on.
  if (options.archives.size() < 2) {
    warn("DIR is required");
    write_text(stderr, "cmp-pack --help tells every command and option\n");
    return ExitRefused;
  }
  options.first = options.archives.back();
  options.archives.pop_back();
  // Comes after DIR has been moved into first, since the message names that folder. The answer is
  // kept for the disc run below.
  bool saves_on_threads =
      say_what_an_interruption_leaves(options.first + " is left unfinished (" + UnfinishedName +
                                      " says so there): unpack again into an empty folder");
  std::vector<std::string> found;
  Refusal refused = find_disc_archives(options.archives, found);
  // Both counts must be one. A single pattern that finds three archives goes on to the disc path,
  // and so do two words, however many archives they find.
  if (!refused && options.archives.size() == 1 && found.size() == 1) {
    refused = unpack_to_folder(options.archives[0], options.first, options.png);
    if (refused) warn(refused.why());
    return refused ? ExitRefused : ExitSuccess;
  }
  if (refused) {
    warn(refused.why());
    return ExitRefused;
  }
  // Unpack offers no palette flags, so the mode is fixed here. saves_on_threads is set afterwards
  // because disc_run makes the whole value.
  DiscRun run = disc_run(options, PaletteMode::Keep);
  run.saves_on_threads = saves_on_threads;
  return unpack_whole_disc(found, options.first, run, options.quiet);
}

}  // namespace

// The options are shared because CLI11 writes into their fields while parsing, after this function
// has returned. The copy held by the returned action keeps them alive until then.
Command add_unpack_command(CLI::App& app) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* command = app.add_subcommand(
      "unpack",
      "Take an archive apart into DIR: every picture as cmp2bmp writes it, original.CMP, "
      "manifest.json and index.html (a contact sheet for a browser). Given more than one "
      "archive, or a pattern, a whole disc: DIR/NAME/ per archive NAME.CMP, with DIR/disc.json "
      "and DIR/index.html listing them all");
  command
      ->add_option("ARCHIVE", options->archives,
                   "the CMP archive (\".CMP\" supplied when missing), or archives and patterns "
                   "as extract takes them")
      ->required();
  // The archives take every word but options: DIR is the last of them.
  command->add_option("DIR", options->first, "an empty or new folder, given last");
  command->add_flag("--png", options->png,
                    "the pictures as indexed PNG files (.PNG) of the same palette and indexes; "
                    "repack takes them back");
  add_quiet_flag(command, *options);
  command->footer(shell_examples(
      "A file a pattern finds that is no CMP archive is passed over; two archives whose "
      "folders would take one name are refused before anything is written.\n"
      "Example: cmp-pack unpack data/CM01.CMP CM01-work\n"
      "Example: cmp-pack unpack 'data/CM*' disc-work"));
  return {command, [options] { return run_unpack(*options); }};
}
