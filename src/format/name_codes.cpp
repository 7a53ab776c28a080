/*
 * Builds the text of picture names: a prefix cut from the base name at a character boundary, then
 * a fixed-width uppercase hexadecimal code. A set's short code packs entry and picture into the
 * same four digits that a single picture's code uses, so the two can coincide. The answer of
 * set_codes_clash is what make_set_picture_code takes as clash.
 */
#include "format/name_codes.h"

#include <algorithm>

namespace {

std::string hex_digits(std::int32_t value, int count) {
  std::string digits(static_cast<std::size_t>(count), '0');
  // Filled from the last digit back: 0x1A with count 4 gives "001A". Digits beyond count are
  // dropped.
  for (int i = count - 1; i >= 0; --i, value >>= 4)
    digits[static_cast<std::size_t>(i)] = hex_digit(value & 15);
  return digits;
}

}  // namespace

char hex_digit(std::int32_t v) {
  // For 10, '0' + 10 is ':', and 7 more makes 'A'.
  char c = static_cast<char>('0' + v);
  return c > '9' ? static_cast<char>(c + 7) : c;
}

std::size_t utf8_character_length(const std::string& text, std::size_t pos) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t whole = 1;  // a sequence cut short ends where its continuation bytes do
  while (whole < length && pos + whole < text.size() &&
         (static_cast<unsigned char>(text[pos + whole]) & 0xC0) == 0x80)
    ++whole;
  return whole;
}

std::string make_name_part(const std::string& base_name, CharacterLength character_length) {
  constexpr std::size_t NamePartBytes = 4;
  std::size_t end = 0;
  while (end < base_name.size()) {
    std::size_t next = end + character_length(base_name, end);
    if (next > NamePartBytes) break;
    end = next;
  }
  return base_name.substr(0, end);
}

std::string make_entry_code(std::int32_t index) {
  return hex_digits(index, 4);
}

bool set_codes_clash(std::int32_t index, std::int32_t pictures, std::int32_t entry_count) {
  // The short codes name entries index x 256 to index x 256 + 255 at most; the
  // set's own entry may be among them.
  std::int64_t first = std::int64_t{index} * 256;
  std::int64_t last =
      std::min<std::int64_t>(first + std::min(pictures, 256) - 1, std::int64_t{entry_count} - 1);
  // Entry 0 with one picture covers just itself, so others is 0. A range starting past the last
  // entry gives zero or less, hence the test for more than 0.
  std::int64_t others = last - first + 1 - (first <= index && index <= last ? 1 : 0);
  return others > 0;
}

std::string make_set_picture_code(std::int32_t index, std::int32_t picture, bool clash) {
  if (index < 256 && picture < 256 && !clash) return hex_digits(index, 2) + hex_digits(picture, 2);
  return hex_digits(index, 4) + hex_digits(picture, 4);
}
