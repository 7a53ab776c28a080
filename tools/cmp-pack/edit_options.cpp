/*
 * Declares the options the editing commands share and turns them, once parsed, into the DiscRun
 * the workflow takes. CLI11 stores the values by reference, in an EditOptions or in flags kept
 * alive by the function add_palette_flags returns, so both must outlive parsing. That function's
 * answer is the mode meant for disc_run.
 */
#include "cmp-pack/edit_options.h"

#include <memory>

#include "cmp-pack/disc_output.h"

void add_quiet_flag(CLI::App* command, EditOptions& options) {
  command->add_flag("-q,--quiet", options.quiet,
                    "for a whole disc: no progress line for each archive and no summary");
}

std::function<PaletteMode()> add_palette_flags(CLI::App* command, bool verify) {
  auto remap = std::make_shared<bool>(false), new_palette = std::make_shared<bool>(false),
       nearest = std::make_shared<bool>(false);
  CLI::Option* remap_flag = command->add_flag(
      "--remap", *remap,
      "look up each pixel's colour in the entry's own palette (for pictures whose palette an "
      "editor reordered or trimmed)");
  CLI::Option* new_palette_flag =
      command
          ->add_flag("--new-palette", *new_palette,
                     "write an edited picture's palette into its entry, a shorter one as its "
                     "first entries (all pictures of a set must then agree)")
          ->excludes(remap_flag);
  const char* nearest_help =
      verify ? "count pictures repack took with --nearest as agreeing (they are named either way)"
             : "as --remap, and a colour the entry's palette lacks takes the nearest palette "
               "colour (for anti-aliased or resized pictures)";
  CLI::Option* nearest_flag = command->add_flag("--nearest", *nearest, nearest_help);
  if (verify) {  // verify compares colours where they matter: the two are taken and need not be
    // An empty group hides an option from CLI11's help while it still parses.
    remap_flag->group("");
    new_palette_flag->group("");
  } else {
    nearest_flag->excludes(new_palette_flag);
  }
  return [remap, new_palette, nearest] {
    // Tested first because it can come with another flag: --remap --nearest gives Nearest, and so
    // does --new-palette --nearest under verify, the one case where that pair is not excluded.
    if (*nearest) return PaletteMode::Nearest;
    return *remap ? PaletteMode::Remap : *new_palette ? PaletteMode::NewPalette : PaletteMode::Keep;
  };
}

CLI::App* add_two_paths(CLI::App& app, const char* name, const char* help, EditOptions& options,
                        const char* first, const char* first_help, const char* second,
                        const char* second_help) {
  CLI::App* command = app.add_subcommand(name, help);
  // Added before second, since CLI11 fills positionals in that order.
  command->add_option(first, options.first, first_help)->required();
  command->add_option(second, options.second, second_help)->required();
  return command;
}

// quiet is not carried into the run; DiscProgress takes it separately.
DiscRun disc_run(const EditOptions& options, PaletteMode mode) {
  DiscRun run;
  run.mode = mode;
  run.all = options.all;
  run.json = options.json;
  run.png = options.png;
  run.said = said_prefix();
  return run;
}
