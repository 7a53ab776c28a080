// Files that appear whole or not at all: written under a temporary name in
// their own folder, then renamed over their final name.
#pragma once

#include <string>

#include "format/byte_reader.h"
#include "system/exit_status.h"
#include "system/refusal.h"

// How a save ended: the file in place, a file of that name kept, or refused
// with the system's word for why: the temporary file cannot be made
// (not_created), or it cannot be written whole, closed or renamed, and is removed.
struct [[nodiscard]] SaveOutcome {
  Refusal refusal;
  bool not_created = false;
  bool kept = false;  // keep_existing, and a file of that name was there: left as it was
  bool disk_full = false;  // refused for want of room on the disk (or of the user's quota)
};

// Saves bytes as path, whose folder part (with its separator, or empty) is
// folder. The temporary name begins with '.' and ends in ".tmp", so no pattern
// of pictures or archives matches it, and holds the process id and a count.
// A file, or a link, already named path is replaced as a whole; with
// keep_existing it is kept instead.
SaveOutcome save_whole(const std::string& folder, const std::string& path, ByteView bytes,
                       bool keep_existing);

// save_whole for what a day's work produces: the temporary file reaches the
// disk before it is renamed, and the rename before this returns, so that a
// power cut leaves the old file or the new one, never an empty one.
Refusal save_durably(const std::string& folder, const std::string& path, ByteView bytes);

// save_whole in its two steps, for files written on several threads and put
// in place in order. The first writes bytes whole to a new temporary file of
// folder (not refused when it is there); the second puts it in place as
// path, or removes it when it cannot.
struct Temporary {
  std::string path;
  int entry = -1;  // in the list of temporary files that a process ending at once removes
  // Windows: the file, still open, renamed through its handle when it is put
  // in place (a rename by name looks both names up again); null elsewhere.
  void* handle = nullptr;
};
SaveOutcome write_temporary(const std::string& folder, ByteView bytes, Temporary& temporary);
SaveOutcome put_in_place(const Temporary& temporary, const std::string& path, bool keep_existing);
// Removes a written temporary file that is not to be put in place.
void discard_temporary(const Temporary& temporary);

// save_durably in its two steps, for files that are all put in place only
// once every one of them is written: the temporary file reaches the disk
// before it is closed, and the move before put_in_place_durably returns.
Refusal write_durable_temporary(const std::string& folder, ByteView bytes, Temporary& temporary);
Refusal put_in_place_durably(const Temporary& temporary, const std::string& folder,
                             const std::string& path);

// What putting a set of files in place keeps of each file a new one replaces,
// until every new one is there: a second name of the old file in its folder
// (a hard link; where the file system has none, the old file moved there),
// so that a failure later can put every old file back. The second name is
// .PROGRAM-PID-N.old. A hard link is one more temporary file, which a signal
// removes with the rest; a moved old file stays for the user, no run removes it.
struct Replaced {
  std::string path;    // the final name
  std::string kept;    // the old file's second name; empty when path named nothing
  bool moved = false;  // kept by a move: path names nothing until the new file is there
  int entry = -1;      // the hard link's, in the list of temporary files
};
// Keeps the file at path (in folder, with its separator) before a new one
// replaces it. replaced must stay where it is until it is restored or
// forgotten: the list of temporary files holds the characters of kept.
Refusal keep_replaced(const std::string& folder, const std::string& path, Replaced& replaced);
// Puts the old file back at path, whatever is there now; with none kept,
// takes what is there away.
Refusal restore_replaced(const Replaced& replaced);
// Every new file is in place: the old file's second name goes.
void forget_replaced(const Replaced& replaced);

// The most temporary files that may exist at once, over all threads: the
// writers' queue, or one per archive of a whole disc repacked at once.
constexpr int TemporariesAtOnce = 2048;

// For a process about to end at once: removes every temporary file it has,
// and no thread of it makes or moves another one from now on.
void abandon_saves();

// From now on, an allocation that finds no memory, on any thread, removes
// every temporary file, writes line (the front end's, with its newline) to
// standard error and ends the process with status: no std::bad_alloc is
// thrown, and nothing is left half-written.
void end_when_memory_runs_out(const char* line, ExitStatus status);

// For threads that save while the run goes on: SIGPIPE and SIGXFSZ are held
// back on them, so that a write of theirs that would raise one fails instead,
// and the run can end by that signal once the temporary files are gone. (No
// such signals on Windows: nothing is held back there.)
void hold_back_write_signals();
// The signal a failed write of this thread raised and that is held back, or 0.
int held_back_write_signal();
// Removes every temporary file and ends the process by the signal.
[[noreturn]] void end_by_signal(int signal_number);

// From now on, SIGINT, SIGTERM and SIGHUP remove the temporary files, then end
// the process as the signal would have; signals the process was started
// ignoring stay ignored. On Windows the console's events (Ctrl+C, Ctrl+Break,
// its closing, logoff and shutdown) do the same and end the process with
// STATUS_CONTROL_C_EXIT. True when the signals are taken by a thread of their
// own, so that files may be saved on several threads; otherwise saves must
// all come from the thread that called this.
bool remove_temporary_on_signals();

// The line (with its newline) those signals and events write on standard
// error once the temporary files are gone, before the process ends: that the
// run was interrupted, and what it leaves. Set before remove_temporary_on_signals;
// with none set (cmp2bmp), nothing is written.
void say_when_interrupted(const std::string& line);

// The temporary name of this process's count-th file in folder.
std::string temporary_path(const std::string& folder, unsigned long process, unsigned long count);
