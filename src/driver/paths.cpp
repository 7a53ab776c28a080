/*
 * Splits paths and file names byte by byte, with the separators and the double-byte rule supplied
 * by the caller's PathSyntax.
 */
#include "driver/paths.h"

#include <cstring>

namespace {

bool no_lead_bytes(unsigned char) {
  return false;
}

}  // namespace

const PathSyntax PosixPaths = {"/", no_lead_bytes};

std::size_t directory_length(const std::string& path, const PathSyntax& syntax) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(path[i]);
    // A lead byte that ends the path has no partner to skip and is tested as a separator itself.
    if (syntax.is_lead_byte(byte) && i + 1 < path.size()) {
      ++i;  // the second byte of a double-byte character separates nothing
    } else if (byte != '\0' && std::strchr(syntax.separators, byte) != nullptr) {
      length = i + 1;
    }
  }
  return length;
}

std::string make_search_pattern(const std::string& path, const PathSyntax& syntax) {
  // '.' never occurs as the second byte of a double-byte character.
  std::size_t dot = path.find('.', directory_length(path, syntax));
  // Dots in folder names are passed over: a.b/pic.x.y gives a.b/pic.CMP. Without a dot, substr
  // keeps the whole path.
  return path.substr(0, dot) + ".CMP";
}

std::string directory_of(const std::string& path, const PathSyntax& syntax) {
  return path.substr(0, directory_length(path, syntax));
}

std::string make_base_name(const std::string& found_name) {
  return found_name.substr(0, found_name.find('.'));
}
