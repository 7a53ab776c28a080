/*
 * Turns the current picture in ExtractState into an uncompressed BMP and saves it. encode_bmp lays
 * out the headers, palette and rows in a byte buffer, and save_picture writes that buffer and
 * reports failures. emit_picture hands the picture to a hook when one is set and otherwise goes
 * through write_bmp.
 */
#include "bmp/write_bmp.h"

#include <cstring>

#include "common/fatal.h"
#include "common/safe_save.h"

// Each 5-bit channel moves to the top of its byte, so 31 becomes 248, not 255. Pure red, 0x001F,
// gives 0x00F80000.
std::uint32_t bgr0_from_colour15(Colour15 colour) {
  std::uint32_t red = (colour & 0x1F) << 3;
  std::uint32_t green = (colour >> 5 & 0x1F) << 3;
  std::uint32_t blue = (colour >> 10 & 0x1F) << 3;
  return blue | green << 8 | red << 16;  // bytes blue, green, red, 0 when put little-endian
}

void put_le16(Bytes& file, std::size_t pos, std::uint32_t value) {
  file[pos] = static_cast<std::uint8_t>(value);
  file[pos + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(Bytes& file, std::size_t pos, std::uint32_t value) {
  put_le16(file, pos, value & 0xFFFF);
  put_le16(file, pos + 2, value >> 16);
}

void encode_bmp(const ExtractState& state, std::int32_t colours, Bytes& file) {
  // With 256 colours a pixel takes a byte; otherwise two pixels share one.
  std::uint32_t row_bytes =
      static_cast<std::uint32_t>(colours == 256 ? state.width : state.width / 2);
  // Rows are padded to a multiple of 4: 5 bytes get 3 more. The outer remainder turns 4 into 0 for
  // rows that already fit.
  std::uint32_t pad = (4 - row_bytes % 4) % 4;
  std::uint32_t height = static_cast<std::uint32_t>(state.height);
  // The 54 header bytes and 4 per palette entry: 1078 for 256 colours, 118 for 16.
  std::uint32_t pixel_offset = static_cast<std::uint32_t>(colours) * 4 + 54;
  std::uint32_t size = pixel_offset + (row_bytes + pad) * height;
  file.assign(size, 0);  // fields of zero and pad bytes stay as they are

  file[0] = 'B';
  file[1] = 'M';
  put_le32(file, 2, size);
  put_le32(file, 10, pixel_offset);
  put_le32(file, 14, 40);  // the info header's size
  put_le32(file, 18, static_cast<std::uint32_t>(state.width));
  put_le32(file, 22, height);
  put_le16(file, 26, 1);  // planes
  put_le16(file, 28, colours == 256 ? 8 : 4);
  put_le32(file, 46, static_cast<std::uint32_t>(colours));  // 30 to 45, 50: BI_RGB and zeros
  for (std::int32_t i = 0; i < colours; ++i)
    put_le32(file, 54 + 4 * static_cast<std::size_t>(i), bgr0_from_colour15(state.palette[i]));

  std::uint8_t* out = file.data() + pixel_offset;
  // BMP stores the bottom row first, while the pixel buffer starts at the top and has no padding.
  // The signed counter makes a height of 0 run no rows.
  for (std::int64_t row = static_cast<std::int64_t>(height) - 1; row >= 0; --row) {
    std::memcpy(out, state.pixels.get() + row * row_bytes, row_bytes);
    out += row_bytes + pad;
  }
}

SaveStatus save_picture(ExtractState& state, const std::string& folder, const std::string& path,
                        const Bytes& bytes, bool keep_existing) {
  SaveResult saved = save_whole(folder, path, view_of(bytes), keep_existing);
  if (saved.status == SaveStatus::CreateFailed) {
    report_failure(state, "file create errror.[%s]\n", path, saved.reason);
  } else if (saved.status == SaveStatus::WriteFailed) {
    report_failure(state, "file write error.[%s]\n", path, saved.reason);
  }
  // Statuses other than the two failures go back to the caller unreported.
  return saved.status;
}

void write_bmp(ExtractState& state, const std::string& name, std::int32_t colours) {
  encode_bmp(state, colours, state.picture_file);
  save_picture(state, state.program_directory, state.program_directory + name + ".BMP",
               state.picture_file);
}

void emit_picture(ExtractState& state, const std::string& name, std::int32_t colours) {
  // Hooks may be present without a picture hook, so both pointers are tested.
  if (state.hooks != nullptr && state.hooks->picture != nullptr) {
    state.hooks->picture(state, name, colours);
  } else {
    write_bmp(state, name, colours);
  }
}
