#include "decoders/lz_expand.h"

#include "archive/extract_archive.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the window's first byte is written.
constexpr std::int32_t WindowStart = 0xEF;

// The window always holds the last 256 bytes written, the byte of output
// position k at window position 239 + k (mod 256), and zeros where nothing has
// been written yet. So a reference to window position `from` at output
// position `count` copies from `distance` bytes back in the output itself.
std::int32_t distance_back(std::int32_t count, std::int32_t from) {
  std::int32_t distance = (WindowStart + count - from) & 255;
  return distance == 0 ? 256 : distance;
}

// Copies length bytes from distance back, byte by byte where the copy overlaps
// what it writes (so it repeats it), zeros from before the output's start.
void copy_match(std::uint8_t* output, std::int32_t count, std::int32_t distance,
                std::int32_t length) {
  std::int32_t source = count - distance;
  if (source >= 0 && distance >= length) {
    std::memcpy(output + count, output + source, static_cast<std::size_t>(length));
    return;
  }
  for (std::int32_t i = 0; i < length; ++i, ++source)
    output[count + i] = source >= 0 ? output[source] : 0;
}

}  // namespace

std::int32_t lz_expand(ByteView entry, std::uint8_t* output, std::int32_t capacity) {
  std::int64_t read_pos = 4;
  const std::int64_t end = std::int64_t{read_be24(entry, 1)} + 4;
  std::uint32_t flags = 0;
  std::uint32_t mask = 0;
  bool second_of_pair = false;  // runs through the whole entry, across flag bytes
  std::int32_t saved_length = 0;
  std::int32_t count = 0;

  while (read_pos < end && count < capacity) {
    if (mask == 0) {
      flags = static_cast<std::uint32_t>(byte_at(entry, read_pos++));
      mask = 0x80;
    }
    if (flags & mask) {
      output[count++] = static_cast<std::uint8_t>(byte_at(entry, read_pos++));
    } else {
      std::int32_t from = byte_at(entry, read_pos++);
      std::int32_t length;
      if (second_of_pair) {
        length = saved_length + 2;
      } else {
        std::int32_t lengths = byte_at(entry, read_pos++);
        length = (lengths >> 4) + 2;
        saved_length = lengths & 15;
      }
      second_of_pair = !second_of_pair;
      length = std::min(length, capacity - count);
      copy_match(output, count, distance_back(count, from), length);
      count += length;
    }
    mask >>= 1;
  }
  return count;
}

bool take_expanded_picture(ExtractState& state, std::int32_t expanded) {
  ByteView record{state.pixels.get(), expanded};
  if (!starts_with(record, "SS")) return false;
  return take_plain_picture(state, record, PixelBytes - PlainRecordHead);
}
