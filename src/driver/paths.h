// The driver's rules for the paths it is given and the names it finds.
#pragma once

#include <cstddef>
#include <string>

// What ends a directory in a path, and which bytes begin a double-byte
// character whose second byte must not be taken for a separator.
struct PathSyntax {
  const char* separators;
  bool (*is_lead_byte)(unsigned char byte);
};

// POSIX paths: '/' alone separates.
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
