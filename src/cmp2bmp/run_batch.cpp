#include "cmp2bmp/run_batch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoders/extract_archive.h"
#include "image/picture_writer.h"
#include "system/fatal.h"
#include "system/find_archives.h"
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
void answer_query(int argc, char** argv) {
  if (argc != 2) return;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Usage, stdout);
    finish_process(0);
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("cmp2bmp " CMP2BMP_VERSION);
    finish_process(0);
  }
}

// Opens, extracts and closes one found archive.
void process_archive(ExtractState& state, const std::string& path, const std::string& name_part) {
  state.archive_stream = open_archive(path);
  if (state.archive_stream == nullptr) {
    int error = errno;
    finish_picture_writer();  // what came before the message goes first
    fatal("file open error![%s]\n", path, errno_reason(error));
  }
  state.archive_path = path;
  extract_archive(state, name_part);
  std::fclose(state.archive_stream);
  state.archive_stream = nullptr;
}

void queue_picture(ExtractState& state, const std::string& name, std::int32_t colours) {
  save_in_order(state, state.program_directory, state.program_directory + name + ".BMP", colours);
}

void queue_countdown(ExtractState&, std::int32_t index, std::int32_t count) {
  char line[16];
  std::snprintf(line, sizeof line, "%3d\r", count - index - 1);
  print_in_order(line, true);
}

void queue_completed(ExtractState&) {
  print_in_order("\ncompleted!\n", false);
}

// A failure of the walker comes after everything queued before it.
void fail_after_queue(ExtractState&, const char* format, const std::string& path,
                      const std::string& reason) {
  finish_picture_writer();
  fatal(format, path, reason);
}

const RunHooks QueueHooks{queue_picture, queue_countdown, queue_completed, fail_after_queue};

}  // namespace

void run_batch(int argc, char** argv) {
  const PathSyntax& syntax = native_path_syntax();
  answer_query(argc, argv);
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
  bool saves_on_any_thread = remove_temporary_on_signals();
  if (!allocate_buffers(state)) {
    std::fputs(out_of_memory_text(), stdout);
    std::fflush(stdout);
    warn(errno_reason(ENOMEM));
    finish_process(1);
  }
  start_picture_writer(WriterSetup{}, saves_on_any_thread);
  state.hooks = &QueueHooks;

  ArchiveSearch search = find_archives(archive_path);
  std::vector<FoundArchive> done;
  for (const FoundArchive& archive : search.archives) {
    print_in_order(archive.path + "\n", true);
    warn_of_shared_names(done, archive);
    process_archive(state, archive.path, archive.name_part);
    done.push_back(archive);
  }
  finish_picture_writer();
  if (done.empty()) warn(no_match_text(search));
  free_buffers(state);
  finish_process(0);
}
