// Whole-file saves on Windows: a new file, written and closed, then moved
// over the final name. Ctrl+C, Ctrl+Break and the console's closing remove
// the temporary files before they end the process.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/fatal.h"
#include "system/native_text.h"
#include "system/safe_save.h"
#include "system/temporary_files.h"

namespace {

std::atomic<unsigned long> saves_made{0};

std::string last_error_reason() {
  DWORD error = GetLastError();
  wchar_t text[512] = L"";
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text / sizeof text[0], nullptr);
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.'))
    --length;
  if (length == 0) return "error " + std::to_string(error);
  return utf8_text(std::wstring(text, length));
}

// A moment's hold on the destination (a virus scanner, an indexer, another
// run putting the same name in place) refuses a move with a sharing
// violation or access denied: the move is tried again after short pauses,
// growing, for about 2 s, then fails with the reason. A folder or a
// read-only file of that name refuses for good, at once.
template <typename Move>
bool retried(const Move& move, const std::string& to) {
  DWORD waited = 0;
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 250)) {
    if (move()) return true;
    DWORD error = GetLastError();
    DWORD there = GetFileAttributesW(wide_text(to).c_str());
    bool lasting = there != INVALID_FILE_ATTRIBUTES &&
                   (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || lasting ||
        waited >= 2000) {
      SetLastError(error);
      return false;
    }
    Sleep(pause);
    waited += pause;
  }
}

bool move_file(const std::string& from, const std::string& to, DWORD flags) {
  std::wstring wide_from = wide_text(from), wide_to = wide_text(to);
  return retried([&] { return MoveFileExW(wide_from.c_str(), wide_to.c_str(), flags) != 0; }, to);
}

