// The current picture as an indexed PNG file, its palette and pixel indices
// exactly those of its BMP file.
#pragma once

#include <cstdint>

#include "format/extract_state.h"
#include "image/bmp_reader.h"

// The PNG file of the current picture: bit depth 8 with 256 palette entries
// when colours is 256, otherwise bit depth 4 with 16 (rows of width / 2 bytes,
// high nibble first, as the pixel buffer holds them). Palette components are
// widened as the BMP file's are.
void encode_png(const ExtractState& state, std::int32_t colours, Bytes& file);

// Appends a whole chunk to a PNG file being made: length, type, data, CRC.
void append_png_chunk(Bytes& file, const char* type, const Bytes& data);

// An 8-bit indexed PNG file of picture: its palette (1 to 256 entries,
// widened as a BMP file's are) and its pixels, each of which must index it.
void encode_indexed_png(const IndexedPicture& picture, Bytes& file);
