// extract: the pictures of every archive named, through cmp2bmp's walker and
// decoders, into one folder, as BMP or indexed PNG files.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cmp-pack/commands.h"
#include "cmp-pack/left_temporaries.h"
#include "decoders/extraction_run.h"
#include "format/archive_index.h"
#include "format/layouts.h"
#include "image/output_formats.h"
#include "system/counted.h"
#include "system/fatal.h"
#include "system/find_archives.h"
#include "system/folders.h"
#include "system/help_examples.h"
#include "system/regular_files.h"
#include "system/safe_save.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled by CLI11 during parsing. An empty folder stands for the current one and is shown as a
// dot.
struct ExtractOptions {
  std::string folder;
  bool png = false;
  bool no_clobber = false;
  bool quiet = false;
  std::vector<std::string> archives;
};

// What a run has done so far, and the progress line of the archive at hand.
struct ExtractProgress {
  // False with quiet or when standard error is no terminal; the counts below are kept either way.
  bool shown = false;
  long written = 0;
  long kept = 0;
  long failures = 0;
  long archives = 0;
  std::string archive_path;
  Clock::time_point archive_start;
  Clock::time_point last_drawn;
  ProgressLine line;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Redraws the archive's line in place: entries done of total, pictures, MB/s.
void draw_progress(ExtractProgress& progress, std::FILE* archive, std::int32_t done,
                   std::int32_t total, long pictures) {
  progress.last_drawn = Clock::now();
  // ftell gives -1 when it fails, which the read > 0 test below turns into a rate of 0.0. With
  // 20,000,000 bytes read in 4 seconds the rate is 20000000 / 4 / 1e6, shown as 5.0 MB/s.
  long read = archive != nullptr ? std::ftell(archive) : 0;
  double seconds = seconds_since(progress.archive_start);
  // Before the first entry only the head has been read, in next to no time.
  double rate = done > 0 && seconds > 0 && read > 0 ? read / seconds / 1e6 : 0.0;
  char entries[64], speed[32];
  std::snprintf(entries, sizeof entries, ": %d/%d entries, ", done, total);
  std::snprintf(speed, sizeof speed, ", %.1f MB/s", rate);
  progress.line.draw(progress.archive_path + entries + counted(pictures, "picture") + speed);
}

// Reached through setup.on_entry, with the progress as its context. The first entry draws at once,
// however recent the former archive's last redraw; later ones draw only when more than 100 ms have
// passed, which keeps terminal output from slowing an archive of many small entries.
void on_entry(void* context, ExtractState& state, std::int32_t index, std::int32_t count,
              long pictures) {
  ExtractProgress& progress = *static_cast<ExtractProgress*>(context);
  if (progress.shown &&
      (index == 0 || Clock::now() - progress.last_drawn > std::chrono::milliseconds(100)))
    draw_progress(progress, state.archive_stream, index, count, pictures);
}

// Says a failure of the archive's, the progress line out of its way.
void tell_failure(ExtractProgress& progress, const std::string& text) {
  if (progress.shown) progress.line.finish();
  warn(text);
  ++progress.failures;
}

// Extracts one found archive and waits for its pictures; a failure leaves it
// and the run goes on.
void extract_one(ExtractionRun& run, ExtractState& state, ExtractProgress& progress,
                 const FoundArchive& archive) {
  progress.archive_path = archive.path;
  progress.line.length = 0;
  progress.archive_start = Clock::now();
  ArchiveRead read = run.extract(state, archive);
  // extract tells how the reading went, drain how the saving went. The counts and the failure
  // below are complete only after drain has waited for this archive's pictures.
  ExtractionOutcome saved = run.drain();
  // A write that raised SIGPIPE or SIGXFSZ ends the run by it, its files tidied.
  if (saved.failure.ending_signal != 0) end_by_signal(saved.failure.ending_signal);
  // Added before the failures are looked at, so pictures saved ahead of one still count.
  progress.written += saved.written;
  progress.kept += saved.kept;
  // An archive that could not be opened counts as a failure but not among the summary's archives.
  if (read.result == ArchiveRead::Unopened) {
    tell_failure(progress, archive.path + ": " + read.reason + "; going on with the next archive");
    return;
  }
  ++progress.archives;
  // A save failure is told ahead of a reading failure, and only one of the two: an archive with
  // both adds 1 to failures here.
  if (saved.failure) {
    tell_failure(progress, saved.failure.subject + ": " + saved.failure.failure.why());
  } else if (read.result == ArchiveRead::Unread) {
    tell_failure(progress, archive.path + ": " + read.reason);
  } else if (progress.shown) {
    // The pacing in on_entry can leave the line short of the end, so it is drawn once more with
    // done equal to total: 40/40 for 40 entries.
    std::int32_t count = entry_count({state.header.get(), HeaderBytes});
    draw_progress(progress, nullptr, count, count, read.pictures);
  }
  // Ends the line before the warnings below, which would otherwise run on from it.
  if (progress.shown) progress.line.finish();
  if (saved.failure || read.result == ArchiveRead::Unread || read.result == ArchiveRead::Left) {
    warn(archive.path + ": left unfinished; going on with the next archive");
  } else if (read.result == ArchiveRead::NotAnArchive) {
    warn(archive.path + ": not a CMP archive; passed over");
    ++progress.failures;
  }
}

// Every archive of every argument, in the order given; one state carries the
// palette from each to the next.
void extract_all(ExtractionRun& run, ExtractState& state, ExtractProgress& progress,
                 const std::vector<std::string>& arguments) {
  // Holds the archives gone through so far, failed ones too, across all arguments, so that names
  // shared between two arguments are noticed as well.
  std::vector<FoundArchive> done;
  for (const std::string& argument : arguments) {
    ArchiveSearch search = find_archives(argument);
    if (search.archives.empty()) {
      // The search passes over what is no regular file; one named as it is gets its reason.
      Refusal kind = kind_refusal(search.pattern);
      warn(kind ? search.pattern + ": " + kind.why() : no_match_text(search));
      // An argument that finds nothing is one failure; the loop below then has nothing to do and
      // the next argument follows.
      ++progress.failures;
    }
    for (const FoundArchive& archive : search.archives) {
      // Asked before the extraction, so the warning comes ahead of this archive's pictures.
      std::string shared = shared_names_warning(done, archive);
      if (!shared.empty()) warn(shared);
      extract_one(run, state, progress, archive);
      done.push_back(archive);
    }
  }
}

void print_summary(const ExtractProgress& run, const std::string& shown_folder, double seconds) {
  // Shown only above zero: 3 kept gives " (3 kept)", none gives no words at all. Failures are
  // treated alike.
  std::string kept = run.kept > 0 ? " (" + std::to_string(run.kept) + " kept)" : "";
  std::string failed = run.failures > 0 ? ", " + counted(run.failures, "failure") : std::string();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  warn(counted(run.written, "picture") + " written" + kept + " from " +
       counted(run.archives, "archive") + " into " + shown_folder + " in " + time + " s" + failed);
}

ExitStatus run_extract(const ExtractOptions& options) {
  Clock::time_point start = Clock::now();
  if (Refusal refused = make_folders(options.folder)) {
    warn(options.folder + ": " + refused.why());
    return ExitFailure;
  }
  ExtractProgress progress;
  progress.shown = !options.quiet && standard_error_is_terminal();
  static ExtractState state;
  if (!allocate_buffers(state)) {
    warn(errno_reason(ENOMEM));
    return ExitFailure;
  }
  ExtractionSetup setup;
  setup.folder = folder_with_separator(options.folder);
  // Done before the run starts, while this run has no temporaries of its own in the folder.
  remove_left_temporaries(setup.folder);
  setup.format = &output_format(options.png);
  setup.keep_existing = options.no_clobber;
  setup.refuse_unsafe_names = true;
  setup.on_entry = on_entry;
  // Comes back to on_entry as an untyped pointer; progress is declared before the run and so
  // outlives it.
  setup.context = &progress;
  setup.threaded = say_what_an_interruption_leaves(
      "the pictures already in " + (options.folder.empty() ? std::string(".") : options.folder) +
      " stay; no temporary file is left");
  {
    // The enclosing block destroys the run before free_buffers releases the buffers of the state
    // it worked on.
    ExtractionRun run(setup);
    extract_all(run, state, progress, options.archives);
  }
  free_buffers(state);
  if (!options.quiet)
    print_summary(progress, options.folder.empty() ? "." : options.folder, seconds_since(start));
  // A failure that let the run go on still shows in the exit status: one pattern without a match
  // among ten good archives is enough.
  return progress.failures > 0 ? ExitFailure : ExitSuccess;
}

}  // namespace

