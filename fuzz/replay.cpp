// Runs saved inputs through the fuzz harness, as the fuzz targets would:
//   fuzz_replay ROOT...
// where each ROOT holds one folder per target (fuzz/corpus, tests/regressions,
// a fuzzing run's build/fuzz/corpus). Prints how many inputs each target ran.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::map<std::string, int> inputs;
  for (int i = 1; i < argc; ++i) {
    for (const auto& target : fs::directory_iterator(argv[i])) {
      std::string name = target.path().filename().string();
      FuzzEntryPoint entry_point = fuzz_entry_point(name.c_str());
      if (entry_point == nullptr) {
        std::fprintf(stderr, "no fuzz target named %s\n", target.path().c_str());
        return 2;
      }
      for (const auto& input : fs::directory_iterator(target.path())) {
        std::ifstream file(input.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        entry_point(bytes.data(), bytes.size());
        ++inputs[name];
      }
    }
  }
  // The walker's progress lines went to standard output; the counts go to errors.
  for (const auto& [name, count] : inputs)
    std::fprintf(stderr, "%-8s %6d inputs\n", name.c_str(), count);
  return 0;
}
