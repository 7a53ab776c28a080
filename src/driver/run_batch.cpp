#include "driver/run_batch.h"

#include <cstdio>
#include <cstdlib>

#include "archive/extract_archive.h"
#include "common/fatal.h"
#include "driver/platform.h"

namespace {

// Opens, extracts and closes one found archive.
void process_archive(ExtractState& state, const std::string& directory, const FoundFile& found) {
  std::string path = directory + found.name;
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  state.archive_stream = std::fopen(path.c_str(), "rb");
  if (state.archive_stream == nullptr) fatal("file open error![%s]\n", path);
  extract_archive(state, make_base_name(found.name));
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
    std::exit(1);
  }

  static ExtractState state;
  state.program_directory = directory_of(executable_path(), syntax);
  if (!allocate_buffers(state)) {
    std::fputs(out_of_memory_text(), stdout);
    std::exit(1);
  }

  std::string pattern = make_search_pattern(archive_path, syntax);
  std::string directory = directory_of(pattern, syntax);
  for (const FoundFile& found : find_files(pattern)) {
    if (!found.is_directory) process_archive(state, directory, found);
  }
  free_buffers(state);
  std::exit(0);
}
