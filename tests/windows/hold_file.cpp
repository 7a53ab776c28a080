// For the Wine tests: holds a file open, as a virus scanner or an indexer
// does for a moment, while a program runs beside it; lets it go after a
// while, waits for the program, and prints the status it ended with.
// Usage: hold_file MILLISECONDS FILE PROGRAM [ARGUMENT...]
// The file is opened for reading and shared for reading and writing, not for
// deletion: neither replaced nor renamed while it is held. Status 0 when the
// program ended (its status printed), 2 for any failure here.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "started_program.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: hold_file MILLISECONDS FILE PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  DWORD hold = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  HANDLE held = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: %s cannot be opened (error %lu)\n", argv[2], GetLastError());
    return 2;
  }
  std::string command = command_line(3, argc, argv);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    std::fprintf(stderr, "hold_file: %s cannot be started (error %lu)\n", argv[3], GetLastError());
    return 2;
  }
  // Let go early when the program ends first (it gave up while the file was held).
  WaitForSingleObject(started.hProcess, hold);
  CloseHandle(held);
  DWORD status = 0;
  if (!program_ended(started.hProcess, "hold_file", status)) return 2;
  std::fflush(stdout);
  std::printf("status %lu\n", status);
  return 0;
}
