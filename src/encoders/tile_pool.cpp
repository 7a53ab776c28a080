/*
 * Turns a picture into a map of tile numbers and a pool of distinct tiles. Tiles are cut row by
 * row, looked up in the pool by their bytes, and the number found or newly given goes into the
 * map. One pool may serve several maps, so equal tiles are stored once.
 */
#include "encoders/tile_pool.h"

#include <cstring>

#include "format/big_endian.h"

namespace {

// Tile numbers of whole tiles that do not overlap lie this far apart.
std::uint32_t number_step(const TileLayout& tiles) {
  // If row_bytes is 8 and tile_step is 32, an 8-row tile spans 64 bytes and numbers go up by 2.
  return static_cast<std::uint32_t>(TileSide * tiles.row_bytes / tiles.tile_step);
}

// The 8 x 8 tile at tile column tx and row ty, one byte per pixel or, packed, two.
Bytes cut_tile(const IndexedPicture& picture, std::int32_t tx, std::int32_t ty, bool packed) {
  std::int32_t row_bytes = packed ? TileSide / 2 : TileSide;
  Bytes tile(static_cast<std::size_t>(TileSide * row_bytes));
  std::uint8_t* out = tile.data();
  for (std::int32_t r = 0; r < TileSide; ++r, out += row_bytes) {
    // Nothing checks the bounds, so the picture must cover the whole tile.
    const std::uint8_t* row =
        picture.pixels.data() + (TileSide * ty + r) * picture.width + TileSide * tx;
    if (!packed) {
      std::memcpy(out, row, TileSide);
      continue;
    }
    // The left pixel takes the high half: 3 and 10 give 0x3A. Values must be below 16, or the
    // right one spills into the left.
    for (std::int32_t x = 0; x < row_bytes; ++x)
      out[x] = static_cast<std::uint8_t>(row[2 * x] << 4 | row[2 * x + 1]);
  }
  return tile;
}

}  // namespace

void put_palette(Bytes& out, std::size_t pos, const std::vector<Colour15>& palette,
                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    put_be16(out, pos + 2 * i, i < palette.size() ? palette[i] : 0);
}

std::uint32_t TilePool::add(const Bytes& tile, std::uint32_t step) {
  // The size is taken before the insertion, so new tiles get 0, step, 2 * step; a known tile keeps
  // its number.
  auto found = numbers.emplace(tile, static_cast<std::uint32_t>(numbers.size()) * step);
  if (found.second) bytes.insert(bytes.end(), tile.begin(), tile.end());
  return found.first->second;
}

void put_tile_map(const IndexedPicture& picture, const TileLayout& tiles, bool packed,
                  std::size_t map, TilePool& pool, Bytes& out) {
  for (std::int32_t ty = 0; ty < tiles.tiles_down; ++ty) {
    for (std::int32_t tx = 0; tx < tiles.tiles_across; ++tx) {
      std::size_t word = map + 2 * static_cast<std::size_t>(ty * tiles.tiles_across + tx);
      // The map must already have room in out, and only the low 16 bits of a number are stored.
      put_be16(out, word, pool.add(cut_tile(picture, tx, ty, packed), number_step(tiles)));
    }
  }
}
