/*
 * Builds a palette-indexed BMP in memory from the picture's pixel rows and 15-bit palette.
 * bmp_rows is the one source of row length, padding and height, so the size bmp_file_bytes
 * promises matches what put_bmp writes. put_bmp lets put_bmp_head lay down headers and palette,
 * then adds the rows from the offset it returns.
 */
#include "image/write_bmp.h"

#include <cstring>

#include "system/safe_save.h"

// Each five-bit channel moves to the top of its byte, low three bits zero: 0x001F, full red, gives
// 0x00F80000, and 0x7FFF gives 0x00F8F8F8.
std::uint32_t bgr0_from_colour15(Colour15 colour) {
  std::uint32_t red = (colour & 0x1F) << 3;
  std::uint32_t green = (colour >> 5 & 0x1F) << 3;
  std::uint32_t blue = (colour >> 10 & 0x1F) << 3;
  return blue | green << 8 | red << 16;  // bytes blue, green, red, 0 when put little-endian
}

void put_le16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
  put_le16(at, value & 0xFFFF);
  put_le16(at + 2, value >> 16);
}

BmpRows bmp_rows(const ExtractState& state, std::int32_t colours) {
  std::uint32_t row_bytes =
      static_cast<std::uint32_t>(colours == 256 ? state.width : state.width / 2);
  // BMP rows end on a four-byte boundary. Width 10 in 16 colours gives 5 bytes and pad 3; the
  // outer % 4 turns a pad of 4 into 0 when row_bytes already divides evenly.
  return {row_bytes, (4 - row_bytes % 4) % 4, static_cast<std::uint32_t>(state.height)};
}

std::size_t put_bmp_head(const ExtractState& state, std::int32_t colours, std::uint8_t* head) {
  BmpRows rows = bmp_rows(state, colours);
  // Pixels follow 54 header bytes and four per palette entry: 1078 for 256 colours, 118 for 16.
  std::uint32_t pixel_offset = static_cast<std::uint32_t>(colours) * 4 + 54;
  std::memset(head, 0, 54);
  head[0] = 'B';
  head[1] = 'M';
  put_le32(head + 2, pixel_offset + (rows.row_bytes + rows.pad) * rows.height);
  put_le32(head + 10, pixel_offset);
  put_le32(head + 14, 40);  // the info header's size
  put_le32(head + 18, static_cast<std::uint32_t>(state.width));
  put_le32(head + 22, rows.height);
  put_le16(head + 26, 1);  // planes
  put_le16(head + 28, colours == 256 ? 8 : 4);
  put_le32(head + 46, static_cast<std::uint32_t>(colours));  // 30 to 45, 50: BI_RGB and zeros
  for (std::int32_t i = 0; i < colours; ++i)
    put_le32(head + 54 + 4 * i, bgr0_from_colour15(state.palette[i]));
  return pixel_offset;
}

std::size_t bmp_file_bytes(const ExtractState& state, std::int32_t colours) {
  BmpRows rows = bmp_rows(state, colours);
  return 54 + 4 * static_cast<std::size_t>(colours) +
         std::size_t{rows.row_bytes + rows.pad} * rows.height;
}

void put_bmp(const ExtractState& state, std::int32_t colours, std::uint8_t* file) {
  BmpRows rows = bmp_rows(state, colours);
  std::uint8_t* out = file + put_bmp_head(state, colours, file);
  // The buffer holds the top row first, the file the bottom one. The signed counter can pass below
  // zero to end the loop, and a height of 0 writes no rows.
  for (std::int64_t row = std::int64_t{rows.height} - 1; row >= 0; --row) {
    std::memcpy(out, state.pixels.get() + row * rows.row_bytes, rows.row_bytes);
    std::memset(out + rows.row_bytes, 0, rows.pad);
    out += rows.row_bytes + rows.pad;
  }
}

void encode_bmp(const ExtractState& state, std::int32_t colours, Bytes& file) {
  file.resize(bmp_file_bytes(state, colours));
  put_bmp(state, colours, file.data());
}

// The caller must fill the %s with the path.
const char* save_failure_message(const SaveOutcome& saved) {
  if (!saved.refusal) return nullptr;
  return saved.not_created ? "file create errror.[%s]\n" : "file write error.[%s]\n";
}
