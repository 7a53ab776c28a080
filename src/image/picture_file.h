// Reads an edited picture back: palette BMPs and PNGs give palette indexes,
// 16-, 24- and 32-bit BMPs and grey or RGB PNGs a colour per pixel.
#pragma once

#include <string>
#include <vector>

#include "image/bmp_reader.h"

struct PictureFile {
  // width and height always; pixels and palette when the file has a palette
  IndexedPicture indexed;
  bool direct_colour = false;
  std::vector<Colour15> colours;  // one per pixel, rows top first, when direct_colour
  bool size_refused = false;      // the file was refused for the size its head gives
};

// A BMP (1, 4 or 8 bits with a palette, plain or RLE; 16, 24 or 32 bits,
// plain or with bit-field masks; any head from OS/2's to V5) or a PNG (every
// colour type and depth, interlaced or not; 16-bit samples by their high byte,
// alpha and tRNS left aside), told apart by their first bytes.
// Refused with why the file cannot be read.
Refusal read_picture_file(ByteView file, PictureFile& picture);

// The PNG reader alone.
Refusal read_png(ByteView file, PictureFile& picture);
