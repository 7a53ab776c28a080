// SCB8 entries: one 8-bit picture with a palette of its own length.
#include <algorithm>

#include "encoders/entries.h"
#include "encoders/entry_parts.h"
#include "encoders/tile_pool.h"
#include "format/big_endian.h"
#include "format/layouts.h"

namespace {

// The make and re-encode paths share one test through this and word their refusals differently.
enum class Scb8Fault { None, Width, Height, Pixels };

// What keeps an SCB8 entry from holding the picture, tested in this order.
Scb8Fault scb8_fault(const IndexedPicture& picture) {
  using namespace Scb8Layout;
  // The width is stored as a count of 8-pixel units in one byte: 320 is kept as 40, and 255 units
  // give the limit of 2040.
  if (picture.width == 0 || picture.width % WidthUnit != 0 ||
      picture.width > MaxWidthUnits * WidthUnit)
    return Scb8Fault::Width;
  if (picture.height == 0 || picture.height > MaxHeight) return Scb8Fault::Height;
  // Widened before multiplying, so the product is formed in 64 bits.
  if (std::int64_t{picture.width} * picture.height > PixelBytes) return Scb8Fault::Pixels;
  return Scb8Fault::None;
}

// The picture's palette, its size in the first record at first_record, and
// its pixels at pixels.
void put_scb8_picture(const IndexedPicture& picture, std::size_t first_record, std::size_t pixels,
                      Bytes& out) {
  using namespace Scb8Layout;
  put_palette(out, PaletteAt, picture.palette, picture.palette.size());
  out[first_record + WidthAt] = static_cast<std::uint8_t>(picture.width / WidthUnit);
  out[first_record + HeightAt] = static_cast<std::uint8_t>(picture.height);
  put_pixels(out, pixels, picture.pixels);
}

}  // namespace

Refusal make_scb8_entry(const IndexedPicture& picture, Bytes& entry) {
  using namespace Scb8Layout;
  switch (scb8_fault(picture)) {
    case Scb8Fault::Width:
      return Refusal::because("width must be a multiple of 8 from 8 to 2040");
    case Scb8Fault::Height:
      return Refusal::because("height must be from 1 to 255");
    case Scb8Fault::Pixels:
      return Refusal::because("more pixels than a picture can hold");
    case Scb8Fault::None:
      break;
  }
  std::size_t colours = picture.palette.size();
  // The palette takes two bytes a colour, so the record's place moves with its length: 16 colours
  // put it 32 + SubHeadBytes past PaletteAt.
  std::size_t first_record = PaletteAt + 2 * colours + SubHeadBytes;
  entry.assign(first_record + RecordBytes, 0);
  put_magic(entry, 0, Magic);
  put_be16(entry, ColoursAt, static_cast<std::uint32_t>(colours));
  // entry.size() is here the end of the only record, so the pixels follow it directly.
  put_scb8_picture(picture, first_record, entry.size(), entry);
  return {};
}

// Puts a new picture into an existing entry, keeping the old head and records. The colour count
// stays as entry has it, and the places below derive from it, so the palette passed must not be
// longer than that count.
Refusal reencode_scb8(ByteView entry, const IndexedPicture& picture, Bytes& out) {
  using namespace Scb8Layout;
  switch (scb8_fault(picture)) {
    case Scb8Fault::Width:
      return Refusal::because("is " + std::to_string(picture.width) +
                              " wide; SCB8 widths are multiples of 8 up to 2040");
    case Scb8Fault::Height:
      return Refusal::because("is " + std::to_string(picture.height) +
                              " high; SCB8 heights are 1 to 255");
    case Scb8Fault::Pixels:
      return Refusal::because("has more pixels than a picture can hold");
    case Scb8Fault::None:
      break;
  }
  std::int64_t sub_head = PaletteAt + 2 * std::int64_t{read_be16(entry, ColoursAt)};
  std::int64_t first_record = sub_head + SubHeadBytes;
  // The count byte holds one less than the number of records: 0 means one, 2 means three. The
  // pixels start past them all.
  std::int64_t pixels = first_record + RecordBytes * (byte_at(entry, sub_head + RecordCountAt) + 1);
  // Only the first record's size is compared and rewritten.
  bool same_size = WidthUnit * byte_at(entry, first_record + WidthAt) == picture.width &&
                   byte_at(entry, first_record + HeightAt) == picture.height;
  // With the size unchanged, whatever follows the pixels in entry is kept; otherwise the copy
  // stops where the pixels begin.
  out = bytes_of(entry, 0, same_size ? std::max(entry.size, pixels) : pixels);
  put_scb8_picture(picture, static_cast<std::size_t>(first_record),
                   static_cast<std::size_t>(pixels), out);
  return {};
}
