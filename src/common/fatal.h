// A condition the tool cannot go on from: its message goes to standard output
// and the process ends with status 1.
#pragma once

#include <string>

// Prints format with path in place of its %s, then ends the process with status 1.
[[noreturn]] void fatal(const char* format, const std::string& path);
