#include "decoders/extraction_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "decoders/extract_archive.h"
#include "decoders/run_hooks.h"
#include "format/archive_index.h"
#include "image/write_bmp.h"
#include "system/fatal.h"
#include "system/platform.h"
#include "system/regular_files.h"
#include "system/safe_save.h"

namespace {

// Writers need little stack; a small one also leaves a run short of memory its room.
constexpr std::size_t WriterStackBytes = 128 * 1024;
// Beyond this many, writers in one folder wait on each other more than they write.
constexpr unsigned FileWriters = 2;
// Writers that also encode are bound by the processor instead.
constexpr unsigned MostEncoders = 8;
// Pictures queued at once, each of which may hold a temporary file.
constexpr std::size_t JobsInFlight = 256;
static_assert(JobsInFlight < TemporariesAtOnce, "each queued picture may hold a temporary file");

}  // namespace

// What the run's jobs share: the setup, read by all, and the counts, the
// consumer's alone until a drain hands them to the owner.
struct ExtractionRun::Shared {
  const ExtractionSetup* setup = nullptr;
  long written = 0, kept = 0;
  ExtractionRun* run = nullptr;
  ArchiveRead* archive = nullptr;  // the walker's: the archive being extracted
};

namespace {

using Shared = ExtractionRun::Shared;

PoolStep failed_step(const std::string& subject, const std::string& reason, const char* message) {
  PoolStep step;
  step.failure = Refusal::because(reason);
  step.subject = subject;
  step.message = message;
  return step;
}

// A line of the run, written when its turn comes.
class LineJob : public PoolJob {
 public:
  LineJob(LineOutput& output, std::string text, bool flush_now)
      : output_(output), text_(std::move(text)), flush_now_(flush_now) {
    bytes = static_cast<std::int64_t>(text_.size());
  }
  bool has_work() const override { return false; }

  // A reader gone ends the run here, by SIGPIPE where that is held back and
  // not ignored; any other failure is the output's to tell, and the run goes on.
  PoolStep finish(OrderedPool&) override {
    int error = output_.write(text_, flush_now_);
    if (error != EPIPE) return {};
    PoolStep step = failed_step("standard output", errno_reason(EPIPE), nullptr);
    step.ending_signal = held_back_write_signal();
    return step;
  }

 private:
  LineOutput& output_;
  std::string text_;
  bool flush_now_;
};

// A picture: its file made and written under a temporary name by a worker,
// put in place by the consumer.
class PictureJob : public PoolJob {
 public:
  PictureJob(Shared& shared, std::string path) : shared_(shared), path_(std::move(path)) {}

  // The picture's file, or for a later encode a copy of its size, palette and rows.
  void take(const ExtractState& state, std::int32_t colours) {
    colours_ = colours;
    const PictureFormat& format = *shared_.setup->format;
    if (!format.made_by_writers) {
      format.encode(state, colours, file_);
      bytes = static_cast<std::int64_t>(file_.size());
      return;
    }
    BmpRows rows = bmp_rows(state, colours);
    std::size_t row_bytes = std::size_t{rows.row_bytes} * rows.height;
    picture_.pixels.reset(new std::uint8_t[PixelHeadroom + row_bytes] + PixelHeadroom);
    std::memcpy(picture_.pixels.get(), state.pixels.get(), row_bytes);
    picture_.width = state.width;
    picture_.height = state.height;
    picture_.palette = state.palette;
    bytes = 2 * static_cast<std::int64_t>(row_bytes) + 2048;  // the copy and the file made of it
  }

  void work() override {
    ending_signal_ = 0;
    const PictureFormat& format = *shared_.setup->format;
    if (format.made_by_writers) format.encode(picture_, colours_, file_);
    written_ = write_temporary(shared_.setup->folder, view_of(file_), temporary_);
    if (written_.refusal && !written_.not_created) ending_signal_ = held_back_write_signal();
  }

  PoolStep finish(OrderedPool& pool) override {
    // A disk that filled while later pictures were written beside this one:
    // written again alone, as a run writing one at a time would have.
    if (written_.refusal && written_.disk_full && ending_signal_ == 0 && pool.threaded()) {
      pool.work_alone();
      work();
    }
    if (ending_signal_ != 0) {
      PoolStep step = failed_step(path_, written_.refusal.why(), nullptr);
      step.ending_signal = ending_signal_;
      return step;
    }
    SaveOutcome saved = written_;
    if (!saved.refusal) saved = put_in_place(temporary_, path_, shared_.setup->keep_existing);
    if (const char* message = save_failure_message(saved))
      return failed_step(path_, saved.refusal.why(), message);
    ++(saved.kept ? shared_.kept : shared_.written);
    return {};
  }

  void drop(bool worked) override {
    if (worked && !written_.refusal) discard_temporary(temporary_);
  }

 private:
  Shared& shared_;
  std::string path_;
  std::int32_t colours_ = 0;
  ExtractState picture_;  // the copy, for a file made on the worker
  Bytes file_;
  Temporary temporary_;
  SaveOutcome written_;
  int ending_signal_ = 0;  // raised by the failed write and held back: the run ends by it
};

// A picture that fails at its turn, for a name refused before any writing.
class RefusedJob : public PoolJob {
 public:
  RefusedJob(std::string path, std::string why) : path_(std::move(path)), why_(std::move(why)) {}
  bool has_work() const override { return false; }
  PoolStep finish(OrderedPool&) override {
    return failed_step(path_, why_, "file write error.[%s]\n");
  }

