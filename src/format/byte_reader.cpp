/*
 * Handles copies that reach outside a view and compares leading bytes with a text.
 */
#include "format/byte_reader.h"

#include <algorithm>

// For pos -2, count 10 and a view of 5 bytes, it writes 2 zeros, 5 copied bytes and 3 zeros.
void copy_bytes_partly(ByteView from, std::int64_t pos, std::uint8_t* out, std::int64_t count) {
  if (count <= 0) return;
  std::int64_t skip = 0;  // leading bytes before the view's start
  if (pos < 0) {
    skip = std::min(count, -pos);
    std::memset(out, 0, static_cast<std::size_t>(skip));
  }
  std::int64_t start = pos + skip;
  std::int64_t available = std::clamp<std::int64_t>(from.size - start, 0, count - skip);
  if (available > 0 && out + skip != from.data + start) {
    std::memmove(out + skip, from.data + start, static_cast<std::size_t>(available));
  }
  // The tail is cleared after the move, since it may overlap the source.
  std::int64_t done = skip + available;
  std::memset(out + done, 0, static_cast<std::size_t>(count - done));
}

bool starts_with(ByteView bytes, const char* magic) {
  for (std::int64_t i = 0; magic[i] != '\0'; ++i) {
    if (byte_at(bytes, i) != static_cast<unsigned char>(magic[i])) return false;
  }
  return true;
}
