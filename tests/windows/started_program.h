// What the Wine tests' helpers that start a program share: the program's
// command line as the C runtime's parser reads it back, and the wait for
// its end.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// One argument quoted so that the C runtime's parser reads it back as it is.
inline std::string quoted(const char* argument) {
  std::string text = "\"";
  int backslashes = 0;
  for (const char* c = argument; *c != '\0'; ++c) {
    if (*c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(static_cast<std::size_t>(*c == '"' ? 2 * backslashes + 1 : backslashes), '\\');
    backslashes = 0;
    text += *c;
  }
  text.append(static_cast<std::size_t>(2 * backslashes), '\\');
  return text + "\"";
}

// argv[first] to argv[argc - 1] as one command line.
inline std::string command_line(int first, int argc, char** argv) {
  std::string command;
  for (int i = first; i < argc; ++i) command += (i > first ? " " : "") + quoted(argv[i]);
  return command;
}

// Waits up to a minute for the process to end, its exit code in status; when
// it does not end, it is ended, the helper says so and false is returned.
inline bool program_ended(HANDLE process, const char* helper, DWORD& status) {
  if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%s: the program did not end\n", helper);
    TerminateProcess(process, 1);
    return false;
  }
  GetExitCodeProcess(process, &status);
  return true;
}
