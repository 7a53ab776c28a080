#include "system/paths.h"

#include <algorithm>
#include <cstring>

const PathSyntax PosixPaths = {"/", utf8_character_length, false};

std::size_t directory_length(const std::string& path, const PathSyntax& syntax) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < path.size(); i += syntax.character_length(path, i)) {
    unsigned char byte = static_cast<unsigned char>(path[i]);
    if (byte != '\0' && std::strchr(syntax.separators, byte) != nullptr) length = i + 1;
  }
  return length;
}

std::string make_search_pattern(const std::string& path, const PathSyntax& syntax) {
  // '.' never occurs inside a character.
  std::size_t dot = path.find('.', directory_length(path, syntax));
  return path.substr(0, dot) + ".CMP";
}

std::string directory_of(const std::string& path, const PathSyntax& syntax) {
  return path.substr(0, directory_length(path, syntax));
}

std::string make_base_name(const std::string& found_name) {
  return found_name.substr(0, found_name.find('.'));
}

namespace {

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

bool has_control_character(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

std::string shown_name(const std::string& name) {
  static const char Digits[] = "0123456789abcdef";
  std::string shown;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (is_control(byte)) {
      shown += {'\\', 'x', Digits[byte >> 4], Digits[byte & 15]};
    } else {
      shown += c;
    }
  }
  return shown;
}

bool same_name_part(const std::string& a, const std::string& b, const PathSyntax& syntax) {
  if (!syntax.names_ignore_case) return a == b;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}
