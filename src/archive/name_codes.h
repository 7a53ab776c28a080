// Picture names: the archive's name part followed by a code for the entry.
#pragma once

#include <cstdint>
#include <string>

// '0' + v, and 7 more above '9': the hexadecimal digit of v for v from 0 to 15.
char hex_digit(std::int32_t v);

// The base name cut to the four characters that begin every picture name.
std::string make_name_part(const std::string& base_name);

// A single picture's code: the entry index as four uppercase hexadecimal digits.
std::string make_entry_code(std::int32_t index);

// True when the short codes of a set of `pictures` pictures at entry `index`
// would be the single-picture code of another entry of the archive.
bool set_codes_clash(std::int32_t index, std::int32_t pictures, std::int32_t entry_count);

// A picture of a set: entry and picture index as two hexadecimal digits each;
// as four digits each when either is 256 or more, or when `clash` says the
// set's short codes would take another entry's names.
std::string make_set_picture_code(std::int32_t index, std::int32_t picture, bool clash);