Command add_extract_command(CLI::App& app) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* extract = app.add_subcommand(
      "extract", "Save the pictures of every archive named, in the order given, into one folder");
  extract->footer(shell_examples(
      "Patterns take * and ? in their last component, as cmp2bmp's do; \".CMP\" replaces the\n"
      "extension. Names, palettes and BMP bytes are cmp2bmp's; the palette carries over from\n"
      "one archive to the next. Exit status: 0 when all went well, 1 when an archive or a\n"
      "picture failed (the run goes on with the next archive), 2 for bad usage.\n"
      "Example: cmp-pack extract --png -o pictures 'data/CM*'"));
  extract->add_option("-o,--output", options->folder,
                      "The folder the pictures go into (default: the current folder; made "
                      "when missing)");
  extract->add_flag("--png", options->png,
                    "Indexed PNG files (.PNG): the BMP's palette and pixel indices exactly, 8-bit "
                    "with 256 colours or 4-bit with 16");
  extract->add_flag("--no-clobber", options->no_clobber,
                    "Keep pictures that exist already, counting them as kept");
  extract->add_flag("-q,--quiet", options->quiet, "No progress line and no summary");
  extract->add_option("ARCHIVE", options->archives, "An archive, or a pattern of archives")
      ->required();
  // CLI11 holds references into options, which run keeps alive, so the returned Command has to be
  // kept until parsing is over.
  return {extract, [options] { return run_extract(*options); }};
}
