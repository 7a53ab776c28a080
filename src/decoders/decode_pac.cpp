#include "decoders/decode_pac.h"

#include "archive/name_codes.h"
#include "bmp/write_bmp.h"
#include "decoders/tile_map.h"

namespace {

// 8 x 8 tiles of two pixels a byte, 32 bytes apart in the pool.
constexpr TileLayout PacTiles = {PacWidth / 8, PacHeight / 8, 4, 32, PacWidth / 2};

}  // namespace

void decode_pac(ExtractState& state, ByteView entry, std::int32_t index, std::int32_t entry_count,
                const std::string& name_part) {
  std::int64_t set = read_be24(entry, 17);
  if (byte_at(entry, set) != 'C') return;
  state.width = PacWidth;
  state.height = PacHeight;
  take_palette(entry, set + read_be24(entry, set + 17), 16, state.palette);
  std::int32_t pictures = read_be16(entry, set + 6);
  std::int64_t pool = set + read_be24(entry, set + 25);
  std::int64_t list = set + read_be24(entry, set + 21);
  bool clash = set_codes_clash(index, pictures, entry_count);
  for (std::int32_t p = 0; p < pictures; ++p, list += 4) {
    draw_tile_map<4>(entry, set + read_be24(entry, list + 1) + 4, pool, PacTiles,
                     state.pixels.get());
    write_bmp(state, name_part + make_set_picture_code(index, p, clash), 16);
  }
}
