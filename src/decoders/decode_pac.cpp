#include "decoders/decode_pac.h"

#include "archive/name_codes.h"
#include "bmp/write_bmp.h"

namespace {

constexpr std::int32_t RowBytes = PacWidth / 2;
constexpr std::int32_t TilesAcross = PacWidth / 8;
constexpr std::int32_t TilesDown = PacHeight / 8;
constexpr std::int32_t TileBytes = 32;  // 8 rows of 4 bytes

// Draws one picture from its tile map into the pixel buffer.
void draw_pac_picture(ExtractState& state, ByteView entry, std::int64_t map, std::int64_t pool) {
  for (std::int32_t ty = 0; ty < TilesDown; ++ty) {
    for (std::int32_t tx = 0; tx < TilesAcross; ++tx, map += 2) {
      std::int64_t tile = pool + std::int64_t{read_be16(entry, map)} * TileBytes;
      std::uint8_t* out = state.pixels.get() + 8 * ty * RowBytes + 4 * tx;
      for (std::int32_t r = 0; r < 8; ++r) copy_bytes(entry, tile + 4 * r, out + r * RowBytes, 4);
    }
  }
}

}  // namespace

void decode_pac(ExtractState& state, ByteView entry, std::int32_t index,
                const std::string& name_part) {
  std::int64_t set = read_be24(entry, 17);
  if (byte_at(entry, set) != 'C') return;
  state.width = PacWidth;
  state.height = PacHeight;
  take_palette(entry, set + read_be24(entry, set + 17), 16, state.palette);
  std::int32_t pictures = read_be16(entry, set + 6);
  std::int64_t pool = set + read_be24(entry, set + 25);
  std::int64_t list = set + read_be24(entry, set + 21);
  for (std::int32_t p = 0; p < pictures; ++p, list += 4) {
    draw_pac_picture(state, entry, set + read_be24(entry, list + 1) + 4, pool);
    write_bmp(state, name_part + make_set_picture_code(index, p), 16);
  }
}
