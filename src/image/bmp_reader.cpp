/*
 * Turns a palette BMP held in memory into one index per pixel, top row first, with colours reduced
 * to 15 bits. read_bmp_head gathers the fields and checks them in an order that matters, since
 * later sums rely on values bounded earlier. read_bmp runs it before allocating, then either
 * unpacks plain rows or hands the runs to expand_bmp_rle. A Refusal that tests true stops the work
 * at once, and an empty one means success. Depths of 16 bits and more pass the head check but are
 * refused by read_bmp.
 */
#include "image/bmp_reader.h"

#include <algorithm>

#include "image/bmp_rle.h"

namespace {

std::int64_t read_le16(ByteView bytes, std::int64_t pos) {
  // The shift binds before the |, so the bytes 34 12 read as 0x1234.
  return byte_at(bytes, pos) | byte_at(bytes, pos + 1) << 8;
}

std::uint32_t read_le32(ByteView bytes, std::int64_t pos) {
  return static_cast<std::uint32_t>(read_le16(bytes, pos)) |
         static_cast<std::uint32_t>(read_le16(bytes, pos + 2)) << 16;
}

std::int64_t read_le32_signed(ByteView bytes, std::int64_t pos) {
  // Narrowing to 32 signed bits first brings the sign back: FF FF FF FF becomes -1, where a direct
  // widening would give 4294967295.
  return static_cast<std::int32_t>(read_le32(bytes, pos));
}

constexpr std::int64_t FileHeadBytes = 14;
constexpr std::int64_t OldHeadBytes = 12;  // the OS/2 head: 16-bit sides, 3-byte palette entries

Refusal embedded_picture_refusal(const BmpHead& head) {
  if (head.compression != BmpJpeg && head.compression != BmpPng) return {};
  return Refusal::because(std::string("holds a ") +
                          (head.compression == BmpJpeg ? "JPEG" : "PNG") +
                          " picture inside a BMP head (compression " +
                          std::to_string(head.compression) +
                          "); save it as an uncompressed or RLE BMP, or as a PNG");
}

Refusal compression_refusal(const BmpHead& head) {
  std::int64_t c = head.compression;
  if (c == BmpPlain) return {};
  if (c == BmpRle8 && head.bits == 8) return {};
  // Each run-length coding is tied to one depth here, which lets expand_bmp_rle tell the depth
  // from the compression alone.
  if (c == BmpRle4 && head.bits == 4) return {};
  if ((c == BmpBitFields || c == BmpAlphaBitFields) && (head.bits == 16 || head.bits == 32))
    return {};
  return Refusal::because("compression " + std::to_string(c) + " does not go with " +
                          std::to_string(head.bits) + " bits a pixel");
}

// The palette, for 1 to 8 bits: as many entries as the head gives (all the
// depth can index when it gives none), at most 256.
Refusal palette_refusal(ByteView file, BmpHead& head) {
  if (!head.indexed()) return {};
  head.palette_offset = FileHeadBytes + head.info_size;
  head.palette_entry_bytes = head.info_size == OldHeadBytes ? 3 : 4;
  // Offset 46 holds the count in heads of 40 bytes or more; for the old head this value is
  // replaced below.
  std::int64_t given = read_le32_signed(file, 46);
  // With the palette at 26 and the pixels at 74, (74 - 26) / 3 gives 16 entries, even at 8 bits.
  // Pixels that start before the palette give less than 1.
  if (head.info_size == OldHeadBytes) {
    // The old head gives no count: the palette is what lies before the pixels.
    given = std::min(std::int64_t{1} << head.bits,
                     (head.pixel_offset - head.palette_offset) / head.palette_entry_bytes);
    if (given < 1) return Refusal::because("its palette and pixels overlap");
  }
  // A count of 0 at 4 bits becomes 16. A negative count is kept as it is, for the range test to
  // refuse.
  head.colours = given == 0 ? std::int64_t{1} << head.bits : given;
  if (head.colours < 0 || head.colours > 256)
    return Refusal::because("gives " + std::to_string(given) +
                            " palette entries; a palette holds 1 to 256");
  // The count is already between 1 and 256, so the product is small, and read_bmp can later read
  // each entry without another check.
  if (head.palette_offset + head.palette_entry_bytes * head.colours > file.size)
    return Refusal::because("palette runs past the end of the file");
  return {};
}

void read_masks(ByteView file, BmpHead& head) {
  if (head.compression == BmpBitFields || head.compression == BmpAlphaBitFields) {
    // In the head from 52 bytes on; right after a 40-byte head otherwise.
    for (int i = 0; i < 3; ++i) head.masks[i] = read_le32(file, 54 + 4 * i);
  } else if (head.bits == 16) {
    // Five bits a colour: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4.
    head.masks[0] = 0x7C00, head.masks[1] = 0x03E0, head.masks[2] = 0x001F;
  } else {
    head.masks[0] = 0xFF0000, head.masks[1] = 0xFF00, head.masks[2] = 0xFF;
  }
}

void read_indexed_rows(ByteView file, const BmpHead& head, IndexedPicture& picture) {
  std::int64_t width = head.width, height = head.height, bits = head.bits;
  // Rows are padded to whole 4-byte words: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 is 2
  // words, so 8 bytes.
  std::int64_t stride = (width * bits + 31) / 32 * 4;
  int mask = (1 << bits) - 1;
  // Every row lies inside the file: read_bmp_head checked it.
  for (std::int64_t y = 0; y < height; ++y) {
    // In a bottom-up file of 3 rows, output row 0 comes from stored row 2.
    const std::uint8_t* row =
        file.data + head.pixel_offset + stride * (head.top_down ? y : height - 1 - y);
    std::uint8_t* out = picture.pixels.data() + y * width;
    for (std::int64_t x = 0; x < width; ++x) {
      std::int64_t bit = x * bits;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 is bit 12: byte 1 is shifted
      // by 8 - 4 - 4 = 0 and the mask keeps its low half.
      out[x] = static_cast<std::uint8_t>(row[bit / 8] >> (8 - bits - bit % 8) & mask);
    }
  }
}

}  // namespace

