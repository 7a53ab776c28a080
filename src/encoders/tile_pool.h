// What the builders and re-encoders of entries share: palette words, and the
// tile pools and maps of the tiled kinds.
#pragma once

#include <map>
#include <vector>

#include "format/layouts.h"
#include "image/bmp_reader.h"

// count palette words at pos; past the palette's end, black.
void put_palette(Bytes& out, std::size_t pos, const std::vector<Colour15>& palette,
                 std::size_t count);

// Each distinct tile gets the next tile number of the given step.
struct TilePool {
  std::map<Bytes, std::uint32_t> numbers;
  Bytes bytes;
  std::uint32_t add(const Bytes& tile, std::uint32_t step);
};

// The picture's tile map of the layout at map in out, its tiles added to the
// pool; packed tiles hold two pixels a byte.
void put_tile_map(const IndexedPicture& picture, const TileLayout& tiles, bool packed,
                  std::size_t map, TilePool& pool, Bytes& out);
