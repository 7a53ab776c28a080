// Tiled 512 x 240 screens ("SEG").
#include "encoders/entries.h"
#include "encoders/entry_parts.h"
#include "encoders/tile_pool.h"
#include "format/big_endian.h"
#include "format/layouts.h"

namespace {

// After a head of map bytes already in out: the three fields, then the map,
// palette_words palette words and the pool of distinct tiles.
void put_screen(const IndexedPicture& picture, std::size_t map, std::size_t palette_words,
                Bytes& out) {
  using namespace SegLayout;
  std::size_t palette = map + 2 * Tiles.tiles_across * Tiles.tiles_down,
              pool = palette + 2 * PaletteEntries;
  out.resize(pool, 0);
  put_be24(out, MapField, static_cast<std::uint32_t>(map - FieldBase));
  put_be24(out, PaletteField, static_cast<std::uint32_t>(palette - FieldBase));
  put_be24(out, PoolField, static_cast<std::uint32_t>(pool - FieldBase));
  put_palette(out, palette, picture.palette, palette_words);
  TilePool tiles;
  put_tile_map(picture, Tiles, false, map, tiles, out);
  out.insert(out.end(), tiles.bytes.begin(), tiles.bytes.end());
}

}  // namespace

Refusal make_seg_entry(const IndexedPicture& picture, Bytes& entry) {
  using namespace SegLayout;
  if (Refusal refused = fixed_size_refusal(picture, Width, Height, ScreenWords)) return refused;
  // Fields, then the map at 80; tiles at even numbers, since neighbouring
  // numbers overlap by half a tile.
  constexpr std::size_t Map = 80;
  entry.assign(Map, 0);
  put_magic(entry, 0, Magic);
  put_screen(picture, Map, PaletteEntries, entry);
  return {};
}

Refusal reencode_seg(ByteView entry, const IndexedPicture& picture, Bytes& out) {
  using namespace SegLayout;
  if (Refusal refused = fixed_size_refusal(picture, Width, Height, ScreenWords)) return refused;
  std::int64_t head = kept_head(
      FieldsEnd, {FieldBase + read_be24(entry, MapField), FieldBase + read_be24(entry, PoolField),
                  FieldBase + read_be24(entry, PaletteField)});
  out = bytes_of(entry, 0, head);
  put_screen(picture, static_cast<std::size_t>(head), picture.palette.size(), out);
  return {};
}
