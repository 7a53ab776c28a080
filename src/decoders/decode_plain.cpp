/*
 * Reads a picture record's size, palette and pixels into the extraction state, whether the record
 * lies in the entry or was expanded into the pixel buffer. The describing functions read the same
 * size fields and apply the same room limits, but leave the state alone.
 */
#include "decoders/decode_plain.h"

#include "decoders/lz_expand.h"
#include "system/threads.h"

bool take_plain_picture(ExtractState& state, ByteView record, std::int64_t pixel_room) {
  using namespace PlainLayout;
  std::int32_t width = read_be16(record, WidthAt);
  std::int32_t height = read_be16(record, HeightAt);
  // Widened first: two 16-bit sides can reach 65535 x 65535 = 4294836225, past a signed 32-bit
  // integer.
  std::int64_t pixel_count = std::int64_t{width} * height;
  if (pixel_count > pixel_room) return false;
  state.width = width;
  state.height = height;
  take_palette(record, PaletteAt, PaletteEntries, state.palette);
  copy_bytes(record, PixelsAt, state.pixels.get(), pixel_count);
  return true;
}

bool take_expanded_picture(ExtractState& state, std::int32_t expanded) {
  // The view starts in the headroom, so the record's pixels already stand at the buffer's front
  // and take_plain_picture copies them onto themselves.
  ByteView record{state.pixels.get() - PlainLayout::PixelsAt, expanded};
  if (!starts_with(record, PlainLayout::Magic)) return false;
  return take_plain_picture(state, record, PixelBytes - PlainLayout::PixelsAt);
}

namespace {

void describe_record(ListedEntry& listed, ByteView record, std::int64_t pixel_room) {
  listed.set_size(read_be16(record, PlainLayout::WidthAt),
                  read_be16(record, PlainLayout::HeightAt));
  if (listed.width * listed.height > pixel_room) listed.note = TooLargeNote;
}

// Reused from entry to entry: a fresh one costs its clearing.
struct ListingExpansion {
  Bytes bytes = Bytes(PixelBytes);
};

}  // namespace

void describe_plain(ListedEntry& listed, ByteView entry) {
  describe_record(listed, entry, PixelBytes);
}

void describe_compressed(ListedEntry& listed, ByteView entry) {
  Bytes& expanded = thread_scratch<ListingExpansion>().bytes;
  // The scratch keeps an earlier entry's bytes, so the view ends at the count lz_expand returns.
  ByteView record{expanded.data(), lz_expand(entry, expanded.data(), PixelBytes)};
  if (!starts_with(record, PlainLayout::Magic)) {
    listed.note = NoPictureNote;
    return;
  }
  describe_record(listed, record, PixelBytes - PlainLayout::PixelsAt);
}
