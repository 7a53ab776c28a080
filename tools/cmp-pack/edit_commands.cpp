/*
 * Puts unpack, repack, verify and status on the command line and runs them from CLI11 callbacks,
 * once parsing has filled the values each add function bound. Each command has its own Paths, held
 * by its callback, so the bound values outlive the function that made them. The callback picks
 * between one archive and a whole disc, hands the work to the workflow functions and ends the
 * process with a status drawn from their result. Statements after a finish_process call count on
 * it not returning.
 */
#include "cmp-pack/edit_commands.h"

#include <cstdio>
#include <functional>
#include <memory>

#include "system/fatal.h"
#include "system/safe_save.h"
#include "workflow/disc.h"
#include "workflow/repack.h"
#include "workflow/unpack.h"
#include "workflow/verify.h"

namespace {

// The meaning of first and second depends on the command: DIR alone for unpack and status, DIR and
// OUT for repack, DIR and ARCHIVE for verify. Flags a command does not offer stay false.
struct Paths {
  std::string first, second;
  std::vector<std::string> archives;  // unpack's
  bool png = false, json = false, quiet = false, all = false;
};

void add_quiet_flag(CLI::App* command, Paths& paths) {
  command->add_flag("-q,--quiet", paths.quiet,
                    "for a whole disc: no progress line for each archive and no summary");
}

// Copies the parsed options, so it belongs in a callback and not where the command is being built.
// saves_on_threads is left at its default for the caller to set.
DiscRun disc_run(const Paths& paths, PaletteMode mode) {
  DiscRun run;
  run.mode = mode;
  run.quiet = paths.quiet;
  run.all = paths.all;
  run.json = paths.json;
  run.png = paths.png;
  return run;
}

// CLI11 fills positionals in the order they are added, so first has to be added before second.
// Both options keep references into paths, which must live until parsing is done.
CLI::App* add_two_paths(CLI::App& app, const char* name, const char* help, Paths& paths,
                        const char* first, const char* first_help, const char* second,
                        const char* second_help) {
  CLI::App* command = app.add_subcommand(name, help);
  command->add_option(first, paths.first, first_help)->required();
  command->add_option(second, paths.second, second_help)->required();
  return command;
}

}  // namespace

void add_unpack_command(CLI::App& app) {
  auto paths = std::make_shared<Paths>();
  CLI::App* command = app.add_subcommand(
      "unpack",
      "Take an archive apart into DIR: every picture as cmp2bmp writes it, original.CMP, "
      "manifest.json and index.html (a contact sheet for a browser). Given more than one "
      "archive, or a pattern, a whole disc: DIR/NAME/ per archive NAME.CMP, with DIR/disc.json "
      "and DIR/index.html listing them all");
  command
      ->add_option("ARCHIVE", paths->archives,
                   "the CMP archive (\".CMP\" supplied when missing), or archives and patterns "
                   "as extract takes them")
      ->required();
  // The archives take every word but options: DIR is the last of them.
  command->add_option("DIR", paths->first, "an empty or new folder, given last");
  command->add_flag("--png", paths->png,
                    "the pictures as indexed PNG files (.PNG) of the same palette and indexes; "
                    "repack takes them back");
  add_quiet_flag(command, *paths);
  command->footer(
      "A file a pattern finds that is no CMP archive is passed over; two archives whose "
      "folders would take one name are refused before anything is written.\n"
      "Example: cmp-pack unpack data/CM01.CMP CM01-work\n"
      "Example: cmp-pack unpack 'data/CM*' disc-work");
  command->callback([paths] {
    // DIR lands in archives too, so a single word satisfies required() and has to be caught here:
    // unpack A.CMP gives a size of 1 and ends with status 2.
    if (paths->archives.size() < 2) {
      std::fprintf(stderr,
                   "cmp-pack: DIR is required\ncmp-pack --help tells every command and option\n");
      finish_process(2);
    }
    // For "unpack data/CM01.CMP CM01-work", CM01-work moves to first and data/CM01.CMP remains.
    // This has to come before the search below, which would otherwise take DIR for an archive.
    paths->first = paths->archives.back();
    paths->archives.pop_back();
    bool saves_on_threads = remove_temporary_on_signals();
    std::vector<std::string> found;
    Refusal refused = find_disc_archives(paths->archives, found);
    // The single-archive form needs one argument and one match. One pattern finding three
    // archives, or two arguments finding one between them, goes on to the disc form.
    if (!refused && paths->archives.size() == 1 && found.size() == 1) {
      Refusal unpacked = unpack_to_folder(paths->archives[0], paths->first, paths->png);
      if (unpacked) std::fprintf(stderr, "cmp-pack: %s\n", unpacked.why().c_str());
      finish_process(unpacked ? 2 : 0);
    }
    if (refused) {
      std::fprintf(stderr, "cmp-pack: %s\n", refused.why().c_str());
      finish_process(2);
    }
    // unpack offers no palette flag, so the mode is fixed at Keep.
    DiscRun run = disc_run(*paths, PaletteMode::Keep);
    run.saves_on_threads = saves_on_threads;
    finish_process(unpack_disc(found, paths->first, run));
  });
}

