// Picture files as other programs write them, made here byte by byte from an
// indexed picture: BMP files of 8 or 4 bits, of 24 or 32, and PNG files.
#pragma once

#include <cstdint>

#include "image/bmp_reader.h"

// The BMP file cmp2bmp writes of the picture: 8 bits with 256 palette entries,
// or 4 bits with 16. Any size: cmp2bmp's encoder needs a picture that fits
// its pixel buffer.
Bytes bmp_of(const IndexedPicture& picture);

// A 24- or 32-bit BMP of the picture's colours, bottom-up.
Bytes direct_bmp_of(const IndexedPicture& picture, int bits);

// The picture as a PNG: indexed of `depth` bits, or RGB (colour type 2) or
// RGBA (6) of 8 bits; each row with the next filter type in turn.
Bytes png_of(const IndexedPicture& picture, int colour_type, int depth);

// A big-endian 32-bit number appended.
void put_be32(Bytes& out, std::uint32_t value);

// One component of a palette word, widened to 8 bits: red at shift 0, green
// at 5, blue at 10.
std::uint8_t component(Colour15 colour, int shift);
