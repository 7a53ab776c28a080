// A byte's two hexadecimal digits, as colours (#rrggbb) and URLs (%XX) spell them.
#pragma once

#include <string>

inline std::string hex_digits(unsigned byte, bool capitals = false) {
  const char* digits = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
  return {digits[byte >> 4 & 15], digits[byte & 15]};
}
