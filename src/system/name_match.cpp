/*
 * Matches names against wildcard patterns and puts them in order, folding only ASCII letters in
 * both, so bytes from 0x80 up compare by their plain value whatever the locale.
 */
#include "system/name_match.h"

#include <cstddef>

namespace {

unsigned char ascii_upper(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string::npos, resume = 0;  // last '*' and where its run ends
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      // The last '*' takes one more byte and the rest is tried again: for *ab against aab, 'b'
      // fails on the second 'a', so p and n both go back to 1 and the match succeeds.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool listing_order(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return ascii_upper(a[i]) < ascii_upper(b[i]);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // names that differ only in case: byte order
}