 private:
  std::string path_, why_;
};

Shared& shared_of(const ExtractState& state) {
  return *static_cast<Shared*>(state.hooks->context);
}

void queue_picture(ExtractState& state, const std::string& name, std::int32_t colours) {
  Shared& shared = shared_of(state);
  if (state.archive_abandoned) return;  // the run stopped while the entry was being loaded
  std::string path = shared.setup->folder + name + shared.setup->format->extension;
  std::unique_ptr<PoolJob> job;
  Refusal unsafe = shared.setup->refuse_unsafe_names ? output_refusal(path) : Refusal();
  if (unsafe) {
    job = std::make_unique<RefusedJob>(path, unsafe.why());
  } else {
    auto picture = std::make_unique<PictureJob>(shared, path);
    picture->take(state, colours);
    job = std::move(picture);
  }
  ++shared.archive->pictures;
  if (!shared.run->queue_job(std::move(job))) state.archive_abandoned = true;
}

void on_entry(ExtractState& state, std::int32_t index, std::int32_t count) {
  Shared& shared = shared_of(state);
  if (shared.run->stopped()) {
    state.archive_abandoned = true;
    return;
  }
  const ExtractionSetup& setup = *shared.setup;
  if (setup.lines != nullptr) {
    char line[16];
    std::snprintf(line, sizeof line, "%3d\r", count - index - 1);
    if (!shared.run->print(line, true)) state.archive_abandoned = true;
  }
  if (setup.on_entry != nullptr)
    setup.on_entry(setup.context, state, index, count, shared.archive->pictures);
}

void on_completed(ExtractState& state) {
  Shared& shared = shared_of(state);
  if (shared.setup->lines != nullptr) shared.run->print("\ncompleted!\n", false);
}

void on_read_failure(ExtractState& state, const char*, const std::string&,
                     const std::string& reason) {
  ArchiveRead& read = *shared_of(state).archive;
  read.result = ArchiveRead::Unread;
  read.reason = reason;
}

unsigned writer_count(const ExtractionSetup& setup) {
  if (setup.writers != 0) return setup.writers;
  unsigned cores = usable_cores();
  if (setup.format->made_by_writers) return std::clamp(cores - 1, 1u, MostEncoders);
  return cores < 3 ? 1 : FileWriters;
}

PoolSetup pool_setup(const ExtractionSetup& setup) {
  PoolSetup pool;
  pool.workers = writer_count(setup);
  pool.bytes_in_flight = setup.format->made_by_writers ? EncodedBytesInFlight : BmpBytesInFlight;
  pool.jobs_in_flight = JobsInFlight;
  pool.threaded = setup.threaded;
  pool.stack_bytes = WriterStackBytes;
  return pool;
}

}  // namespace

ExtractionRun::ExtractionRun(const ExtractionSetup& setup)
    : setup_(setup), shared_(std::make_unique<Shared>()) {
  shared_->setup = &setup_;
  shared_->run = this;
  pool_ = std::make_unique<OrderedPool>(pool_setup(setup_));
  // On this thread alone, a write that would raise SIGPIPE or SIGXFSZ fails
  // instead, as on the pool's threads: the run ends by it once tidied.
  if (!pool_->threaded()) hold_back_write_signals();
}

ExtractionRun::~ExtractionRun() = default;

bool ExtractionRun::queue_job(std::unique_ptr<PoolJob> job) {
  return pool_->queue(std::move(job));
}

bool ExtractionRun::print(const std::string& text, bool flush_now) {
  if (setup_.lines == nullptr) return !pool_->stopped();
  return pool_->queue(std::make_unique<LineJob>(*setup_.lines, text, flush_now));
}

bool ExtractionRun::stopped() {
  return pool_->stopped();
}

ArchiveRead ExtractionRun::extract(ExtractState& state, const FoundArchive& archive) {
  ArchiveRead read;
  if (archive.unnamed) {  // no picture of it could be named: refused as one that cannot be opened
    read.result = ArchiveRead::Unopened;
    read.reason = archive.unnamed.why();
    return read;
  }
  state.archive_stream = open_archive(archive.path);
  if (state.archive_stream == nullptr) {
    read.result = ArchiveRead::Unopened;
    read.reason = errno_reason(errno);
    return read;
  }
  RunHooks hooks{queue_picture, on_entry, on_completed, on_read_failure, shared_.get()};
  state.hooks = &hooks;
  state.archive_path = archive.path;
  shared_->archive = &read;
  extract_archive(state, archive.name_part);
  std::fclose(state.archive_stream);
  state.archive_stream = nullptr;
  state.hooks = nullptr;
  shared_->archive = nullptr;
  if (read.result != ArchiveRead::Read) return read;
  if (state.archive_abandoned) {
    read.result = ArchiveRead::Left;
  } else if (!starts_with({state.header.get(), HeaderBytes}, ArchiveLayout::Magic)) {
    read.result = ArchiveRead::NotAnArchive;
  }
  return read;
}

ExtractionOutcome ExtractionRun::drain() {
  ExtractionOutcome outcome;
  outcome.failure = pool_->drain();
  outcome.written = shared_->written;
  outcome.kept = shared_->kept;
  shared_->written = shared_->kept = 0;
  return outcome;
}
