// cmp-pack's commands for taking an archive apart and putting it back.
#pragma once

#include <CLI/CLI.hpp>

// cmp-pack unpack [--png] [-q] ARCHIVE... DIR
void add_unpack_command(CLI::App& app);
// cmp-pack repack DIR OUT [--remap | --new-palette] [--all] [-q]
void add_repack_command(CLI::App& app);
// cmp-pack verify DIR ARCHIVE [--remap | --new-palette] [--all] [-q]
void add_verify_command(CLI::App& app);
// cmp-pack status DIR [--remap | --new-palette] [--json] [-q]
void add_status_command(CLI::App& app);
