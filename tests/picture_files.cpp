/*
 * Builds complete BMP and PNG files in memory from an indexed picture. direct_bmp_of starts from
 * the headers bmp_of makes and rewrites the fields that differ, while png_of packs and filters the
 * rows, compresses them with zlib and wraps the result in chunks. Where pixels are turned into
 * colours, each one indexes the palette directly, so it must be below the palette's size.
 */
#include "picture_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "image/encode_png.h"
#include "image/write_bmp.h"

Bytes bmp_of(const IndexedPicture& picture) {
  bool sixteen = picture.bits == 4;
  std::uint32_t colours = sixteen ? 16 : 256, width = static_cast<std::uint32_t>(picture.width),
                height = static_cast<std::uint32_t>(picture.height);
  // The stride rounds the row up to a multiple of 4, as BMP requires: 509 bytes become 512.
  std::uint32_t row_bytes = sixteen ? width / 2 : width, stride = (row_bytes + 3) / 4 * 4;
  std::uint32_t offset = 54 + 4 * colours;
  // The zero fill matters: header fields not set below, row padding and palette entries the
  // picture lacks all keep it.
  Bytes file(offset + stride * height, 0);
  file[0] = 'B', file[1] = 'M';
  put_le32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  put_le32(file.data() + 10, offset);
  put_le32(file.data() + 14, 40);
  put_le32(file.data() + 18, width);
  put_le32(file.data() + 22, height);
  put_le16(file.data() + 26, 1);
  put_le16(file.data() + 28, sixteen ? 4 : 8);
  put_le32(file.data() + 46, colours);
  for (std::uint32_t i = 0; i < colours && i < picture.palette.size(); ++i)
    put_le32(file.data() + 54 + 4 * i, bgr0_from_colour15(picture.palette[i]));
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = file.data() + offset + stride * (height - 1 - y);
    const std::uint8_t* pixels = picture.pixels.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (!sixteen)
        row[x] = pixels[x];
      else
        row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? pixels[x] << 4 : pixels[x]);
    }
  }
  return file;
}

void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint8_t component(Colour15 colour, int shift) {
  // The shift binds tighter than the mask: 0x03E0 at shift 5 gives 31, then 248.
  return static_cast<std::uint8_t>((colour >> shift & 31) << 3);
}

Bytes png_of(const IndexedPicture& picture, int colour_type, int depth) {
  int channels = colour_type == 2 ? 3 : colour_type == 6 ? 4 : 1;
  // Bits are rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
  std::size_t row_bytes = (static_cast<std::size_t>(picture.width) * channels * depth + 7) / 8;
  // How far back the filters look for the left neighbour. PNG sets it to 1 when a pixel is smaller
  // than a byte.
  std::size_t bpp = std::max(1, channels * depth / 8);
  Bytes raw, previous(row_bytes, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    Bytes row(row_bytes, 0);
    for (std::int32_t x = 0; x < picture.width; ++x) {
      std::uint8_t index = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
      if (channels == 1) {
        std::size_t bit = static_cast<std::size_t>(x * depth);
        // The leftmost pixel goes in the highest bits: at depth 4, x = 1 gives bit 4 and a shift
        // of 0, the low half.
        row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - depth - bit % 8));
        continue;
      }
      Colour15 colour = picture.palette[index];
      std::uint8_t rgba[4] = {component(colour, 0), component(colour, 5), component(colour, 10),
                              255};
      // With 3 channels the copy stops before the alpha value.
      std::copy(rgba, rgba + channels, row.begin() + x * channels);
    }
    // Five rows are enough to use each of the filter types 0 to 4.
    int filter = y % 5;
    raw.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // Left, above and upper left, taken from unfiltered bytes and counted as 0 outside the
      // picture; previous starts as zeros for the first row.
      int a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
      // Type 4 picks the neighbour nearest to a + b - c, ties going to a, then b. For a = 10, b =
      // 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is chosen.
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      int predictor = filter == 1   ? a
                      : filter == 2 ? b
                      : filter == 3 ? (a + b) / 2
                      : filter == 4 ? (pa <= pb && pa <= pc ? a
                                       : pb <= pc           ? b
                                                            : c)
                                    : 0;
      // The difference wraps modulo 256 and the decoder's addition undoes it: 5 - 10 is stored as
      // 251.
      raw.push_back(static_cast<std::uint8_t>(row[i] - predictor));
    }
    previous = row;
  }
  // compressBound gives the worst case; compress then sets size to the length really used, and
  // packed is cut to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes head;
  put_be32(head, static_cast<std::uint32_t>(picture.width));
  put_be32(head, static_cast<std::uint32_t>(picture.height));
  head.insert(head.end(),
              {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  append_png_chunk(png, "IHDR", head);
  if (colour_type == 3) {
    Bytes palette;
    // PNG allows no more palette entries than the depth can index, 16 at depth 4, and wants PLTE
    // before IDAT.
    for (std::size_t i = 0; i < std::min<std::size_t>(picture.palette.size(), 1u << depth); ++i)
      palette.insert(palette.end(),
                     {component(picture.palette[i], 0), component(picture.palette[i], 5),
                      component(picture.palette[i], 10)});
    append_png_chunk(png, "PLTE", palette);
  }
  append_png_chunk(png, "IDAT", packed);
  append_png_chunk(png, "IEND", {});
  return png;
}

Bytes direct_bmp_of(const IndexedPicture& picture, int bits) {
  Bytes file = bmp_of(picture);
  // Rows are rounded up to 32 bits: 5 pixels of 24 bits are 120 bits, so 16 bytes.
  std::uint32_t stride = static_cast<std::uint32_t>((picture.width * bits + 31) / 32 * 4);
  Bytes out(54 + stride * static_cast<std::uint32_t>(picture.height), 0);
  // Width, height and the info header's size carry over; file size, pixel offset, depth and colour
  // count are replaced because no palette follows.
  std::copy(file.begin(), file.begin() + 54, out.begin());
  put_le32(out.data() + 2, static_cast<std::uint32_t>(out.size()));
  put_le32(out.data() + 10, 54);
  put_le16(out.data() + 28, static_cast<std::uint32_t>(bits));
  put_le32(out.data() + 46, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      Colour15 colour =
          picture.palette[picture.pixels[static_cast<std::size_t>(y * picture.width + x)]];
      std::size_t at = 54 + stride * static_cast<std::uint32_t>(picture.height - 1 - y) +
                       static_cast<std::size_t>(x * bits / 8);
      // BMP stores blue first. At 32 bits the fourth byte stays 0.
      out[at] = component(colour, 10), out[at + 1] = component(colour, 5),
      out[at + 2] = component(colour, 0);
    }
  }
  return out;
}