Colour15 colour15_from_rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  // Red lands in the lowest five bits and blue in the highest: 255, 128, 8 gives 31 + 512 + 1024 =
  // 1567. A component above 255 would spill into its neighbour's bits.
  return static_cast<Colour15>((red >> 3) | (green >> 3) << 5 | (blue >> 3) << 10);
}

Refusal picture_size_refusal(std::int64_t width, std::int64_t height) {
  // Each side is bounded first, so that the product cannot overflow.
  if (width >= 1 && height >= 1 && width <= MaxPictureSide && height <= MaxPictureSide &&
      width * height <= MaxPicturePixels)
    return {};
  return Refusal::because("is " + std::to_string(width) + " x " + std::to_string(height) +
                          "; a picture has 1 to " + std::to_string(MaxPictureSide) +
                          " pixels a side and at most " + std::to_string(MaxPicturePixels) +
                          " pixels");
}

Refusal read_bmp_head(ByteView file, BmpHead& head) {
  // A reused head must carry nothing over: the old head has no compression field and relies on the
  // 0 set here.
  head = BmpHead{};
  if (file.size < FileHeadBytes + OldHeadBytes || !starts_with(file, "BM"))
    return Refusal::because("not a BMP file");
  head.pixel_offset = read_le32_signed(file, 10);
  head.info_size = read_le32_signed(file, 14);
  if (head.info_size != OldHeadBytes && (head.info_size < 40 || head.info_size > 1024))
    return Refusal::because("unsupported BMP header");
  // Once this passes, a head of 40 bytes or more reaches at least offset 54, so the fixed fields
  // read below lie inside the file.
  if (FileHeadBytes + head.info_size > file.size)
    return Refusal::because("its head runs past the end of the file");
  if (head.info_size == OldHeadBytes) {
    head.width = read_le16(file, 18);
    head.height = read_le16(file, 20);
    head.bits = read_le16(file, 24);
  } else {
    head.width = read_le32_signed(file, 18);
    head.height = read_le32_signed(file, 22);
    head.bits = read_le16(file, 28);
    head.compression = read_le32(file, 30);
  }
  // A JPEG or PNG inside a BMP head gives 0 bits a pixel: told for what it is.
  if (Refusal refused = embedded_picture_refusal(head)) return refused;
  if (head.bits != 1 && head.bits != 4 && head.bits != 8 && head.bits != 16 && head.bits != 24 &&
      head.bits != 32)
    return Refusal::because("has " + std::to_string(head.bits) +
                            " bits a pixel; a BMP has 1, 4, 8, 16, 24 or 32");
  if (Refusal refused = compression_refusal(head)) return refused;
  head.top_down = head.height < 0;
  // The height is held in 64 bits, so even -2147483648 can be negated; the size check then refuses
  // it.
  if (head.top_down) head.height = -head.height;
  if (Refusal refused = picture_size_refusal(head.width, head.height)) return refused;
  if (Refusal refused = palette_refusal(file, head)) return refused;
  read_masks(file, head);
  if (head.pixel_offset < FileHeadBytes || head.pixel_offset > file.size)
    return Refusal::because("pixels run past the end of the file");
  // The length of run data cannot be worked out from the sides, so expand_bmp_rle checks each read
  // as it goes.
  if (head.compression == BmpRle8 || head.compression == BmpRle4) return {};
  // Sides are bounded above: the product cannot overflow.
  std::int64_t stride = (head.width * head.bits + 31) / 32 * 4;
  // read_indexed_rows uses the same stride and does no checks of its own, so the two formulas must
  // stay equal.
  if (stride * head.height > file.size - head.pixel_offset)
    return Refusal::because("pixels run past the end of the file");
  return {};
}

Refusal read_bmp(ByteView file, IndexedPicture& picture) {
  BmpHead head;
  if (Refusal refused = read_bmp_head(file, head)) return refused;
  if (!head.indexed()) return Refusal::because("not a 1-, 4- or 8-bit palette picture");
  // A refusal before this point leaves the caller's picture untouched.
  picture.width = static_cast<std::int32_t>(head.width);
  picture.height = static_cast<std::int32_t>(head.height);
  picture.bits = static_cast<std::int32_t>(head.bits);
  picture.palette.clear();
  for (std::int64_t i = 0; i < head.colours; ++i) {
    std::int64_t entry = head.palette_offset + head.palette_entry_bytes * i;
    // The file stores blue, green, red, so red is at entry + 2. The fourth byte of a longer entry
    // is ignored.
    picture.palette.push_back(
        colour15_from_rgb(static_cast<std::uint32_t>(byte_at(file, entry + 2)),
                          static_cast<std::uint32_t>(byte_at(file, entry + 1)),
                          static_cast<std::uint32_t>(byte_at(file, entry))));
  }
  // The zero fill shows in the result: pixels that the runs skip keep index 0.
  picture.pixels.assign(static_cast<std::size_t>(head.width * head.height), 0);
  if (head.compression == BmpRle8 || head.compression == BmpRle4) {
    // On refusal here the sides and palette are already set, so the returned Refusal, not the
    // picture's fields, tells whether the read succeeded.
    Refusal refused = expand_bmp_rle(file, head, picture.pixels);
    if (refused) picture.pixels = {};  // a refused file holds no pixels
    return refused;
  }
  read_indexed_rows(file, head, picture);
  return {};
}
