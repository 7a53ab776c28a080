#include "cmp2bmp/run_batch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoders/extraction_run.h"
#include "image/picture_format.h"
#include "system/fatal.h"
#include "system/find_archives.h"
#include "system/native_text.h"
#include "system/platform.h"
#include "system/safe_save.h"

namespace {

const char Usage[] =
    "usage: cmp2bmp [ARCHIVE | PATTERN]\n"
    "Saves every picture of the archive, or of every archive the pattern's * and ?\n"
    "match, as a BMP file in the folder that holds cmp2bmp. \".CMP\" replaces the\n"
    "extension. With no argument, a file dialog asks for the archive.\n"
    "  cmp2bmp --help     this text\n"
    "  cmp2bmp --version  the version\n";

// "--help" or "--version" as the whole and only argument: prints and ends.
void answer_query(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return;
  if (arguments[1] == "--help") {
    write_text(stdout, Usage);
    finish_process(ExitSuccess);
  }
  if (arguments[1] == "--version") {
    write_text(stdout, "cmp2bmp " CMP2BMP_VERSION "\n");
    finish_process(ExitSuccess);
  }
}

// Standard output, remembering the first write that failed and why.
class StandardOutput : public LineOutput {
 public:
  int write(const std::string& text, bool flush_now) override {
    int error = write_standard_output(text, flush_now);
    if (first_error == 0) first_error = error;
    return error;
  }
  int first_error = 0;
};

// An archive that could not be opened or read, as its failure.
PoolStep read_failure(const FoundArchive& archive, const ArchiveRead& read) {
  PoolStep step;
  step.failure = Refusal::because(read.reason);
  step.subject = archive.path;
  step.message =
      read.result == ArchiveRead::Unopened ? "file open error![%s]\n" : "file read error![%s]\n";
  return step;
}

// Every archive the pattern finds, until one fails; the writers are done
// with everything queued when this returns. The first failure in order, or none.
PoolStep extract_found(ExtractState& state, const std::string& pattern, StandardOutput& output,
                     bool threaded) {
  ExtractionSetup setup;
  setup.folder = state.program_directory;
  setup.format = &BmpFormat;
  setup.lines = &output;
  setup.threaded = threaded;
  ExtractionRun run(setup);
  ArchiveSearch search = find_archives(pattern);
  std::vector<FoundArchive> done;
  PoolStep failure;
  for (const FoundArchive& archive : search.archives) {
    if (!run.print(archive.path + "\n", true)) break;
    std::string shared = shared_names_warning(done, archive);
    if (!shared.empty()) warn(shared);
    ArchiveRead read = run.extract(state, archive);
    if (read.result == ArchiveRead::Unopened || read.result == ArchiveRead::Unread) {
      failure = read_failure(archive, read);
      break;
    }
    if (read.result == ArchiveRead::Left) break;
    done.push_back(archive);
  }
  // A failure of a queued picture or line came before anything the walker met after it.
  if (PoolStep queued = run.drain().failure) failure = queued;
  if (search.archives.empty()) warn(no_match_text(search));
  return failure;
}

// Says how the run ended and ends the process.
[[noreturn]] void finish_run(ExtractState& state, const PoolStep& failure,
                             const StandardOutput& output) {
  if (failure.ending_signal != 0) end_by_signal(failure.ending_signal);
  if (failure.message != nullptr)
    fatal(failure.message, failure.subject, failure.failure.why(), output.first_error);
  free_buffers(state);
  finish_process(failure || output.first_error != 0 ? ExitFailure : ExitSuccess,
                 output.first_error);
}

}  // namespace

void run_batch(int argc, char** argv) {
  hold_standard_descriptors();
  ansi_when_redirected();
  const PathSyntax& syntax = native_path_syntax();
  std::vector<std::string> arguments = program_arguments(argc, argv);
  answer_query(arguments);
  std::string archive_path;
  if (arguments.size() >= 2) {
    archive_path = arguments[1];
  } else if (!choose_archive(archive_path)) {
    finish_process(ExitFailure);
  }

  static ExtractState state;
  std::string executable = executable_path();
  if (executable.empty()) {
    warn("cannot tell which folder holds the executable, where the pictures go");
    finish_process(ExitFailure);
  }
  state.program_directory = directory_of(executable, syntax);
  bool saves_on_any_thread = remove_temporary_on_signals();
  if (!allocate_buffers(state)) {
    print_out_of_memory_text();
    std::fflush(stdout);
    warn(errno_reason(ENOMEM));
    finish_process(ExitFailure);
  }
  StandardOutput output;
  PoolStep failure = extract_found(state, archive_path, output, saves_on_any_thread);
  finish_run(state, failure, output);
}
