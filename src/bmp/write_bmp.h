// The current picture as an uncompressed, palette-indexed BMP file.
#pragma once

#include <cstdint>
#include <string>

#include "common/extract_state.h"
#include "common/safe_save.h"

// The BMP file of the current picture: 8 bits per pixel with 256 palette
// entries when colours is 256, otherwise 4 bits per pixel with 16. The
// picture's rows (width bytes, or width / 2 for 16 colours, times height) must
// lie within the pixel buffer.
void encode_bmp(const ExtractState& state, std::int32_t colours, Bytes& file);

// Saves program directory + name + ".BMP" whole or not at all; a file that
// cannot be created or written is a failure of the run.
void write_bmp(ExtractState& state, const std::string& name, std::int32_t colours);

// Hands the current picture to the run's hooks, or writes its BMP file.
void emit_picture(ExtractState& state, const std::string& name, std::int32_t colours);

// Saves bytes as path in folder whole or not at all. A temporary file that
// cannot be created fails with "file create errror.", one that cannot be
// written, closed or renamed with "file write error.".
SaveStatus save_picture(ExtractState& state, const std::string& folder, const std::string& path,
                        const Bytes& bytes, bool keep_existing = false);

// Output palette entry (blue, green, red, 0) of a stored palette word.
std::uint32_t bgr0_from_colour15(Colour15 colour);

// Little-endian numbers into a file being made, at pos.
void put_le16(Bytes& file, std::size_t pos, std::uint32_t value);
void put_le32(Bytes& file, std::size_t pos, std::uint32_t value);
