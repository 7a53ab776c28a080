#include "decoders/lz_expand.h"

#include <algorithm>
#include <cstring>

#include "common/layouts.h"

namespace {

// Where the window's first byte is written.
constexpr std::int32_t WindowStart = 0xEF;
// The longest copy: a length nibble of 15, plus 2.
constexpr std::int32_t MaxLength = 17;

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

// copy_match with room for MaxLength bytes at count. Copies of runs (distance
// below the length) go in steps no longer than the distance, so every byte a
// step reads is already written.
inline void copy_match_fast(std::uint8_t* output, std::int32_t count, std::int32_t distance,
                            std::int32_t length) {
  if (count < distance) {  // reaches into the fresh window's zeros
    copy_match(output, count, distance, length);
    return;
  }
  std::uint8_t* to = output + count;
  const std::uint8_t* from = to - distance;
  if (distance == 1) {  // a run of one byte: the commonest copy in artwork
    std::memset(to, *from, MaxLength);
  } else if (distance >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    to[16] = from[16];
  } else if (distance >= 4) {
    for (std::int32_t i = 0; i < length; i += 4) std::memcpy(to + i, from + i, 4);
  } else {
    for (std::int32_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

// The most payload bytes one flag byte and its eight items take, and the most
// output they give.
constexpr std::int64_t GroupInput = 1 + 8 * 2 + 8;  // and eight bytes a literal run may read ahead
constexpr std::int32_t GroupOutput = 8 * MaxLength;

// The expander's state, kept across flag bytes.
struct Expansion {
  std::int64_t read_pos = 4;
  std::uint32_t flags = 0;
  std::uint32_t mask = 0;
  bool second_of_pair = false;  // runs through the whole entry, across flag bytes
  std::int32_t saved_length = 0;
  std::int32_t count = 0;
};

// Expands whole flag groups while every byte they can read lies in the entry
// below the payload's end and every byte they can write fits: no bounds tests
// inside. A copy may write up to MaxLength bytes, past its own length.
void expand_groups(Expansion& x, const std::uint8_t* in, std::int64_t safe_end,
                   std::uint8_t* output, std::int32_t capacity) {
  // Locals, not x's fields: stores to the output bytes could alias those.
  std::int64_t read_pos = x.read_pos;
  std::int32_t count = x.count;
  bool second_of_pair = x.second_of_pair;
  std::int32_t saved_length = x.saved_length;
  while (x.mask == 0 && read_pos + GroupInput <= safe_end &&
         count + GroupOutput + MaxLength <= capacity) {
    // The flag bits at the top, zeros below them: a run of literals is a run of
    // leading ones, copied in one step of eight bytes.
    std::uint32_t flags = std::uint32_t{in[read_pos++]} << 24;
    for (std::int32_t left = 8; left > 0;) {
      if (flags & 0x80000000u) {
        std::int32_t literals = __builtin_clz(~flags);
        std::memcpy(output + count, in + read_pos, 8);
        count += literals;
        read_pos += literals;
        flags <<= literals;
        left -= literals;
        continue;
      }
      std::int32_t from = in[read_pos++];
      std::int32_t length;
      if (second_of_pair) {
        length = saved_length + 2;
      } else {
        std::int32_t lengths = in[read_pos++];
        length = (lengths >> 4) + 2;
        saved_length = lengths & 15;
      }
      second_of_pair = !second_of_pair;
      copy_match_fast(output, count, distance_back(count, from), length);
      count += length;
      flags <<= 1;
      --left;
    }
  }
  x.read_pos = read_pos;
  x.count = count;
  x.second_of_pair = second_of_pair;
  x.saved_length = saved_length;
}

}  // namespace

std::int32_t lz_expand(ByteView entry, std::uint8_t* output, std::int32_t capacity) {
  Expansion x;
  const std::int64_t end = std::int64_t{read_be24(entry, 1)} + 4;
  const std::int64_t safe_end = std::min(end, entry.size);
  while (x.read_pos < end && x.count < capacity) {
    expand_groups(x, entry.data, safe_end, output, capacity);
    if (x.read_pos >= end || x.count >= capacity) break;
    // One item at a time near the ends, every read bounds-safe.
    if (x.mask == 0) {
      x.flags = static_cast<std::uint32_t>(byte_at(entry, x.read_pos++));
      x.mask = 0x80;
    }
    if (x.flags & x.mask) {
      output[x.count++] = static_cast<std::uint8_t>(byte_at(entry, x.read_pos++));
    } else {
      std::int32_t from = byte_at(entry, x.read_pos++);
      std::int32_t length;
      if (x.second_of_pair) {
        length = x.saved_length + 2;
      } else {
        std::int32_t lengths = byte_at(entry, x.read_pos++);
        length = (lengths >> 4) + 2;
        x.saved_length = lengths & 15;
      }
      x.second_of_pair = !x.second_of_pair;
      length = std::min(length, capacity - x.count);
      copy_match(output, x.count, distance_back(x.count, from), length);
      x.count += length;
    }
    x.mask >>= 1;
  }
  return x.count;
}

std::int32_t expand_entry(ExtractState& state, ByteView entry) {
  return lz_expand(entry, state.pixels.get() - PlainLayout::PixelsAt, PixelBytes);
}
