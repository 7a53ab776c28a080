#include "image/bmp_reader.h"

#include <algorithm>

namespace {

std::int64_t read_le16(ByteView bytes, std::int64_t pos) {
  return byte_at(bytes, pos) | byte_at(bytes, pos + 1) << 8;
}

std::int64_t read_le32_signed(ByteView bytes, std::int64_t pos) {
  std::uint32_t value = static_cast<std::uint32_t>(read_le16(bytes, pos)) |
                        static_cast<std::uint32_t>(read_le16(bytes, pos + 2)) << 16;
  return static_cast<std::int32_t>(value);
}

}  // namespace

Colour15 colour15_from_rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return static_cast<Colour15>((red >> 3) | (green >> 3) << 5 | (blue >> 3) << 10);
}

std::string picture_size_refusal(std::int64_t width, std::int64_t height) {
  // Each side is bounded first, so that the product cannot overflow.
  if (width >= 1 && height >= 1 && width <= MaxPictureSide && height <= MaxPictureSide &&
      width * height <= MaxPicturePixels)
    return "";
  return "is " + std::to_string(width) + " x " + std::to_string(height) + "; a picture has 1 to " +
         std::to_string(MaxPictureSide) + " pixels a side and at most " +
         std::to_string(MaxPicturePixels) + " pixels";
}

std::string read_bmp(ByteView file, IndexedPicture& picture) {
  if (file.size < 54 || !starts_with(file, "BM")) return "not a BMP file";
  std::int64_t pixel_offset = read_le32_signed(file, 10);
  std::int64_t info_size = read_le32_signed(file, 14);
  std::int64_t width = read_le32_signed(file, 18);
  std::int64_t height = read_le32_signed(file, 22);
  std::int64_t bits = read_le16(file, 28);
  std::int64_t compression = read_le32_signed(file, 30);
  std::int64_t colours = read_le32_signed(file, 46);
  if (info_size < 40 || info_size > 1024) return "unsupported BMP header";
  if (bits != 8 && bits != 4) return "not a 4-bit or 8-bit palette picture";
  if (compression != 0) return "compressed BMP files are not supported";
  bool top_down = height < 0;
  if (top_down) height = -height;
  std::string size_refusal = picture_size_refusal(width, height);
  if (!size_refusal.empty()) return size_refusal;
  if (colours == 0) colours = std::int64_t{1} << bits;
  if (colours < 0 || colours > (std::int64_t{1} << bits)) return "bad palette size";
  std::int64_t palette_offset = 14 + info_size;
  if (palette_offset + 4 * colours > file.size) return "palette runs past the end of the file";
  std::int64_t stride = (width * bits + 31) / 32 * 4;
  if (pixel_offset < 0 || pixel_offset + stride * height > file.size)
    return "pixels run past the end of the file";

  picture.width = static_cast<std::int32_t>(width);
  picture.height = static_cast<std::int32_t>(height);
  picture.bits = static_cast<std::int32_t>(bits);
  picture.palette.clear();
  for (std::int64_t i = 0; i < colours; ++i) {
    std::int64_t entry = palette_offset + 4 * i;
    picture.palette.push_back(
        colour15_from_rgb(static_cast<std::uint32_t>(byte_at(file, entry + 2)),
                          static_cast<std::uint32_t>(byte_at(file, entry + 1)),
                          static_cast<std::uint32_t>(byte_at(file, entry))));
  }
  picture.pixels.assign(static_cast<std::size_t>(width * height), 0);
  // Every row lies inside the file: checked above.
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* row = file.data + pixel_offset + stride * (top_down ? y : height - 1 - y);
    std::uint8_t* out = picture.pixels.data() + y * width;
    if (bits == 8) {
      std::copy(row, row + width, out);
    } else {
      for (std::int64_t x = 0; x + 1 < width; x += 2) {
        out[x] = static_cast<std::uint8_t>(row[x / 2] >> 4);
        out[x + 1] = static_cast<std::uint8_t>(row[x / 2] & 15);
      }
      if (width % 2 != 0) out[width - 1] = static_cast<std::uint8_t>(row[width / 2] >> 4);
    }
  }
  return "";
}
