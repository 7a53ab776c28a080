// cmp-pack's commands: each puts itself on the command line and gives back
// what runs when it is chosen; main runs it and ends the process with the
// exit status the run gives back.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "system/exit_status.h"

struct Command {
  CLI::App* app = nullptr;
  std::function<ExitStatus()> run;
};

// build OUTPUT.CMP ITEM...: an archive, one entry per item.
Command add_build_command(CLI::App& app);
// sample OUTPUT.CMP: a sample archive of pictures drawn by code.
Command add_sample_command(CLI::App& app);
// list [--json] ARCHIVE|PATTERN...: what archives hold.
Command add_list_command(CLI::App& app);
// extract [-o DIR] [--png] [--no-clobber] [-q] ARCHIVE|PATTERN...
Command add_extract_command(CLI::App& app);
// unpack [--png] [-q] ARCHIVE... DIR
Command add_unpack_command(CLI::App& app);
// status DIR [--remap | --new-palette] [--json] [-q]
Command add_status_command(CLI::App& app);
// repack DIR OUT [--remap | --new-palette] [--all] [-q]
Command add_repack_command(CLI::App& app);
// verify DIR ARCHIVE [--remap | --new-palette] [--all] [-q]
Command add_verify_command(CLI::App& app);
