#include "decoders/lz_expand.h"

#include <algorithm>
#include <cstring>

#include "format/layouts.h"

// References are copied with 16-byte shuffles where the processor has them;
// CMP2BMP_LZ_PORTABLE leaves only the portable copy, so that it can be tested.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(CMP2BMP_LZ_PORTABLE)
#define CMP2BMP_LZ_SSSE3 1
#include <tmmintrin.h>
#endif

namespace {

using CompressedLayout::WindowStart;
constexpr std::int32_t WindowSize = CompressedLayout::WindowBytes;
// The longest copy: a length nibble of 15, plus MinCopy.
constexpr std::int32_t MaxLength = CompressedLayout::MaxCopy;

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

// The expander's state, kept across flag bytes.
struct Expansion {
  std::int64_t read_pos = 4;
  std::uint32_t flags = 0;
  std::uint32_t mask = 0;
  bool second_of_pair = false;  // runs through the whole entry, across flag bytes
  std::int32_t saved_length = 0;
  std::int32_t count = 0;
};

// How a reference from `distance` bytes back is copied, at index distance - 1.
struct CopyTables {
  // Lane j of the first 16 bytes takes source byte j mod distance: a copy from
  // closer than 16 bytes repeats the bytes it starts from.
  alignas(16) std::uint8_t repeat[WindowSize][16];
  // The source byte that the 17th byte repeats.
  std::uint8_t seventeenth[WindowSize];
  // Without 16-byte shuffles: the first 8 bytes are the source masked to one
  // period and multiplied out, the next 8 are read back from where the copy
  // already repeats itself.
  std::uint64_t period_mask[WindowSize];
  std::uint64_t period_spread[WindowSize];
  std::uint8_t second_half[WindowSize];
};

constexpr CopyTables make_copy_tables() {
  CopyTables tables{};
  for (std::int32_t distance = 1; distance <= WindowSize; ++distance) {
    std::int32_t index = distance - 1;
    for (std::int32_t lane = 0; lane < 16; ++lane)
      tables.repeat[index][lane] = static_cast<std::uint8_t>(lane % distance);
    tables.seventeenth[index] = static_cast<std::uint8_t>(16 % distance);
    std::uint64_t mask = ~std::uint64_t{0}, spread = 1;
    std::int32_t period = distance;  // a multiple of the distance, at least 8
    if (distance < 8) {
      mask = (std::uint64_t{1} << (8 * distance)) - 1;
      for (std::int32_t byte = distance; byte < 8; byte += distance)
        spread |= std::uint64_t{1} << (8 * byte);
      period = distance * ((8 + distance - 1) / distance);
    }
    tables.period_mask[index] = mask;
    tables.period_spread[index] = spread;
    tables.second_half[index] = static_cast<std::uint8_t>(8 - period + distance);
  }
  return tables;
}

constexpr CopyTables copy_tables = make_copy_tables();

// The items a flag byte announces: its leading run of literals, then its
// references, each with the run of literals after it.
struct alignas(16) GroupShape {
  std::uint8_t leading_run = 0;
  std::uint8_t references = 0;
  std::uint8_t run_after[8] = {};
};

struct GroupShapes {
  GroupShape of[256];
};

constexpr GroupShapes make_group_shapes() {
  GroupShapes shapes{};
  for (std::int32_t flags = 0; flags < 256; ++flags) {
    GroupShape& shape = shapes.of[flags];
    std::uint8_t* run = &shape.leading_run;
    for (std::int32_t bit = 0x80; bit != 0; bit >>= 1) {
      if (flags & bit) {
        ++*run;
      } else {
        run = &shape.run_after[shape.references++];
      }
    }
  }
  return shapes;
}

constexpr GroupShapes group_shapes = make_group_shapes();

// A flag group's bytes: the flag byte, eight items in at most 12 bytes (a pair
// of references takes 3), and the 16-byte block read from its last literal run.
constexpr std::int64_t GroupInput = 1 + 12 + 16;
// An empty literal run writes its block this far ahead, where later items
// overwrite it, and not under the next reference's source.
constexpr std::int32_t EmptyRunOffset = 64;
// A group's output, and what its last block may write beyond it.
constexpr std::int32_t GroupOutput = 8 * MaxLength + EmptyRunOffset + 16;

// The state of the loop over whole groups, in registers.
struct Cursor {
  const std::uint8_t* in;
  std::uint8_t* to;
  std::uint32_t window_offset;  // window position of `to`, minus its address
  bool second_of_pair;
  std::uint32_t saved_length;
};

// A run of literals, copied as one block of input.
inline void copy_literals(Cursor& c, std::int32_t run) {
  std::memcpy(c.to + static_cast<std::size_t>(run == 0) * EmptyRunOffset, c.in, 16);
  c.to += run;
  c.in += run;
}

// Reads the reference at the cursor and returns its length; `back` becomes its
// distance minus one.
inline std::uint32_t read_reference(Cursor& c, std::uint32_t& back) {
  std::uint32_t from = c.in[0], length;
  if (c.second_of_pair) {
    length = c.saved_length + 2;
    c.in += 1;
  } else {
    length = (c.in[1] >> 4) + 2u;
    c.saved_length = c.in[1] & 15u;
    c.in += 2;
  }
  c.second_of_pair = !c.second_of_pair;
  std::uint32_t position = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c.to));
  back = (position + c.window_offset - 1 - from) & 255;
  return length;
}

