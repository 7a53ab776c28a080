// The one way every untrusted byte is read: a view whose reads outside its
// bytes give zero, so no offset, count or tile number taken from an archive
// can reach other memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct ByteView {
  const std::uint8_t* data = nullptr;
  std::int64_t size = 0;
};

inline std::int32_t byte_at(ByteView bytes, std::int64_t pos) {
  return pos >= 0 && pos < bytes.size ? bytes.data[pos] : 0;
}

// Unsigned big-endian numbers at pos; missing bytes read as zero.
inline std::int32_t read_be16(ByteView bytes, std::int64_t pos) {
  if (pos >= 0 && pos + 2 <= bytes.size) return bytes.data[pos] << 8 | bytes.data[pos + 1];
  return byte_at(bytes, pos) << 8 | byte_at(bytes, pos + 1);
}

inline std::int32_t read_be24(ByteView bytes, std::int64_t pos) {
  return byte_at(bytes, pos) << 16 | read_be16(bytes, pos + 1);
}

// copy_bytes for a range that is not wholly inside the view.
void copy_bytes_partly(ByteView from, std::int64_t pos, std::uint8_t* out, std::int64_t count);

// Copies count bytes from pos to out, zeros where the view ends. The source may
// overlap out (the bytes move as a whole block would).
inline void copy_bytes(ByteView from, std::int64_t pos, std::uint8_t* out, std::int64_t count) {
  if (pos >= 0 && count > 0 && pos <= from.size - count) {
    if (out != from.data + pos) std::memmove(out, from.data + pos, static_cast<std::size_t>(count));
  } else {
    copy_bytes_partly(from, pos, out, count);
  }
}

inline ByteView view_of(const Bytes& bytes) {
  return {bytes.data(), static_cast<std::int64_t>(bytes.size())};
}

// True when the view begins with the characters of magic.
bool starts_with(ByteView bytes, const char* magic);
