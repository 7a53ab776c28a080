/*
 * Builds the parts of picture names: the cut base name and fixed-width uppercase hexadecimal
 * codes.
 */
#include "archive/name_codes.h"

namespace {

std::string hex_digits(std::int32_t value, int count) {
  std::string digits(static_cast<std::size_t>(count), '0');
  // Fills from the right, so 26 in four digits gives 001A; bits beyond count digits are dropped.
  for (int i = count - 1; i >= 0; --i, value >>= 4)
    digits[static_cast<std::size_t>(i)] = hex_digit(value & 15);
  return digits;
}

}  // namespace

char hex_digit(std::int32_t v) {
  char c = static_cast<char>('0' + v);
  // For 10, '0' + 10 is ':', and 7 more gives 'A'.
  return c > '9' ? static_cast<char>(c + 7) : c;
}

std::string make_name_part(const std::string& base_name) {
  return base_name.substr(0, 4);
}

std::string make_entry_code(std::int32_t index) {
  return hex_digits(index, 4);
}

std::string make_set_picture_code(std::int32_t index, std::int32_t picture) {
  if (index < 256 && picture < 256) return hex_digits(index, 2) + hex_digits(picture, 2);
  return hex_digits(index, 4) + hex_digits(picture, 4);
}
