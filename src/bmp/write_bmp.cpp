#include "bmp/write_bmp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"

namespace {

void flush_picture(PictureStream& picture) {
  if (picture.used == 0) return;
  std::size_t count = static_cast<std::size_t>(picture.used);
  if (std::fwrite(picture.buffer.data(), 1, count, picture.file) != count) picture.failed = true;
  picture.used = 0;
}

void put_bytes(PictureStream& picture, const std::uint8_t* bytes, std::int32_t count) {
  while (count > 0) {
    if (picture.used == PictureBufferBytes) flush_picture(picture);
    std::int32_t step = std::min(count, PictureBufferBytes - picture.used);
    std::memcpy(picture.buffer.data() + picture.used, bytes, static_cast<std::size_t>(step));
    picture.used += step;
    bytes += step;
    count -= step;
  }
}

void put_zeros(PictureStream& picture, std::int32_t count) {
  static const std::uint8_t zeros[4] = {};
  put_bytes(picture, zeros, count);
}

// Closes the picture file; a file that did not reach the disk whole is removed
// and ends the run, like a file that cannot be created.
void close_picture(PictureStream& picture, const std::string& path) {
  flush_picture(picture);
  if (std::fclose(picture.file) != 0) picture.failed = true;
  picture.file = nullptr;
  if (picture.failed) {
    std::remove(path.c_str());
    fatal("file write error.[%s]\n", path);
  }
}

std::FILE* open_picture_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file != nullptr)
    std::setvbuf(file, nullptr, _IONBF, 0);  // the picture stream gathers its own blocks
  return file;
}

}  // namespace

std::uint32_t bgr0_from_colour15(Colour15 colour) {
  std::uint32_t red = (colour & 0x1F) << 3;
  std::uint32_t green = (colour >> 5 & 0x1F) << 3;
  std::uint32_t blue = (colour >> 10 & 0x1F) << 3;
  return blue | green << 8 | red << 16;  // bytes blue, green, red, 0 when put little-endian
}

void put_le16(ExtractState& state, std::uint32_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                 static_cast<std::uint8_t>(value >> 8)};
  put_bytes(state.picture, bytes, 2);
}

void put_le32(ExtractState& state, std::uint32_t value) {
  put_le16(state, value & 0xFFFF);
  put_le16(state, value >> 16);
}

void write_bmp(ExtractState& state, const std::string& name, std::int32_t colours) {
  std::string path = state.program_directory + name + ".BMP";
  PictureStream& picture = state.picture;
  picture.file = state.open_picture ? state.open_picture(path) : open_picture_file(path);
  if (picture.file == nullptr) fatal("file create errror.[%s]\n", path);
  picture.used = 0;
  picture.failed = false;

  std::uint32_t row_bytes =
      static_cast<std::uint32_t>(colours == 256 ? state.width : state.width / 2);
  std::uint32_t pad = (4 - row_bytes % 4) % 4;
  std::uint32_t height = static_cast<std::uint32_t>(state.height);
  std::uint32_t pixel_offset = static_cast<std::uint32_t>(colours) * 4 + 54;

  put_le16(state, 'B' | 'M' << 8);
  put_le32(state, pixel_offset + (row_bytes + pad) * height);
  put_le32(state, 0);
  put_le32(state, pixel_offset);
  put_le32(state, 40);
  put_le32(state, static_cast<std::uint32_t>(state.width));
  put_le32(state, height);
  put_le16(state, 1);
  put_le16(state, colours == 256 ? 8 : 4);
  for (int field = 0; field < 4; ++field) put_le32(state, 0);  // BI_RGB, size, resolutions
  put_le32(state, static_cast<std::uint32_t>(colours));
  put_le32(state, 0);
  for (std::int32_t i = 0; i < colours; ++i) put_le32(state, bgr0_from_colour15(state.palette[i]));

  for (std::int64_t row = static_cast<std::int64_t>(height) - 1; row >= 0; --row) {
    put_bytes(picture, state.pixels.get() + row * row_bytes, static_cast<std::int32_t>(row_bytes));
    put_zeros(picture, static_cast<std::int32_t>(pad));
  }
  close_picture(picture, path);
}
