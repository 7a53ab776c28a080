// Writes the current picture as an uncompressed, palette-indexed BMP file.
#pragma once

#include <cstdint>
#include <string>

#include "common/extract_state.h"

// Writes program directory + name + ".BMP": 8 bits per pixel when colours is 256,
// otherwise 4 bits per pixel with 16 palette entries. Ends the process when the
// file cannot be created or written whole. The picture's rows (width bytes, or
// width / 2 for 16 colours, times height) must lie within the pixel buffer.
void write_bmp(ExtractState& state, const std::string& name, std::int32_t colours);

// Output palette entry (blue, green, red, 0) of a stored palette word.
std::uint32_t bgr0_from_colour15(Colour15 colour);

// Little-endian numbers to the picture stream.
void put_le16(ExtractState& state, std::uint32_t value);
void put_le32(ExtractState& state, std::uint32_t value);
