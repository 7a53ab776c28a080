#include "cmp-pack/edit_commands.h"

#include <cstdio>
#include <functional>
#include <memory>

#include "system/fatal.h"
#include "system/safe_save.h"
#include "workflow/repack.h"
#include "workflow/unpack.h"
#include "workflow/verify.h"

namespace {

struct Paths {
  std::string first, second;
  bool png = false, json = false;
};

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
  CLI::App* command = add_two_paths(
      app, "unpack",
      "Take an archive apart into DIR: every picture as cmp2bmp writes it, original.CMP, "
      "manifest.json and index.html (a contact sheet for a browser)",
      *paths, "ARCHIVE", "the CMP archive (\".CMP\" supplied when missing)", "DIR",
      "an empty or new folder");
  command->add_flag("--png", paths->png,
                    "the pictures as indexed PNG files (.PNG) of the same palette and indexes; "
                    "repack takes them back");
  command->footer("Example: cmp-pack unpack data/CM01.CMP CM01-work");
  command->callback([paths] {
    remove_temporary_on_signals();
    Refusal refused = unpack_to_folder(paths->first, paths->second, paths->png);
    if (refused) std::fprintf(stderr, "cmp-pack: %s\n", refused.why().c_str());
    finish_process(refused ? 2 : 0);
  });
}

namespace {

// --remap and --new-palette, which repack and verify take alike.
std::function<PaletteMode()> add_palette_flags(CLI::App* command) {
  auto remap = std::make_shared<bool>(false), new_palette = std::make_shared<bool>(false);
  CLI::Option* remap_flag = command->add_flag(
      "--remap", *remap,
      "look up each pixel's colour in the entry's own palette (for pictures whose palette an "
      "editor reordered or trimmed, and 24- or 32-bit pictures)");
  command
      ->add_flag("--new-palette", *new_palette,
                 "write an edited picture's palette into its entry (all pictures of a set must "
                 "then agree)")
      ->excludes(remap_flag);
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
      "edited re-encoded, verified, then written as OUT",
      *paths, "DIR", "a folder made by unpack", "OUT", "the archive to write");
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->footer(
      "Exit status: 0 when written, 2 when refused (nothing is written then).\n"
      "Example: cmp-pack repack CM01-work CM01-new.CMP");
  command->callback([paths, mode] {
    remove_temporary_on_signals();
    finish_process(repack_folder(paths->first, paths->second, mode(), stderr));
  });
}

void add_verify_command(CLI::App& app) {
  auto paths = std::make_shared<Paths>();
  CLI::App* command = add_two_paths(
      app, "verify",
      "Compare ARCHIVE with an unpacked folder: every picture with its file, every entry not "
      "edited with original.CMP; status 0 when all agree. Give the palette flag repack was "
      "given.",
      *paths, "DIR", "a folder made by unpack", "ARCHIVE", "the archive to check");
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->footer("Example: cmp-pack verify CM01-work CM01-new.CMP");
  command->callback([paths, mode] {
    finish_process(verify_folder(paths->first, paths->second, mode(), stdout));
  });
}

void add_status_command(CLI::App& app) {
  auto paths = std::make_shared<Paths>();
  CLI::App* command = app.add_subcommand(
      "status",
      "Tell what repack would do with an unpacked folder, writing nothing: each edited picture "
      "(what changed, where its entry would go), every warning and refusal, and a summary");
  command->add_option("DIR", paths->first, "a folder made by unpack")->required();
  std::function<PaletteMode()> mode = add_palette_flags(command);
  command->add_flag("--json", paths->json, "all of it as one JSON document on standard output");
  command->footer(
      "Exit status: 0 when nothing is edited, 1 when repack would take the edits, 2 when it "
      "would refuse.\nExample: cmp-pack status CM01-work");
  command->callback([paths, mode] {
    finish_process(status_folder(paths->first, mode(), paths->json, stdout, stderr));
  });
}