// The system's own name of a path: "\??\" before the full path, "\??\UNC\"
// for a share's; empty when it cannot be told.
std::wstring system_name(const std::string& path) {
  std::wstring given = wide_text(path);
  if (given.empty()) return L"";
  DWORD full_length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (full_length == 0) return L"";
  std::wstring full(full_length, L'\0');
  full_length = GetFullPathNameW(given.c_str(), full_length, &full[0], nullptr);
  full.resize(full_length);
  if (full.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + full.substr(4);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Renames the open file (opened with DELETE access) to path.
bool rename_open_file(HANDLE file, const std::string& path, bool replace) {
  std::wstring name = system_name(path);
  if (name.empty()) return false;
  std::vector<unsigned char> record(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  info->ReplaceIfExists = replace;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(WCHAR));
  return retried(
      [&] {
        return SetFileInformationByHandle(file, FileRenameInfo, info,
                                          static_cast<DWORD>(record.size())) != 0;
      },
      path);
}

bool write_all(HANDLE file, ByteView bytes) {
  std::int64_t done = 0;
  while (done < bytes.size) {
    DWORD step = static_cast<DWORD>(std::min<std::int64_t>(bytes.size - done, 1 << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data + done, step, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

// Writes the temporary file; with to_disk, it reaches the disk before it is closed.
SaveOutcome write_temporary_file(const std::string& folder, ByteView bytes, bool to_disk,
                                 Temporary& temporary) {
  temporary.path = temporary_path(folder, GetCurrentProcessId(), ++saves_made);
  const char* name = temporary.path.c_str();
  temporary.entry = note_temporary(name);
  // Shared for deletion, so that a process ending at once can remove a file
  // another thread is still writing: it goes when the handle closes.
  HANDLE file = CreateFileW(wide_text(name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string reason = file == INVALID_HANDLE_VALUE ? last_error_reason() : "";
  temporary_made(temporary.entry);
  if (file == INVALID_HANDLE_VALUE) {
    forget_temporary(temporary.entry);
    return {Refusal::because(reason), true};
  }
  bool written = write_all(file, bytes) && (!to_disk || FlushFileBuffers(file));
  DWORD error = written ? 0 : GetLastError();
  if (!written) reason = last_error_reason();
  if (written && !to_disk) {
    temporary.handle = file;  // closed once it is put in place
    return {};
  }
  if (!CloseHandle(file) && written) {
    written = false;
    reason = last_error_reason();
  }
  if (written) return {};
  DeleteFileW(wide_text(name).c_str());
  forget_temporary(temporary.entry);
  SaveOutcome failed{Refusal::because(reason)};
  failed.disk_full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
  return failed;
}

}  // namespace

SaveOutcome write_temporary(const std::string& folder, ByteView bytes, Temporary& temporary) {
  return write_temporary_file(folder, bytes, false, temporary);
}

Refusal write_durable_temporary(const std::string& folder, ByteView bytes, Temporary& temporary) {
  return write_temporary_file(folder, bytes, true, temporary).refusal;
}

// The move itself is written through to the disk before it returns.
Refusal put_in_place_durably(const Temporary& temporary, const std::string&,
                             const std::string& path) {
  Refusal saved;
  if (!move_file(temporary.path, path,
                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    saved = Refusal::because(last_error_reason());
    DeleteFileW(wide_text(temporary.path).c_str());
  }
  forget_temporary(temporary.entry);
  return saved;
}

Refusal save_durably(const std::string& folder, const std::string& path, ByteView bytes) {
  Temporary temporary;
  if (Refusal refused = write_durable_temporary(folder, bytes, temporary)) return refused;
  return put_in_place_durably(temporary, folder, path);
}

// The temporary file moved to path: through its handle, still open, or by name.
bool move_temporary(const Temporary& temporary, const std::string& path, bool keep_existing) {
  if (temporary.handle == nullptr)
    return move_file(temporary.path, path, keep_existing ? 0 : MOVEFILE_REPLACE_EXISTING);
  HANDLE file = static_cast<HANDLE>(temporary.handle);
  bool moved = rename_open_file(file, path, !keep_existing);
  DWORD error = GetLastError();
  if (!moved) DeleteFileW(wide_text(temporary.path).c_str());  // it goes as the handle closes
  if (!CloseHandle(file) && moved) return false;
  SetLastError(error);
  return moved;
}

SaveOutcome put_in_place(const Temporary& temporary, const std::string& path, bool keep_existing) {
  bool kept = false, placed = true;
  std::string reason;
  if (!move_temporary(temporary, path, keep_existing)) {
    DWORD error = GetLastError();
    kept = keep_existing && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
    if (!kept) {
      SetLastError(error);
      placed = false;
      reason = last_error_reason();
    }
    DeleteFileW(wide_text(temporary.path).c_str());
  }
  forget_temporary(temporary.entry);
  if (!placed) return {Refusal::because(reason)};
  return {Refusal(), false, kept};
}

Refusal keep_replaced(const std::string& folder, const std::string& path, Replaced& replaced) {
  replaced = {path, "", false};
  if (GetFileAttributesW(wide_text(path).c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  replaced.kept = temporary_path(folder, GetCurrentProcessId(), ++saves_made);
  replaced.kept.replace(replaced.kept.size() - 4, 4, ".old");
  const char* kept = replaced.kept.c_str();
  replaced.entry = note_temporary(kept);
  bool linked = CreateHardLinkW(wide_text(kept).c_str(), wide_text(path).c_str(), nullptr) != 0;
  temporary_made(replaced.entry);
  if (linked) return {};
  forget_temporary(replaced.entry);
  replaced.entry = -1;
  if (!move_file(path, kept, MOVEFILE_WRITE_THROUGH)) {
    replaced.kept.clear();
    return Refusal::because(last_error_reason());
  }
  replaced.moved = true;
  return {};
}

Refusal restore_replaced(const Replaced& replaced) {
  bool restored = replaced.kept.empty()
                      ? DeleteFileW(wide_text(replaced.path).c_str()) ||
                            GetLastError() == ERROR_FILE_NOT_FOUND
                      : move_file(replaced.kept, replaced.path,
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!restored) return Refusal::because(last_error_reason());
  if (!replaced.kept.empty()) DeleteFileW(wide_text(replaced.kept).c_str());
  forget_temporary(replaced.entry);
  return {};
}

void forget_replaced(const Replaced& replaced) {
  if (!replaced.kept.empty()) DeleteFileW(wide_text(replaced.kept).c_str());
  forget_temporary(replaced.entry);
}

void discard_temporary(const Temporary& temporary) {
  DeleteFileW(wide_text(temporary.path).c_str());
  if (temporary.handle != nullptr) CloseHandle(static_cast<HANDLE>(temporary.handle));
  forget_temporary(temporary.entry);
}

void hold_back_write_signals() {}

int held_back_write_signal() {
  return 0;
}

void end_by_signal(int signal_number) {
  abandon_saves();
  write_coverage_counts();
  std::_Exit(128 + signal_number);
}

namespace {

// Runs on a thread of its own that the system starts for the event. Every
// event below ends a console program by default, with this status; the
// handler ends it the same way once the temporary files are gone. The
// process is terminated rather than exited: no runtime clean-up runs that
// could wait on a lock a stopped thread holds, as a signal ends a POSIX run.
BOOL WINAPI end_on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      abandon_saves();
      // Through the C runtime, which ends the line as the rest of standard error.
      _write(2, interrupted_line(), static_cast<unsigned>(std::strlen(interrupted_line())));
      TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Ctrl+C stays ignored where the process was started ignoring it (a new
// process group): registering a handler does not change that. Saves may come
// from any thread.
bool remove_temporary_on_signals() {
  SetConsoleCtrlHandler(end_on_console_event, TRUE);
  return true;
}
