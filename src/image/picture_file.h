// Reads an edited picture back: palette BMPs and PNGs give palette indexes,
// 24- and 32-bit BMPs and RGB(A) PNGs a colour per pixel.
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

// A BMP (uncompressed 4 or 8 bits with a palette, 24 bits, or 32 bits plain or
// with bit-field masks) or a PNG (colour types 2, 3 and 6, 8 bits a sample, or
// 1 to 8 bits an index; not interlaced), told apart by their first bytes.
// Returns an empty string, or why the file cannot be read.
std::string read_picture_file(ByteView file, PictureFile& picture);

// The PNG reader alone.
std::string read_png(ByteView file, PictureFile& picture);
