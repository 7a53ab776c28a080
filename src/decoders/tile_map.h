// Tiled pictures: a map of 16-bit tile numbers, read straight through, places
// 8-row tiles from a pool onto the picture, row of tiles by row of tiles.
#pragma once

#include <cstring>

#include "format/extract_state.h"
#include "format/layouts.h"

// Copies one tile of 8 rows, stored row after row at pos, to out; bytes past
// the entry read as zero.
template <std::int32_t RowBytes>
inline void copy_tile(ByteView entry, std::int64_t pos, std::uint8_t* out,
                      std::int32_t line_bytes) {
  constexpr std::int32_t TileBytes = TileSide * RowBytes;
  if (pos >= 0 && pos + TileBytes <= entry.size) {
    for (std::int32_t r = 0; r < TileSide; ++r)
      std::memcpy(out + r * line_bytes, entry.data + pos + r * RowBytes, RowBytes);
  } else if (pos >= entry.size || pos + TileBytes <= 0) {
    for (std::int32_t r = 0; r < TileSide; ++r) std::memset(out + r * line_bytes, 0, RowBytes);
  } else {
    for (std::int32_t r = 0; r < TileSide; ++r)
      copy_bytes(entry, pos + r * RowBytes, out + r * line_bytes, RowBytes);
  }
}

// Draws the whole picture from the map at map and the pool at pool.
template <std::int32_t RowBytes>
void draw_tile_map(ByteView entry, std::int64_t map, std::int64_t pool, const TileLayout& layout,
                   std::uint8_t* pixels) {
  for (std::int32_t ty = 0; ty < layout.tiles_down; ++ty) {
    std::uint8_t* line = pixels + TileSide * ty * layout.line_bytes;
    for (std::int32_t tx = 0; tx < layout.tiles_across; ++tx, map += 2) {
      std::int64_t tile = pool + std::int64_t{read_be16(entry, map)} * layout.tile_step;
      copy_tile<RowBytes>(entry, tile, line + tx * RowBytes, layout.line_bytes);
    }
  }
}
