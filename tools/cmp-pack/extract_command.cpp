// extract: the pictures of every archive named, through cmp2bmp's walker and
// decoders, into one folder, as BMP or indexed PNG files.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "decoders/extract_archive.h"
#include "image/encode_png.h"
#include "image/write_bmp.h"
#include "system/counted.h"
#include "cmp-pack/commands.h"
#include "decoders/extract_archive.h"
#include "format/archive_index.h"
#include "format/layouts.h"
#include "image/encode_png.h"
#include "image/picture_writer.h"
#include "image/write_bmp.h"
#include "system/fatal.h"
#include "system/find_archives.h"
#include "system/folders.h"
#include "system/regular_files.h"
#include "system/safe_save.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ExtractOptions {
  std::string folder;
  bool png = false;
  bool no_clobber = false;
  bool quiet = false;
  std::vector<std::string> archives;
};

// What a run has done so far, and the progress line of the archive at hand.
struct ExtractRun {
  std::string folder;  // with its closing separator, or empty for the current folder
  bool png = false;
  bool keep_existing = false;
  bool progress = false;
  long written = 0;
  long kept = 0;
  long failures = 0;
  long archives = 0;
  long archive_pictures = 0;
  Clock::time_point archive_start;
  Clock::time_point last_drawn;
  ProgressLine line;
};

