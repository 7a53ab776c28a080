// Every seed of the fuzz corpus and every saved finding, through the fuzz
// harness's entry points, in the ordinary (and the sanitizer) test build.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void replay_targets(const fs::path& folder) {
  for (const auto& target : fs::directory_iterator(folder)) {
    FuzzEntryPoint entry_point = fuzz_entry_point(target.path().filename().string().c_str());
    ASSERT_NE(entry_point, nullptr) << "no fuzz target named " << target.path();
    for (const auto& input : fs::directory_iterator(target.path())) {
      SCOPED_TRACE(input.path().string());
      Bytes bytes = read_file(input.path().string());
      testing::internal::CaptureStdout();  // the walker's progress lines
      entry_point(bytes.data(), bytes.size());
      testing::internal::GetCapturedStdout();
    }
  }
}

// The current folder while the object lives.
struct InFolder {
  fs::path before = fs::current_path();
  explicit InFolder(const std::string& path) { fs::current_path(path); }
  ~InFolder() { fs::current_path(before); }
};

// Every input of each target, run in an empty folder of its own: the
// targets make their files in memory, so the folder stays empty.
void replay_folder(const fs::path& folder) {
  ScratchDir here;
  {
    InFolder in(here.path);
    replay_targets(folder);
  }
  EXPECT_EQ(list_folder(here.path), std::vector<std::string>{}) << "files written by the targets";
}

TEST(FuzzReplay, SeedCorpus) {
  replay_folder(FUZZ_CORPUS);
}

TEST(FuzzReplay, SavedFindings) {
  replay_folder(REGRESSIONS);
}

}  // namespace
