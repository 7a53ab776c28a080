/*
 * Loads palette words into the working state and manages its three large buffers, which start out
 * zeroed.
 */
#include "format/extract_state.h"

#include <algorithm>
#include <cstring>
#include <new>

void take_palette(ByteView from, std::int64_t pos, std::int32_t count,
                  std::array<Colour15, PaletteEntries>& palette) {
  // Extra words are ignored; entries from count on keep their colours.
  count = std::min(count, PaletteEntries);
  for (std::int32_t i = 0; i < count; ++i) {
    palette[i] = static_cast<Colour15>(read_be16(from, pos + 2 * i));
  }
}

bool allocate_buffers(ExtractState& state) {
  state.chunk.reset(new (std::nothrow) std::uint8_t[ChunkBytes]());
  if (!state.chunk) return false;
  std::uint8_t* pixels = new (std::nothrow) std::uint8_t[PixelHeadroom + PixelBytes]();
  // Tested before the headroom is added, since the shifted pointer would no longer be null. The
  // deleter subtracts it again.
  if (pixels == nullptr) return false;
  state.pixels.reset(pixels + PixelHeadroom);
  state.header.reset(new (std::nothrow) std::uint8_t[HeaderBytes]());
  return state.header != nullptr;
}

void free_buffers(ExtractState& state) {
  state.header.reset();
  state.pixels.reset();
  state.chunk.reset();
}
