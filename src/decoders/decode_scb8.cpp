#include "decoders/decode_scb8.h"

bool decode_scb8(ExtractState& state, ByteView entry) {
  std::int32_t colours = read_be16(entry, 28);
  take_palette(entry, 32, colours, state.palette);
  std::int64_t sub_head = 32 + 2 * std::int64_t{colours};
  std::int32_t records = byte_at(entry, sub_head + 1) + 1;
  std::int64_t first_record = sub_head + 4;
  std::int32_t width = 8 * byte_at(entry, first_record + 4);
  std::int32_t height = byte_at(entry, first_record + 5);
  if (width == 0 || height == 0 || width * height > PixelBytes) return false;
  state.width = width;
  state.height = height;
  copy_bytes(entry, first_record + 8 * records, state.pixels.get(), width * height);
  return true;
}
