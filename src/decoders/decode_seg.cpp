#include "decoders/decode_seg.h"

namespace {

constexpr std::int32_t FieldBase = 16;  // the three offsets count from here
constexpr std::int32_t TilesAcross = SegWidth / 8;
constexpr std::int32_t TilesDown = SegHeight / 8;
constexpr std::int32_t TileStep = 32;  // tile n starts n x 32 bytes into the pool

}  // namespace

void decode_seg(ExtractState& state, ByteView entry) {
  std::int64_t map = FieldBase + read_be24(entry, 33);
  std::int64_t pool = FieldBase + read_be24(entry, 49);
  std::int64_t palette = FieldBase + read_be24(entry, 65);
  state.width = SegWidth;
  state.height = SegHeight;
  for (std::int32_t ty = 0; ty < TilesDown; ++ty) {
    for (std::int32_t tx = 0; tx < TilesAcross; ++tx, map += 2) {
      std::int64_t tile = pool + std::int64_t{read_be16(entry, map)} * TileStep;
      std::uint8_t* out = state.pixels.get() + 8 * ty * SegWidth + 8 * tx;
      for (std::int32_t r = 0; r < 8; ++r) copy_bytes(entry, tile + 8 * r, out + r * SegWidth, 8);
    }
  }
  take_palette(entry, palette, PaletteEntries, state.palette);
}
