// Whole-file saves on Windows: a new file, written and closed, then moved
// over the final name.
#include <windows.h>

#include <algorithm>

#include "common/safe_save.h"

namespace {

// Raised before each save, so that two saves of one process never share a temporary name.
unsigned long saves_made = 0;

// Reads the error code first, before another system call can replace it. Without a system text the
// result is the bare number, such as "error 5".
std::string last_error_reason() {
  DWORD error = GetLastError();
  char text[512] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  // System messages end in a full stop and a line break, which would spoil a message built around
  // the reason.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  if (length == 0) return "error " + std::to_string(error);
  return std::string(text, length);
}

bool write_all(HANDLE file, ByteView bytes) {
  std::int64_t done = 0;
  while (done < bytes.size) {
    // WriteFile takes a 32-bit length, so large files go out in steps of at most 1 GiB: 2.5 GiB
    // takes at least three writes.
    DWORD step = static_cast<DWORD>(std::min<std::int64_t>(bytes.size - done, 1 << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data + done, step, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

SaveResult save_whole(const std::string& folder, const std::string& path, ByteView bytes,
                      bool keep_existing) {
  std::string temporary = temporary_path(folder, GetCurrentProcessId(), ++saves_made);
  // CREATE_NEW fails when the name is taken, so an existing file is never overwritten, and the
  // return below leaves it undeleted.
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {SaveStatus::CreateFailed, last_error_reason()};
  bool written = write_all(file, bytes);
  // Taken before CloseHandle, which may change the last error.
  std::string reason = written ? "" : last_error_reason();
  // A failed close counts as a failed write, but does not replace an earlier reason.
  if (!CloseHandle(file) && written) {
    written = false;
    reason = last_error_reason();
  }
  bool kept = false;
  if (written) {
    // Without the replace flag the move itself fails on an existing file, so no separate look
    // beforehand is needed.
    DWORD flags = keep_existing ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (!MoveFileExA(temporary.c_str(), path.c_str(), flags)) {
      DWORD error = GetLastError();
      kept = keep_existing && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
      if (!kept) {
        SetLastError(error);
        written = false;
        reason = last_error_reason();
      }
    }
  }
  // After a successful move the temporary name is gone; in the other cases the file is still
  // there.
  if (!written || kept) DeleteFileA(temporary.c_str());
  if (!written) return {SaveStatus::WriteFailed, reason};
  return {kept ? SaveStatus::Kept : SaveStatus::Saved, ""};
}

void remove_temporary_on_signals() {}
