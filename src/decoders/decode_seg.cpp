/*
 * Draws a fixed-size tiled screen from a map, a tile pool and a palette, each found through an
 * offset stored in the entry.
 */
#include "decoders/decode_seg.h"

#include "decoders/tile_map.h"

void decode_seg(ExtractState& state, ByteView entry) {
  using namespace SegLayout;
  // The stored offsets count from FieldBase, not from the entry's start.
  std::int64_t map = FieldBase + read_be24(entry, MapField);
  std::int64_t pool = FieldBase + read_be24(entry, PoolField);
  std::int64_t palette = FieldBase + read_be24(entry, PaletteField);
  state.width = Width;
  state.height = Height;
  draw_tile_map<Tiles.row_bytes>(entry, map, pool, Tiles, state.pixels.get());
  take_palette(entry, palette, PaletteEntries, state.palette);
}

void describe_seg(ListedEntry& listed, ByteView) {
  listed.set_size(SegLayout::Width, SegLayout::Height);
}
