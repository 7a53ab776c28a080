#include "decoders/lz_expand.h"

#include "archive/extract_archive.h"

namespace {

// Where the window's first byte is written.
constexpr std::uint8_t WindowStart = 0xEF;

}  // namespace

std::int32_t lz_expand(ByteView entry, std::uint8_t* output, std::int32_t capacity) {
  std::uint8_t window[256] = {};
  std::uint8_t write_pos = WindowStart;
  std::int64_t read_pos = 4;
  const std::int64_t end = std::int64_t{read_be24(entry, 1)} + 4;
  std::uint32_t flags = 0;
  std::uint32_t mask = 0;
  bool second_of_pair = false;
  std::int32_t saved_length = 0;
  std::int32_t count = 0;

  while (read_pos < end && count < capacity) {
    if (mask == 0) {
      flags = static_cast<std::uint32_t>(byte_at(entry, read_pos++));
      mask = 0x80;
    }
    if (flags & mask) {
      std::uint8_t v = static_cast<std::uint8_t>(byte_at(entry, read_pos++));
      window[write_pos++] = v;
      output[count++] = v;
    } else {
      std::uint8_t from = static_cast<std::uint8_t>(byte_at(entry, read_pos++));
      std::int32_t length;
      if (second_of_pair) {
        length = saved_length + 2;
      } else {
        std::int32_t lengths = byte_at(entry, read_pos++);
        length = (lengths >> 4) + 2;
        saved_length = lengths & 15;
      }
      second_of_pair = !second_of_pair;
      if (length > capacity - count) length = capacity - count;
      // Byte by byte: a copy from just behind the write position repeats what it wrote.
      for (std::int32_t i = 0; i < length; ++i) {
        std::uint8_t v = window[from++];
        window[write_pos++] = v;
        output[count++] = v;
      }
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
