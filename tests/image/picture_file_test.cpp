// Reading edited pictures back: bit-field BMPs.
#include "image/picture_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// A 16-bit BMP, compression 3 (bit fields) with the given masks after a
// 40-byte head, rows top first of `width` pixels, each pixel the given word.
Bytes bit_field_bmp(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                    const std::vector<std::uint16_t>& words, std::uint32_t width) {
  std::uint32_t height = static_cast<std::uint32_t>(words.size()) / width;
  std::uint32_t stride = (width * 16 + 31) / 32 * 4, offset = 14 + 40 + 12;
  Bytes file(offset + stride * height, 0);
  file[0] = 'B', file[1] = 'M';
  put_le(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  put_le(file, 10, offset, 4);
  put_le(file, 14, 40, 4);
  put_le(file, 18, width, 4);
  put_le(file, 22, 0u - height, 4);  // top-down
  put_le(file, 26, 1, 2);
  put_le(file, 28, 16, 2);
  put_le(file, 30, 3, 4);
  put_le(file, 54, red, 4), put_le(file, 58, green, 4), put_le(file, 62, blue, 4);
  for (std::size_t i = 0; i < words.size(); ++i)
    put_le(file, offset + stride * (i / width) + 2 * (i % width), words[i], 2);
  return file;
}

// A field of n bits is widened to 8 by v x 255 / (2^n - 1), rounded, so that
// its top value is full intensity whatever n is; the archive's colour keeps
// the top 5 bits of that.
TEST(PictureFile, WidensBitFieldsOfAnyWidthToTheFullRange) {
  auto five = [](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return colour15_from_rgb(red, green, blue);
  };
  struct Case {
    const char* what;
    std::uint32_t masks[3];
    std::vector<std::uint16_t> words;
    std::vector<Colour15> colours;
  } cases[] = {
      // 4-4-4-4 (alpha in the top four bits): white, black, 8 of 15 is 136, 1 of 15 is 17.
      {"4-4-4-4", {0x0F00, 0x00F0, 0x000F}, {0xFFFF, 0xF000, 0x0888, 0x0123},
       {five(255, 255, 255), 0, five(136, 136, 136), five(17, 34, 51)}},
      // 2-3-1: red 2 bits, green 3, blue 1; 1 of 3 is 85, 5 of 7 is 182.
      {"2-3-1", {0x0030, 0x000E, 0x0001}, {0x003F, 0x0000, 0x001A},
       {five(255, 255, 255), 0, five(85, 182, 0)}},
      // 5-5-5 in a 16-bit word: each 5-bit component comes back as it was.
      {"5-5-5", {0x7C00, 0x03E0, 0x001F}, {0x7FFF, 0x4210, 0x0421},
       {0x7FFF, static_cast<Colour15>(16 | 16 << 5 | 16 << 10),
        static_cast<Colour15>(1 << 10 | 1 << 5 | 1)}},
  };
  for (const Case& c : cases) {
    PictureFile read;
    ASSERT_EQ(read_picture_file(view_of(bit_field_bmp(c.masks[0], c.masks[1], c.masks[2], c.words,
                                                              static_cast<std::uint32_t>(c.words.size()))),
                                read)
                  .why(),
              "")
        << c.what;
    ASSERT_TRUE(read.direct_colour) << c.what;
    EXPECT_EQ(read.colours, c.colours) << c.what;
  }
  // 5-6-5, every word: red and blue as they are, green by its top five bits.
  std::vector<std::uint16_t> every(65536);
  for (std::uint32_t w = 0; w < 65536; ++w) every[w] = static_cast<std::uint16_t>(w);
  PictureFile read;
  ASSERT_EQ(read_picture_file(view_of(bit_field_bmp(0xF800, 0x07E0, 0x001F, every, 256)), read).why(),
            "");
  for (std::uint32_t w = 0; w < 65536; ++w) {
    Colour15 expected =
        static_cast<Colour15>((w >> 11) | (w >> 6 & 31) << 5 | (w & 31) << 10);
    ASSERT_EQ(read.colours[w], expected) << w;
  }
}

}  // namespace
