// Files that appear whole or not at all: written under a temporary name in
// their own folder, then renamed over their final name.
#pragma once

#include <string>

#include "common/byte_reader.h"

enum class SaveStatus {
  Saved,
  Kept,          // keep_existing, and a file of that name was there: left as it was
  CreateFailed,  // the temporary file cannot be made
  WriteFailed,   // it cannot be written whole, closed or renamed; it is removed
};

struct SaveResult {
  SaveStatus status;
  std::string reason;  // the system's word for a failure
};

// Saves bytes as path, whose folder part (with its separator, or empty) is
// folder. The temporary name begins with '.' and ends in ".tmp", so no pattern
// of pictures or archives matches it, and holds the process id and a count.
// A file, or a link, already named path is replaced as a whole; with
// keep_existing it is kept instead.
SaveResult save_whole(const std::string& folder, const std::string& path, ByteView bytes,
                      bool keep_existing);

// From now on, SIGINT, SIGTERM and SIGHUP remove the temporary file being
// written, then end the process as the signal would have. Signals the process
// was started ignoring stay ignored.
void remove_temporary_on_signals();

// The temporary name of this process's count-th file in folder.
std::string temporary_path(const std::string& folder, unsigned long process, unsigned long count);
