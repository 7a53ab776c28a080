#include "decoders/decode_seg.h"

#include "decoders/tile_map.h"

namespace {

constexpr std::int32_t FieldBase = 16;  // the three offsets count from here
// 8 x 8 tiles of a byte per pixel; tile n starts n x 32 bytes into the pool,
// so neighbouring tiles overlap by half.
constexpr TileLayout SegTiles = {SegWidth / 8, SegHeight / 8, 8, 32, SegWidth};

}  // namespace

void decode_seg(ExtractState& state, ByteView entry) {
  std::int64_t map = FieldBase + read_be24(entry, 33);
  std::int64_t pool = FieldBase + read_be24(entry, 49);
  std::int64_t palette = FieldBase + read_be24(entry, 65);
  state.width = SegWidth;
  state.height = SegHeight;
  draw_tile_map<8>(entry, map, pool, SegTiles, state.pixels.get());
  take_palette(entry, palette, PaletteEntries, state.palette);
}