// Eight bytes as a number with the first byte lowest, so that masking and
// multiplying work from the first byte on.
inline std::uint64_t load_first_low(const std::uint8_t* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  return value;
}

inline void store_first_low(std::uint8_t* bytes, std::uint64_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  std::memcpy(bytes, &value, 8);
}

// Copies MaxLength bytes of a reference, and writes up to 32.
inline void copy_reference(std::uint8_t* to, std::uint32_t back) {
  const std::uint8_t* from = to - 1 - back;
  std::uint64_t first = load_first_low(from) & copy_tables.period_mask[back];
  store_first_low(to, first * copy_tables.period_spread[back]);
  std::memcpy(to + 8, from + copy_tables.second_half[back], 8);
  store_first_low(to + 16, from[copy_tables.seventeenth[back]]);
}

#ifdef CMP2BMP_LZ_SSSE3
__attribute__((target("ssse3"))) inline void copy_reference_ssse3(std::uint8_t* to,
                                                                  std::uint32_t back) {
  const std::uint8_t* from = to - 1 - back;
  __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(copy_tables.repeat[back]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(source, lanes));
  // A whole 16-byte block, so that a run going on from the 17th byte reads
  // back one block.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                   _mm_cvtsi32_si128(from[copy_tables.seventeenth[back]]));
}
#endif

// Expands whole flag groups while every byte they can read lies in the entry
// below the payload's end, every byte they can write fits, and every reference
// lies inside the output: no bounds tests inside.
template <void (*CopyReference)(std::uint8_t*, std::uint32_t)>
inline void expand_groups_with(Expansion& x, const std::uint8_t* in, std::int64_t safe_end,
                               std::uint8_t* output, std::int32_t capacity) {
  if (x.mask != 0 || x.count < WindowSize) return;
  Cursor c{in + x.read_pos, output + x.count,
           static_cast<std::uint32_t>(WindowStart + x.count) -
               static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(output + x.count)),
           x.second_of_pair, static_cast<std::uint32_t>(x.saved_length)};
  while (c.in - in + GroupInput <= safe_end && c.to - output + GroupOutput <= capacity) {
    const GroupShape& shape = group_shapes.of[*c.in++];
    copy_literals(c, shape.leading_run);
    for (std::int32_t i = 0; i < shape.references; ++i) {
      std::uint32_t back;
      std::uint32_t length = read_reference(c, back);
      CopyReference(c.to, back);
      c.to += length;
      copy_literals(c, shape.run_after[i]);
    }
  }
  x.read_pos = c.in - in;
  x.count = static_cast<std::int32_t>(c.to - output);
  x.second_of_pair = c.second_of_pair;
  x.saved_length = static_cast<std::int32_t>(c.saved_length);
}

#ifdef CMP2BMP_LZ_SSSE3
// Flattened, so that the copy is inlined into a function compiled for SSSE3.
__attribute__((target("ssse3"), flatten)) void expand_groups_ssse3(Expansion& x,
                                                                   const std::uint8_t* in,
                                                                   std::int64_t safe_end,
                                                                   std::uint8_t* output,
                                                                   std::int32_t capacity) {
  expand_groups_with<copy_reference_ssse3>(x, in, safe_end, output, capacity);
}

bool has_ssse3() {
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return present;
}
#endif

void expand_groups(Expansion& x, const std::uint8_t* in, std::int64_t safe_end,
                   std::uint8_t* output, std::int32_t capacity) {
#ifdef CMP2BMP_LZ_SSSE3
  if (has_ssse3()) return expand_groups_ssse3(x, in, safe_end, output, capacity);
#endif
  expand_groups_with<copy_reference>(x, in, safe_end, output, capacity);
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
