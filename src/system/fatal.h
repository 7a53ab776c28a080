// Conditions the tool cannot go on from, and the lines that give their reasons.
#pragma once

#include <string>

#include "system/exit_status.h"

// The name that begins every line on standard error.
extern const char* ProgramName;

// Prints format with path in place of its %s on standard output, then
// "PROGRAM: path: reason" on standard error, and ends the process with status 1
// (finish_process).
[[noreturn]] void fatal(const char* format, const std::string& path, const std::string& reason,
                        int output_error = 0);

// "PROGRAM: text" on standard error, text as shown_name shows it: names and
// values from files cannot steer the terminal, nor a NUL cut the line short.
void warn(const std::string& text);

// The system's word for an errno value.
std::string errno_reason(int error);

// For a process about to end without its exit handlers (_Exit, or a
// signal's default action): a coverage build writes its counts first.
void write_coverage_counts();

// Ends the process with status, first making sure standard output got all it
// was given: when it did not, or output_error tells of an earlier write that
// failed, says so with that reason and ends with status 1.
[[noreturn]] void finish_process(ExitStatus status, int output_error = 0);

// True once a write to standard output has failed (its reader gone, or full).
bool standard_output_failed();