namespace {

// --remap and --new-palette, which repack and verify take alike.
std::function<PaletteMode()> add_palette_flags(CLI::App* command) {
  // CLI11 writes through references to these two booleans. The returned function is what keeps
  // them alive, so the caller must hold it until parsing is over.
  auto remap = std::make_shared<bool>(false), new_palette = std::make_shared<bool>(false);
  CLI::Option* remap_flag = command->add_flag(
      "--remap", *remap,
      "look up each pixel's colour in the entry's own palette (for pictures whose palette an "
      "editor reordered or trimmed, and 24- or 32-bit pictures)");
  // CLI11 makes an exclusion work both ways: giving both flags is a parsing error in either order,
  // and the command's callback does not run.
  command
      ->add_flag("--new-palette", *new_palette,
                 "write an edited picture's palette into its entry (all pictures of a set must "
                 "then agree)")
      ->excludes(remap_flag);
  // Reads the flags when it is called, since both are still false while the command is being
  // built. With neither given the answer is Keep.
  return [remap, new_palette] {
    return *remap ? PaletteMode::Remap : *new_palette ? PaletteMode::NewPalette : PaletteMode::Keep;
  };
}

}  // namespace

void add_repack_command(CLI::App& app) {
  auto paths = std::make_shared<Paths>();
  CLI::App* command = add_two_paths(
      app, "repack",
      "Put an unpacked folder back: original.CMP with only the entries whose pictures were "
      "edited re-encoded, verified, then written as OUT. For a whole disc's folder, OUT is a "
      "folder: every edited archive is written there under its own name, or none is",
      *paths, "DIR", "a folder made by unpack", "OUT",
      "the archive to write (for a disc: the folder)");
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->add_flag("--all", paths->all,
                    "for a whole disc: the unedited archives too, copied as they are, so that "
                    "OUT can stand for the disc's folder");
  add_quiet_flag(command, *paths);
  command->footer(
      "Exit status: 0 when written, 2 when refused (nothing is written then).\n"
      "Example: cmp-pack repack CM01-work CM01-new.CMP\n"
      "Example: cmp-pack repack --all disc-work disc-new");
  command->callback([paths, mode] {
    // Comes before any saving starts, so that an interrupted save finds its clean-up in place.
    // Only the disc form is told the result.
    bool saves_on_threads = remove_temporary_on_signals();
    // The folder itself decides which form runs; no flag does. --all and --quiet reach only the
    // disc form.
    if (is_disc_folder(paths->first)) {
      DiscRun run = disc_run(*paths, mode());
      run.saves_on_threads = saves_on_threads;
      finish_process(repack_disc(paths->first, paths->second, run, stderr));
    }
    finish_process(repack_folder(paths->first, paths->second, mode(), stderr));
  });
}

void add_verify_command(CLI::App& app) {
  auto paths = std::make_shared<Paths>();
  CLI::App* command = add_two_paths(
      app, "verify",
      "Compare ARCHIVE with an unpacked folder: every picture with its file, every entry not "
      "edited with original.CMP; status 0 when all agree. Give the palette flag repack was "
      "given. For a whole disc's folder, ARCHIVE is the folder repack wrote: every archive "
      "there is compared, and an edited one missing is a difference",
      *paths, "DIR", "a folder made by unpack", "ARCHIVE",
      "the archive to check (for a disc: the folder)");
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->add_flag("--all", paths->all,
                    "for a whole disc: every archive must be there, as repack --all writes them");
  add_quiet_flag(command, *paths);
  command->footer(
      "Example: cmp-pack verify CM01-work CM01-new.CMP\n"
      "Example: cmp-pack verify --all disc-work disc-new");
  command->callback([paths, mode] {
    // Both forms report on standard output, where repack passes standard error.
    if (is_disc_folder(paths->first))
      finish_process(verify_disc(paths->first, paths->second, disc_run(*paths, mode()), stdout));
    finish_process(verify_folder(paths->first, paths->second, mode(), stdout));
  });
}

void add_status_command(CLI::App& app) {
  auto paths = std::make_shared<Paths>();
  CLI::App* command = app.add_subcommand(
      "status",
      "Tell what repack would do with an unpacked folder, writing nothing: each edited picture "
      "(what changed, where its entry would go), every warning and refusal, and a summary. For "
      "a whole disc's folder, a line for each archive, then the same for each edited one");
  command->add_option("DIR", paths->first, "a folder made by unpack")->required();
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->add_flag("--json", paths->json, "all of it as one JSON document on standard output");
  add_quiet_flag(command, *paths);
  command->footer(
      "Exit status: 0 when nothing is edited, 1 when repack would take the edits, 2 when it "
      "would refuse (for a disc, the worst of its archives).\nExample: cmp-pack status CM01-work");
  command->callback([paths, mode] {
    if (is_disc_folder(paths->first))
      finish_process(status_disc(paths->first, disc_run(*paths, mode()), stdout, stderr));
    // A single folder takes json as an argument of its own; the disc form finds it in the run.
    finish_process(status_folder(paths->first, mode(), paths->json, stdout, stderr));
  });
}
