// For the Wine tests: starts a program on this console, waits until a file
// matching a pattern appears (the program is then at work), sends it a
// console event, and prints the status the program ended with.
// Usage: console_event c|break PATTERN PROGRAM [ARGUMENT...]
// Status 0 when the program ended (its status printed), 3 when the event
// cannot be sent here, 2 for any other failure. The program's standard error
// is this one's; its standard output and input are the console's.
//   c      Ctrl+C, to every process of the console; this one ignores it
//   break  Ctrl+Break, to the program alone, started in a process group of its own
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "started_program.h"

namespace {

// handle, as a handle a started process inherits.
HANDLE inherited(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  return copy;
}

bool file_appears(const char* pattern, HANDLE process) {
  for (int waited = 0; waited < 60000; ++waited) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      return true;
    }
    if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) return false;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool control_c = argc >= 4 && std::strcmp(argv[1], "c") == 0;
  if (argc < 4 || (!control_c && std::strcmp(argv[1], "break") != 0)) {
    std::fputs("usage: console_event c|break PATTERN PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  // A console of its own, which the program shares: Wine's console for a
  // program started from a Unix shell sends no events.
  HANDLE error_output = inherited(GetStdHandle(STD_ERROR_HANDLE));
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "console_event: no console (error %lu)\n", GetLastError());
    return 2;
  }
  std::string command = command_line(3, argc, argv);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inherited(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = inherited(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = error_output;
  PROCESS_INFORMATION started;
  DWORD flags = control_c ? 0 : CREATE_NEW_PROCESS_GROUP;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup, &started)) {
    std::fprintf(stderr, "console_event: %s cannot be started (error %lu)\n", argv[3],
                 GetLastError());
    return 2;
  }
  if (!file_appears(argv[2], started.hProcess)) {
    std::fprintf(stderr, "console_event: no file matched %s while the program ran\n", argv[2]);
    TerminateProcess(started.hProcess, 1);
    return 2;
  }
  if (control_c) SetConsoleCtrlHandler(nullptr, TRUE);  // this process lets it pass
  DWORD event = control_c ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
  if (!GenerateConsoleCtrlEvent(event, control_c ? 0 : started.dwProcessId)) {
    // Wine 8 sends Ctrl+C only.
    std::fprintf(stderr, "console_event: the event cannot be sent (error %lu)\n", GetLastError());
    TerminateProcess(started.hProcess, 1);
    return 3;
  }
  DWORD status = 0;
  if (!program_ended(started.hProcess, "console_event", status)) return 2;
  std::printf("status %08lX\n", status);
  return 0;
}
