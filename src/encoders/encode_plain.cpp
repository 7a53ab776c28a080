// Plain picture records ("SS") and compressed entries, which pack one.
#include <algorithm>

#include "decoders/lz_expand.h"
#include "encoders/entries.h"
#include "encoders/entry_parts.h"
#include "encoders/lz_compress.h"
#include "encoders/tile_pool.h"
#include "format/big_endian.h"
#include "format/layouts.h"
#include "system/threads.h"

namespace {

// Width, height, palette_words palette words and the pixels of a record whose
// head is in place.
void put_plain_picture(Bytes& record, const IndexedPicture& picture, std::size_t palette_words) {
  using namespace PlainLayout;
  put_be16(record, WidthAt, static_cast<std::uint32_t>(picture.width));
  put_be16(record, HeightAt, static_cast<std::uint32_t>(picture.height));
  put_palette(record, PaletteAt, picture.palette, palette_words);
  put_pixels(record, PixelsAt, picture.pixels);
}

Refusal plain_record(const IndexedPicture& picture, std::int64_t pixel_room, const char* kind,
                     Bytes& record) {
  if (Refusal refused = pixel_room_refusal(picture, pixel_room, kind)) return refused;
  record.assign(PlainLayout::PixelsAt, 0);
  put_magic(record, 0, PlainLayout::Magic);
  put_plain_picture(record, picture, PaletteEntries);
  return {};
}

// The plain record around the picture: the old record's head, and its bytes
// past the pixels when the size stays.
Refusal edit_plain_record(ByteView old_record, const IndexedPicture& picture,
                          std::int64_t pixel_room, const char* kind, Bytes& record) {
  using namespace PlainLayout;
  if (Refusal refused = pixel_room_refusal(picture, pixel_room, kind)) return refused;
  bool same_size = read_be16(old_record, WidthAt) == picture.width &&
                   read_be16(old_record, HeightAt) == picture.height;
  record = bytes_of(old_record, 0,
                    same_size ? std::max<std::int64_t>(old_record.size, PixelsAt) : PixelsAt);
  put_plain_picture(record, picture, picture.palette.size());
  return {};
}

// The record packed as a compressed entry, when its payload's length fits.
Refusal pack_record(const Bytes& record, Bytes& entry) {
  Bytes payload = lz_compress(record.data(), record.size());
  // The length's top byte tells the kind apart: at most MaxLengthTop.
  constexpr std::size_t MostPayload = (CompressedLayout::MaxLengthTop + 1) * 65536 - 1;
  if (payload.size() > MostPayload) {
    return Refusal::because("packs to " + std::to_string(payload.size()) +
                            " bytes; a compressed entry holds " + std::to_string(MostPayload));
  }
  entry = make_compressed_bytes(payload);
  return {};
}

// What a compressed entry's record may hold: its head lies before the pixels
// in the pixel buffer.
constexpr std::int64_t CompressedPixelRoom = PixelBytes - PlainLayout::PixelsAt;

}  // namespace

Refusal make_plain_entry(const IndexedPicture& picture, Bytes& entry) {
  return plain_record(picture, PixelBytes, PlainWords, entry);
}

Refusal make_compressed_entry(const IndexedPicture& picture, Bytes& entry) {
  Bytes record;
  if (Refusal refused = plain_record(picture, CompressedPixelRoom, CompressedWords, record))
    return refused;
  return pack_record(record, entry);
}

Refusal reencode_plain(ByteView entry, const IndexedPicture& picture, Bytes& out) {
  return edit_plain_record(entry, picture, PixelBytes, PlainWords, out);
}

namespace {

// Reused from entry to entry: a fresh one costs its clearing.
struct ReencodeExpansion {
  Bytes bytes = Bytes(PixelBytes);
};

}  // namespace

Refusal reencode_compressed(ByteView entry, const IndexedPicture& picture, Bytes& out) {
  Bytes& expanded = thread_scratch<ReencodeExpansion>().bytes;
  std::int32_t count = lz_expand(entry, expanded.data(), PixelBytes);
  Bytes record;
  if (Refusal refused = edit_plain_record({expanded.data(), count}, picture, CompressedPixelRoom,
                                          CompressedWords, record))
    return refused;
  return pack_record(record, out);
}
