/*
 * Runs one extraction from start to end: settles which archives to read, prepares the shared state
 * and the output queue, then extracts each match in turn. One ExtractState serves every archive,
 * its stream and path replaced for each. Path lines go through the print queue, which is finished
 * before the closing warning and before the buffers are freed. Setup failures end in
 * finish_process(1), a completed loop in finish_process(0), even when nothing matched.
 */
#include "driver/run_batch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "archive/extract_archive.h"
#include "common/fatal.h"
#include "common/safe_save.h"
#include "driver/picture_writer.h"
#include "driver/platform.h"

namespace {

// An archive already extracted in this run, for names its pictures share.
struct DoneArchive {
  std::string name_part;
  std::string path;
};

// Warns when the archive's pictures take the names of an earlier archive's.
void warn_of_shared_names(const std::vector<DoneArchive>& done, const DoneArchive& archive,
                          const PathSyntax& syntax) {
  // Stops at the first match, so an archive gets at most one warning however many earlier ones
  // share its name part.
  for (const DoneArchive& earlier : done) {
    if (same_name_part(earlier.name_part, archive.name_part, syntax)) {
      warn(archive.path + ": its pictures take the names of those of " + earlier.path);
      return;
    }
  }
}

// Opens, extracts and closes one found archive.
void process_archive(ExtractState& state, const std::string& path, const std::string& name_part) {
  state.archive_stream = open_archive(path);
  if (state.archive_stream == nullptr) {
    // Kept before the queue is finished, since that work may itself change errno.
    int error = errno;
    finish_picture_writer();
    fatal("file open error![%s]\n", path, errno_reason(error));
  }
  state.archive_path = path;
  extract_archive(state, name_part);
  std::fclose(state.archive_stream);
  state.archive_stream = nullptr;
}

}  // namespace

void run_batch(int argc, char** argv) {
  const PathSyntax& syntax = native_path_syntax();
  std::string archive_path;
  if (argc >= 2) {
    archive_path = argv[1];
  } else if (!choose_archive(archive_path)) {
    finish_process(1);
  }

  static ExtractState state;
  std::string executable = executable_path();
  if (executable.empty()) {
    warn("cannot tell which folder holds the executable, where the pictures go");
    finish_process(1);
  }
  state.program_directory = directory_of(executable, syntax);
  remove_temporary_on_signals();
  if (!allocate_buffers(state)) {
    // Printed directly, as the queue is not started yet.
    std::fputs(out_of_memory_text(), stdout);
    std::fflush(stdout);
    warn(errno_reason(ENOMEM));
    finish_process(1);
  }
  start_picture_writer(state);

  std::string pattern = make_search_pattern(archive_path, syntax);
  std::string directory = directory_of(pattern, syntax);
  std::string listing_error;
  std::vector<DoneArchive> done;
  for (const FoundFile& found : find_files(pattern, listing_error)) {
    if (found.passed_over) continue;
    // Folder and name are joined with no separator added, so directory must already end in one or
    // be empty.
    DoneArchive archive = {make_name_part(make_base_name(found.name), syntax.character_length),
                           directory + found.name};
    print_in_order(archive.path + "\n", true);
    // Comes before the push_back below, or each archive would match itself.
    warn_of_shared_names(done, archive, syntax);
    process_archive(state, archive.path, archive.name_part);
    done.push_back(archive);
  }
  finish_picture_writer();
  if (done.empty()) {
    warn("no archive matches " + pattern + (listing_error.empty() ? "" : ": " + listing_error));
  }
  free_buffers(state);
  finish_process(0);
}