ExtractRun& run_of(const ExtractState& state) {
  return *static_cast<ExtractRun*>(state.hooks->context);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Redraws the archive's line in place: entries done of total, pictures, MB/s.
void draw_progress(ExtractState& state, std::int32_t done, std::int32_t total) {
  ExtractRun& run = run_of(state);
  run.last_drawn = Clock::now();
  long read = std::ftell(state.archive_stream);
  double seconds = seconds_since(run.archive_start);
  // Before the first entry only the head has been read, in next to no time.
  double rate = done > 0 && seconds > 0 && read > 0 ? read / seconds / 1e6 : 0.0;
  char entries[64], speed[32];
  std::snprintf(entries, sizeof entries, ": %d/%d entries, ", done, total);
  std::snprintf(speed, sizeof speed, ", %.1f MB/s", rate);
  run.line.draw(state.archive_path + entries + counted(run.archive_pictures, "picture") + speed);
}

// What the writers made of the archive's pictures so far, once they are done
// with them; a picture that failed leaves the archive.
void take_saves(ExtractState& state) {
  ExtractRun& run = run_of(state);
  WriterOutcome outcome = drain_picture_writer();
  run.written += outcome.written;
  run.kept += outcome.kept;
  if (outcome.failure)
    report_failure(state, "file write error.[%s]\n", outcome.failed_path, outcome.failure.why());
}

void on_entry(ExtractState& state, std::int32_t index, std::int32_t count) {
  ExtractRun& run = run_of(state);
  if (picture_writer_failed()) take_saves(state);
  if (run.progress &&
      (index == 0 || Clock::now() - run.last_drawn > std::chrono::milliseconds(100)))
    draw_progress(state, index, count);
}

void on_completed(ExtractState& state) {
  take_saves(state);
  if (!run_of(state).progress) return;
  ByteView head{state.header.get(), HeaderBytes};
  std::int32_t count = entry_count(head);
  draw_progress(state, count, count);
}

// Queued to the writers: a PNG file is made there, a BMP file here.
void on_picture(ExtractState& state, const std::string& name, std::int32_t colours) {
  ExtractRun& run = run_of(state);
  if (state.archive_abandoned) return;  // a failure was taken while its entry was being loaded
  std::string path = run.folder + name + (run.png ? ".PNG" : ".BMP");
  if (Refusal refused = output_refusal(path)) {
    report_failure(state, "file write error.[%s]\n", path, refused.why());
    return;
  }
  ++run.archive_pictures;
  save_in_order(state, run.folder, path, colours);
}

void on_failure(ExtractState& state, const char*, const std::string& path,
                const std::string& reason) {
  ExtractRun& run = run_of(state);
  if (run.progress) run.line.finish();
  warn(path + ": " + reason);
  ++run.failures;
}

// Extracts one found archive; a failure leaves it and the run goes on.
void extract_one(ExtractState& state, ExtractRun& run, const FoundArchive& archive) {
  state.archive_stream = open_archive(archive.path);
  if (state.archive_stream == nullptr) {
    warn(archive.path + ": " + errno_reason(errno) + "; going on with the next archive");
    ++run.failures;
    return;
  }
  state.archive_path = archive.path;
  run.archive_pictures = 0;
  run.line.length = 0;
  run.archive_start = Clock::now();
  extract_archive(state, archive.name_part);
  take_saves(state);
  std::fclose(state.archive_stream);
  state.archive_stream = nullptr;
  ++run.archives;
  if (run.progress) run.line.finish();
  if (state.archive_abandoned) {
    warn(archive.path + ": left unfinished; going on with the next archive");
  } else if (!starts_with({state.header.get(), HeaderBytes}, ArchiveLayout::Magic)) {
    warn(archive.path + ": not a CMP archive; passed over");
    ++run.failures;
  }
}

// Every archive of every argument, in the order given; one state carries the
// palette from each to the next.
void extract_all(ExtractState& state, ExtractRun& run, const std::vector<std::string>& arguments) {
  std::vector<FoundArchive> done;
  for (const std::string& argument : arguments) {
    ArchiveSearch search = find_archives(argument);
    if (search.archives.empty()) {
      // The search passes over what is no regular file; one named as it is gets its reason.
      Refusal kind = kind_refusal(search.pattern);
      warn(kind ? search.pattern + ": " + kind.why() : no_match_text(search));
      ++run.failures;
    }
    for (const FoundArchive& archive : search.archives) {
      warn_of_shared_names(done, archive);
      extract_one(state, run, archive);
      done.push_back(archive);
    }
  }
}

void print_summary(const ExtractRun& run, const std::string& shown_folder, double seconds) {
  std::string kept = run.kept > 0 ? " (" + std::to_string(run.kept) + " kept)" : "";
  std::string failed = run.failures > 0 ? ", " + counted(run.failures, "failure") : std::string();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  warn(counted(run.written, "picture") + " written" + kept + " from " +
       counted(run.archives, "archive") + " into " + shown_folder + " in " + time + " s" + failed);
}

int run_extract(const ExtractOptions& options) {
  Clock::time_point start = Clock::now();
  if (Refusal refused = make_folders(options.folder)) {
    warn(options.folder + ": " + refused.why());
    return 1;
  }
  ExtractRun run;
  run.folder = folder_with_separator(options.folder);
  run.png = options.png;
  run.keep_existing = options.no_clobber;
  run.progress = !options.quiet && standard_error_is_terminal();
  RunHooks hooks{on_picture, on_entry, on_completed, on_failure, &run};

  static ExtractState state;
  state.hooks = &hooks;
  if (!allocate_buffers(state)) {
    warn(errno_reason(ENOMEM));
    return 1;
  }
  WriterSetup writers;
  writers.encode = run.png ? encode_png : nullptr;
  writers.keep_existing = run.keep_existing;
  writers.failure_ends_the_run = false;
  start_picture_writer(writers, remove_temporary_on_signals());
  extract_all(state, run, options.archives);
  finish_picture_writer();
  free_buffers(state);
  state.hooks = nullptr;
  if (!options.quiet)
    print_summary(run, options.folder.empty() ? "." : options.folder, seconds_since(start));
  return run.failures > 0 ? 1 : 0;
}

}  // namespace

void add_extract_command(CLI::App& app) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* extract = app.add_subcommand(
      "extract", "Save the pictures of every archive named, in the order given, into one folder");
  extract->footer(
      "Patterns take * and ? in their last component, as cmp2bmp's do; \".CMP\" replaces the\n"
      "extension. Names, palettes and BMP bytes are cmp2bmp's; the palette carries over from\n"
      "one archive to the next. Exit status: 0 when all went well, 1 when an archive or a\n"
      "picture failed (the run goes on with the next archive), 2 for bad usage.\n"
      "Example: cmp-pack extract --png -o pictures 'data/CM*'");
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
  extract->callback([options] {
    int status = run_extract(*options);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}
