// cmp-pack's commands: each registers itself on the command line and runs
// when chosen. A command that fails throws CLI::RuntimeError with the exit status.
#pragma once

#include <CLI/CLI.hpp>

// build OUTPUT.CMP ITEM...: an archive, one entry per item.
void add_build_command(CLI::App& app);
// sample OUTPUT.CMP: a sample archive of pictures drawn by code.
void add_sample_command(CLI::App& app);
// list [--json] ARCHIVE: what an archive holds.
void add_list_command(CLI::App& app);
// extract [-o DIR] [--png] [--no-clobber] [-q] ARCHIVE|PATTERN...
void add_extract_command(CLI::App& app);

// "cmp-pack: file: reason" on standard error, and exit status 2.
[[noreturn]] void refuse(const std::string& file, const std::string& reason);
