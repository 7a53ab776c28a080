// The driver's rules for the paths it is given and the names it finds.
#pragma once

#include <cstddef>
#include <string>

#include "format/name_codes.h"

// What ends a directory in a path, how many bytes a character takes (so that
// no byte inside a character is taken for a separator, and no name is cut
// inside one), and whether the file system tells names apart by case.
struct PathSyntax {
  const char* separators;
  CharacterLength character_length;
  bool names_ignore_case;
};

// POSIX paths: '/' alone separates; names are UTF-8 and case matters.
extern const PathSyntax PosixPaths;

// The length of the directory part: up to and including the last separator, 0 when there is none.
std::size_t directory_length(const std::string& path, const PathSyntax& syntax);

// The archive search pattern: ".CMP" replaces the last component's extension
// (everything from its first '.'), or is appended when it has none.
std::string make_search_pattern(const std::string& path, const PathSyntax& syntax);

// The folder part of a path, with its closing separator; empty when there is none.
std::string directory_of(const std::string& path, const PathSyntax& syntax);

// A found file name cut at its first '.'.
std::string make_base_name(const std::string& found_name);

// True when a name holds a control character (below 0x20, or 0x7F): a name
// that would steer a terminal it is printed on.
bool has_control_character(const std::string& name);

// True when text is well-formed UTF-8.
bool is_utf8(const std::string& text);

// A text from a file or folder as a message shows it, so that it cannot steer
// the terminal: each C0 control and DEL as \xNN; in UTF-8, U+0080 to U+009F as
// the \xNN of their two bytes; in other text on POSIX, the bytes that open C1
// sequences (0x90, 0x98, 0x9B, 0x9D, 0x9E, 0x9F).
std::string shown_name(const std::string& name);

// True when two picture name parts name the same files.
bool same_name_part(const std::string& a, const std::string& b, const PathSyntax& syntax);
