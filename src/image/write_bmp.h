// The current picture as an uncompressed, palette-indexed BMP file, made in
// memory: each tool saves it its own way.
#pragma once

#include <cstdint>
#include <string>

#include "format/extract_state.h"
#include "system/safe_save.h"

// The BMP file of the current picture: 8 bits per pixel with 256 palette
// entries when colours is 256, otherwise 4 bits per pixel with 16. The
// picture's rows (width bytes, or width / 2 for 16 colours, times height) must
// lie within the pixel buffer.
void encode_bmp(const ExtractState& state, std::int32_t colours, Bytes& file);

// The same file in two steps, for a buffer kept from picture to picture: its
// size, and the file written at file, which has room for that many bytes.
// Every byte is written, so the buffer needs no clearing.
std::size_t bmp_file_bytes(const ExtractState& state, std::int32_t colours);
void put_bmp(const ExtractState& state, std::int32_t colours, std::uint8_t* file);

// The rows of the current picture as a BMP file stores them: row_bytes of the
// pixel buffer each, then pad zero bytes, the bottom row first.
struct BmpRows {
  std::uint32_t row_bytes, pad, height;
};
BmpRows bmp_rows(const ExtractState& state, std::int32_t colours);

// The two headers and the palette of the current picture's BMP file, written
// at head; returns how many bytes they take (at most BmpHeadBytes).
constexpr std::size_t BmpHeadBytes = 54 + 4 * PaletteEntries;
std::size_t put_bmp_head(const ExtractState& state, std::int32_t colours, std::uint8_t* head);

// The message of a picture that could not be saved ("file create errror." or
// "file write error.", %s for its path), or null when it was.
const char* save_failure_message(const SaveOutcome& saved);

// Output palette entry (blue, green, red, 0) of a stored palette word.
std::uint32_t bgr0_from_colour15(Colour15 colour);

// Little-endian numbers into a file being made.
void put_le16(std::uint8_t* at, std::uint32_t value);
void put_le32(std::uint8_t* at, std::uint32_t value);
