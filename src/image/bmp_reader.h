// Reads the palette BMP files that archives are built from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/extract_state.h"

// A picture of palette indexes, whatever its depth in the file.
struct IndexedPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 8;             // 4 or 8, as in the file
  std::vector<std::uint8_t> pixels;  // one index per pixel, rows top first
  std::vector<Colour15> palette;     // the file's palette, reduced to 15 bits
};

// What a picture file may say of its size, checked before anything is
// allocated: no entry of an archive holds a picture of no pixels, of a side
// over 65535 (the widest field), or of more than PixelBytes pixels.
constexpr std::int64_t MaxPictureSide = 65535;
constexpr std::int64_t MaxPicturePixels = PixelBytes;

// An empty string when a picture may be width x height; otherwise why not,
// beginning "is WIDTH x HEIGHT".
std::string picture_size_refusal(std::int64_t width, std::int64_t height);

// Reads an uncompressed 4- or 8-bit palette BMP, bottom-up or top-down.
// Returns an empty string, or why the file cannot be read.
std::string read_bmp(ByteView file, IndexedPicture& picture);

// A colour of 8-bit components with the low three bits of each dropped.
Colour15 colour15_from_rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue);
