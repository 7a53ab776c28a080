/*
 * Finds an 8-bit picture behind a palette of variable length: the colour count places the
 * sub-head, and the sub-head's record count places the pixels. Decoding and listing follow the
 * same offsets and size limits.
 */
#include "decoders/decode_scb8.h"

#include <algorithm>

#include "format/layouts.h"

bool decode_scb8(ExtractState& state, ByteView entry) {
  using namespace Scb8Layout;
  std::int32_t colours = read_be16(entry, ColoursAt);
  take_palette(entry, PaletteAt, colours, state.palette);
  // Uses the uncapped count: with 300 colours the sub-head lies 600 bytes past PaletteAt, though
  // at most 256 entries are taken.
  std::int64_t sub_head = PaletteAt + 2 * std::int64_t{colours};
  // The byte holds one less than the number of records, so 0 means one.
  std::int32_t records = byte_at(entry, sub_head + RecordCountAt) + 1;
  std::int64_t first_record = sub_head + SubHeadBytes;
  std::int32_t width = WidthUnit * byte_at(entry, first_record + WidthAt);
  std::int32_t height = byte_at(entry, first_record + HeightAt);
  // The palette has already been taken here, so an entry refused for its size still changes the
  // colours later entries may inherit.
  if (width == 0 || height == 0 || width * height > PixelBytes) return false;
  state.width = width;
  state.height = height;
  copy_bytes(entry, first_record + RecordBytes * records, state.pixels.get(), width * height);
  return true;
}

std::int32_t scb8_palette_entries(ByteView entry) {
  return std::min(read_be16(entry, Scb8Layout::ColoursAt), PaletteEntries);
}

void describe_scb8(ListedEntry& listed, ByteView entry) {
  using namespace Scb8Layout;
  std::int64_t first_record =
      PaletteAt + 2 * std::int64_t{read_be16(entry, ColoursAt)} + SubHeadBytes;
  listed.set_size(WidthUnit * byte_at(entry, first_record + WidthAt),
                  byte_at(entry, first_record + HeightAt));
  if (listed.width == 0 || listed.height == 0) {
    listed.note = NoPictureNote;
  } else if (listed.width * listed.height > PixelBytes) {
    listed.note = TooLargeNote;
  }
}
