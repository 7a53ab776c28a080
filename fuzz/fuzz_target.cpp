// A libFuzzer target; FUZZ_TARGET names the harness entry point it drives.
#include <cstdio>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The walker's progress lines would only slow the fuzzer down.
  return std::freopen("/dev/null", "w", stdout) == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_TARGET(data, size);
  return 0;
}
