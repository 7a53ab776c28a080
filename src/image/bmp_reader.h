// Reads the palette BMP files that archives are built from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/extract_state.h"
#include "system/refusal.h"

// A picture of palette indexes, whatever its depth in the file.
struct IndexedPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 8;             // as in the file: 1 to 8 with a palette, else bits a pixel
  std::vector<std::uint8_t> pixels;  // one index per pixel, rows top first
  std::vector<Colour15> palette;     // the file's palette, reduced to 15 bits
};

// What a picture file may say of its size, checked before anything is
// allocated: no entry of an archive holds a picture of no pixels, of a side
// over 65535 (the widest field), or of more than PixelBytes pixels.
constexpr std::int64_t MaxPictureSide = 65535;
constexpr std::int64_t MaxPicturePixels = PixelBytes;

// Not refused when a picture may be width x height; otherwise refused with
// why not, beginning "is WIDTH x HEIGHT".
Refusal picture_size_refusal(std::int64_t width, std::int64_t height);

// What a BMP file's head says, checked against the file's size and the
// limits above: every offset and count here lies inside the file.
struct BmpHead {
  std::int64_t pixel_offset = 0;
  std::int64_t info_size = 0;  // 12 (the old OS/2 head), 40, 52, 56, 108 (V4), 124 (V5)...
  std::int64_t width = 0, height = 0;
  bool top_down = false;
  std::int64_t bits = 0;         // 1, 4, 8 with a palette; 16, 24, 32 without
  std::int64_t compression = 0;  // BmpPlain, BmpRle8, BmpRle4, or bit fields
  std::int64_t colours = 0;      // palette entries, for 1, 4 and 8 bits
  std::int64_t palette_offset = 0, palette_entry_bytes = 4;
  std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue, for 16 and 32 bits
  bool indexed() const { return bits <= 8; }
};

constexpr std::int64_t BmpPlain = 0, BmpRle8 = 1, BmpRle4 = 2, BmpBitFields = 3,
                       BmpJpeg = 4, BmpPng = 5,
                       BmpAlphaBitFields = 6;

// Reads and checks the head; refused with why the file cannot be read.
Refusal read_bmp_head(ByteView file, BmpHead& head);

// Reads a 1-, 4- or 8-bit palette BMP: uncompressed, RLE8 or RLE4, bottom-up
// or top-down, any head from the old OS/2 one to V5. Indexes are kept as
// they are, even those past the end of a short palette.
// Refused with why the file cannot be read.
Refusal read_bmp(ByteView file, IndexedPicture& picture);

// A colour of 8-bit components with the low three bits of each dropped.
Colour15 colour15_from_rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue);
