// Counts in words, in the grammar of their number: "1 entry", "2 entries".
#pragma once

#include <cstdint>
#include <string>

inline std::string counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The plural made with "s": "1 picture", "2 pictures".
inline std::string counted(std::int64_t count, const char* one) {
  return counted(count, one, (std::string(one) + "s").c_str());
}
