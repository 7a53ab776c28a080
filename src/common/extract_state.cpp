/*
 * Copies and compares archive bytes under one rule, that whatever lies outside the view counts as
 * zero, and sets up and frees the working buffers. copy_bytes_partly is the slow path of
 * copy_bytes, while starts_with and take_palette go through the checked readers. The buffers have
 * to be allocated before an entry is loaded or a picture drawn.
 */
#include "common/extract_state.h"

#include <algorithm>
#include <cstring>
#include <new>

void copy_bytes_partly(ByteView from, std::int64_t pos, std::uint8_t* out, std::int64_t count) {
  if (count <= 0) return;
  std::int64_t skip = 0;  // leading bytes before the view's start
  if (pos < 0) {
    skip = std::min(count, -pos);
    std::memset(out, 0, static_cast<std::size_t>(skip));
  }
  std::int64_t start = pos + skip;
  // With size 10, pos 8 and count 5, 2 bytes are copied and 3 zeroed; a start past the end clamps
  // to 0.
  std::int64_t available = std::clamp<std::int64_t>(from.size - start, 0, count - skip);
  if (available > 0 && out + skip != from.data + start) {
    std::memmove(out + skip, from.data + start, static_cast<std::size_t>(available));
  }
  std::int64_t done = skip + available;
  std::memset(out + done, 0, static_cast<std::size_t>(count - done));
}

bool starts_with(ByteView bytes, const char* magic) {
  for (std::int64_t i = 0; magic[i] != '\0'; ++i) {
    // Past the view's end byte_at gives 0, which no character of magic equals, so a short view
    // fails here.
    if (byte_at(bytes, i) != static_cast<unsigned char>(magic[i])) return false;
  }
  return true;
}

void take_palette(ByteView from, std::int64_t pos, std::int32_t count,
                  std::array<Colour15, PaletteEntries>& palette) {
  // Keeps the writes inside the palette; entries from count on stay as they were.
  count = std::min(count, PaletteEntries);
  for (std::int32_t i = 0; i < count; ++i) {
    palette[i] = static_cast<Colour15>(read_be16(from, pos + 2 * i));
  }
}

bool allocate_buffers(ExtractState& state) {
  state.chunk.reset(new (std::nothrow) std::uint8_t[ChunkBytes]());
  if (!state.chunk) return false;
  std::uint8_t* pixels = new (std::nothrow) std::uint8_t[PixelHeadroom + PixelBytes]();
  if (pixels == nullptr) return false;
  // The stored pointer lies past the headroom, and PixelBufferDelete steps back by the same amount
  // before freeing.
  state.pixels.reset(pixels + PixelHeadroom);
  state.header.reset(new (std::nothrow) std::uint8_t[HeaderBytes]());
  return state.header != nullptr;
}

void free_buffers(ExtractState& state) {
  state.header.reset();
  state.pixels.reset();
  state.chunk.reset();
}
