#include "system/paths.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "system/hex_text.h"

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

// True when text is well-formed UTF-8: no stray continuation byte, no
// sequence cut short, over-long or past U+10FFFF, no surrogate.
bool is_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

namespace {

// The 8-bit forms of the C1 controls that open a sequence or a string (DCS,
// SOS, CSI, OSC, PM, APC), which a terminal of an 8-bit character set obeys.
// Other bytes from 0x80 to 0x9F stay: they lead Shift-JIS characters. A
// Windows console takes bytes through its code page, where none of them is a
// control (in CP932 they lead characters), so there they stay too.
#ifdef _WIN32
constexpr bool RawBytesReachTheTerminal = false;
#else
constexpr bool RawBytesReachTheTerminal = true;
#endif
bool opens_c1_sequence(unsigned char byte) {
  return byte == 0x90 || byte == 0x98 || byte == 0x9B || byte == 0x9D || byte == 0x9E ||
         byte == 0x9F;
}

void put_escape(std::string& shown, unsigned char byte) {
  shown += "\\x" + hex_digits(byte);
}

}  // namespace

std::string shown_name(const std::string& name) {
  bool utf8 = is_utf8(name);
  std::string shown;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(name[i]);
    unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (utf8 && byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
      put_escape(shown, byte);
      put_escape(shown, next);
      ++i;
    } else if (is_control(byte) || (!utf8 && RawBytesReachTheTerminal && opens_c1_sequence(byte))) {
      put_escape(shown, byte);
    } else {
      shown += name[i];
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
