// The platform layer for 32-bit Windows: the common file-open dialog, the
// folder search and the module path, through the wide calls.
#include <windows.h>
// After windows.h, which it builds on.
#include <commdlg.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

#include "system/native_text.h"
#include "system/platform.h"

// Wildcards in the arguments reach the folder search as typed: the C
// runtime does not expand them.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The file-type label and its pattern, each closed by a NUL, and one more NUL
// after the pair: in UTF-16, the label shows on every code page.
const wchar_t DialogFilter[] =
    L"\uFF3A\uFF21\uFF2D\uFF2F\uFF14\u306E\u753B\u50CF\u30D5\u30A1\u30A4\u30EB"
    L"\0CM*.CMP\0";  // ＺＡＭＯ４の画像ファイル

// Paths are UTF-8 inside the tool, where no byte of a character is '\\'.
const PathSyntax WindowsPaths = {"\\/:", utf8_character_length, true};

}  // namespace

const PathSyntax& native_path_syntax() {
  return WindowsPaths;
}

bool choose_archive(std::string& path) {
  wchar_t chosen[256] = L"";
  OPENFILENAMEW dialog;
  ZeroMemory(&dialog, sizeof dialog);
  dialog.lStructSize = 76;  // the original record's size, without the later members
  dialog.hwndOwner = nullptr;
  dialog.lpstrFilter = DialogFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = chosen;
  dialog.nMaxFile = sizeof chosen / sizeof chosen[0];
  dialog.lpstrFileTitle = nullptr;
  dialog.lpstrInitialDir = nullptr;
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameW(&dialog) == 0) return false;
  path = utf8_text(chosen);
  return true;
}

std::string executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) return utf8_text(path.substr(0, length));
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

Refusal find_files(const std::string& pattern, std::vector<FoundFile>& found) {
  found.clear();
  WIN32_FIND_DATAW match;
  HANDLE search = FindFirstFileW(wide_text(pattern).c_str(), &match);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND) return Refusal::because("No such file or directory");
    return {};
  }
  do {
    found.push_back(
        {utf8_text(match.cFileName), (match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &match) != 0);
  FindClose(search);
  return {};
}

std::FILE* open_archive(const std::string& path) {
  return open_file(path, "rb");
}

void share_allocator_between_threads() {}

void hold_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (_get_osfhandle(descriptor) != -1) continue;
    int null = _open("NUL", descriptor == 0 ? _O_WRONLY : _O_RDONLY);
    if (null >= 0 && null != descriptor) {
      _dup2(null, descriptor);
      _close(null);
    }
  }
}

// A pipe whose reader has gone fails with ERROR_NO_DATA (Wine:
// ERROR_PIPE_NOT_CONNECTED; or ERROR_BROKEN_PIPE), which the C runtime
// reports as EINVAL.
int write_standard_output(const std::string& text, bool flush_now) {
  errno = 0;
  SetLastError(0);
  _doserrno = 0;
  bool whole = write_text(stdout, text) == text.size();
  if (whole && flush_now) whole = std::fflush(stdout) == 0;
  if (whole) return 0;
  for (unsigned long system_error : {static_cast<unsigned long>(GetLastError()), _doserrno}) {
    if (system_error == ERROR_NO_DATA || system_error == ERROR_PIPE_NOT_CONNECTED ||
        system_error == ERROR_BROKEN_PIPE)
      return EPIPE;
  }
  return errno != 0 ? errno : EIO;
}

void print_out_of_memory_text() {
  // "メモリが足りません。" in Shift-JIS.
  write_code_page_text(
      stdout, "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\n",
      932);
}

unsigned usable_cores() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  unsigned cores = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    cores = system.dwNumberOfProcessors;
  }
  for (; process_mask != 0; process_mask &= process_mask - 1) ++cores;
  return cores > 0 ? cores : 1;
}

bool process_is_running(unsigned long process) {
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
  if (handle == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool running = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
  CloseHandle(handle);
  return running;
}
