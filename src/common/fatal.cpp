/*
 * Prints one last message and ends the process through exit.
 */
#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

void fatal(const char* format, const std::string& path) {
  std::printf(format, path.c_str());
  std::exit(1);  // flushes standard output
}
