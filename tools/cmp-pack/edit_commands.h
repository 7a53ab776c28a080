// cmp-pack's commands for taking an archive apart and putting it back.
#pragma once

#include <CLI/CLI.hpp>

// cmp-pack unpack [--png] ARCHIVE DIR
void add_unpack_command(CLI::App& app);
// cmp-pack repack DIR OUT.CMP [--remap | --new-palette]
void add_repack_command(CLI::App& app);
// cmp-pack verify DIR ARCHIVE [--remap | --new-palette]
void add_verify_command(CLI::App& app);
// cmp-pack status DIR [--remap | --new-palette] [--json]
void add_status_command(CLI::App& app);
