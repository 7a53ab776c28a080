// Picture names: the archive's name part followed by a code for the entry.
#pragma once

#include <cstdint>
#include <string>

// '0' + v, and 7 more above '9': the hexadecimal digit of v for v from 0 to 15.
char hex_digit(std::int32_t v);

// How many bytes the character at pos of text takes (1 at its last byte).
using CharacterLength = std::size_t (*)(const std::string& text, std::size_t pos);

// Characters of UTF-8: a lead byte and the continuation bytes that follow it.
std::size_t utf8_character_length(const std::string& text, std::size_t pos);

// The part that begins every picture name: as much of the base name's first
// four bytes as holds whole characters.
std::string make_name_part(const std::string& base_name, CharacterLength character_length);

// A single picture's code: the entry index as four uppercase hexadecimal digits.
std::string make_entry_code(std::int32_t index);

// True when the short codes of a set of `pictures` pictures at entry `index`
// would be the single-picture code of another entry of the archive.
bool set_codes_clash(std::int32_t index, std::int32_t pictures, std::int32_t entry_count);

// A picture of a set: entry and picture index as two hexadecimal digits each;
// as four digits each when either is 256 or more, or when `clash` says the
// set's short codes would take another entry's names.
std::string make_set_picture_code(std::int32_t index, std::int32_t picture, bool clash);
