// The extraction both tools run: every picture of the archives found, saved
// whole beside each other on the writer threads and put in place in order,
// with the lines of the run (cmp2bmp's path and countdown lines) in their
// place among them. Decoding goes on while earlier pictures are written, yet
// what reaches the output and the disk, and where a failure ends the run, is
// what one thread doing each in turn gives. The run prints nothing itself:
// its lines go through the LineOutput the tool hands it, its failures are
// its outcome, and the tool says them and chooses the exit status.
#pragma once

#include <cstdint>
#include <string>

#include "format/extract_state.h"
#include "image/picture_format.h"
#include "system/find_archives.h"
#include "system/ordered_pool.h"

// Where the run's lines go, one at a time and in order.
class LineOutput {
 public:
  virtual ~LineOutput() = default;
  // Writes text, reaching the reader at once with flush_now. Returns 0, or
  // the error number of the call that failed (EPIPE: the reader has gone).
  virtual int write(const std::string& text, bool flush_now) = 0;
};

struct ExtractionSetup {
  std::string folder;  // where the pictures go: with its closing separator, or empty
  const PictureFormat* format = nullptr;  // the pictures' files: must be set
  bool keep_existing = false;       // a file of the picture's name is kept, counted as kept
  bool refuse_unsafe_names = false;  // names the system would take as devices fail as saves
  LineOutput* lines = nullptr;      // the countdown's lines go here; null: no such lines
  // Sent on the walker's thread before each entry is loaded, with the
  // archive's pictures queued so far (cmp-pack's progress).
  void (*on_entry)(void* context, ExtractState& state, std::int32_t index, std::int32_t count,
                   long pictures) = nullptr;
  void* context = nullptr;
  bool threaded = true;  // false: each picture saved at once, on the walker's thread
  unsigned writers = 0;  // 0: as many as serve
};

// What extract made of one archive, apart from its pictures' saves.
struct ArchiveRead {
  enum Result { Read, NotAnArchive, Unopened, Unread, Left } result = Read;
  std::string reason;  // the system's word for why, of Unopened and Unread
  long pictures = 0;   // queued to be saved
};

// What the saves and lines queued since the last drain came to.
struct ExtractionOutcome {
  long written = 0, kept = 0;
  PoolStep failure;  // the first, in order; the pictures after it were dropped
};

class ExtractionRun {
 public:
  explicit ExtractionRun(const ExtractionSetup& setup);
  ExtractionRun(const ExtractionRun&) = delete;
  ExtractionRun& operator=(const ExtractionRun&) = delete;
  ~ExtractionRun();

  // Queues a line for the LineOutput; false once the run has stopped.
  bool print(const std::string& text, bool flush_now);
  // Opens, walks and closes the archive, queuing its pictures (and its
  // countdown lines); a failure of a save stops the walk at the next entry.
  ArchiveRead extract(ExtractState& state, const FoundArchive& archive);
  // True once a save or a line failed since the last drain.
  bool stopped();
  // Waits until everything queued is done.
  ExtractionOutcome drain();

  struct Shared;
  bool queue_job(std::unique_ptr<PoolJob> job);  // for the walker's hooks

 private:
  ExtractionSetup setup_;
  std::unique_ptr<Shared> shared_;
  std::unique_ptr<OrderedPool> pool_;
};

// The bytes held by the pictures and lines queued at once: the run's memory
// beyond its buffers.
constexpr std::int64_t BmpBytesInFlight = std::int64_t{2} << 20;
constexpr std::int64_t EncodedBytesInFlight = std::int64_t{2} << 20;
