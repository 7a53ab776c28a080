// The run-length coding of 4- and 8-bit BMP files (RLE4, RLE8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/bmp_reader.h"

// Expands the runs from head.pixel_offset into pixels (width x height
// indexes, rows top first, zero where the runs skip). Refused with what is
// wrong with them: a run past a row's end or the picture's last row, or data
// that ends before the end-of-picture mark.
Refusal expand_bmp_rle(ByteView file, const BmpHead& head, std::vector<std::uint8_t>& pixels);
