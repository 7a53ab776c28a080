// The options that unpack, status, repack and verify share.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "workflow/disc_work.h"

struct EditOptions {
  std::string first, second;
  std::vector<std::string> archives;  // unpack's
  bool png = false, json = false, quiet = false, all = false;
};

void add_quiet_flag(CLI::App* command, EditOptions& options);

// --remap, --new-palette and --nearest, which status, repack and verify take
// (verify's help names --nearest alone); what they chose, once parsed.
std::function<PaletteMode()> add_palette_flags(CLI::App* command, bool verify = false);

// A command of two required paths.
CLI::App* add_two_paths(CLI::App& app, const char* name, const char* help, EditOptions& options,
                        const char* first, const char* first_help, const char* second,
                        const char* second_help);

DiscRun disc_run(const EditOptions& options, PaletteMode mode);
