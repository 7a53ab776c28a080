// Every seed of the fuzz corpus and every saved finding, through the fuzz
// harness's entry points, in the ordinary (and the sanitizer) test build.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void replay_folder(const fs::path& folder) {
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

TEST(FuzzReplay, SeedCorpus) {
  replay_folder(FUZZ_CORPUS);
}

TEST(FuzzReplay, SavedFindings) {
  replay_folder(REGRESSIONS);
}

}  // namespace
