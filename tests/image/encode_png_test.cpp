// The PNG encoder, read back by an independent decoder.
#include "image/encode_png.h"

#include <gtest/gtest.h>

#include "image/write_bmp.h"
#include "png_check.h"
#include "test_support.h"

namespace {

// The rows are deflated in blocks of 4,096 symbols, a repeat at most 258
// bytes: flat pictures repeat over many blocks, noise is stored, not
// compressed, patterns mix literals and repeats.
enum class Fill { Pattern, Flat, Noise };

// Both encoders get the same state, and the BMP file serves as the reference for the PNG's palette
// and indices.
TEST(EncodePng, HoldsTheBmpsPaletteAndIndicesAtEightAndFourBits) {
  struct Case {
    std::int32_t width, height, colours;
    Fill fill;
  } cases[] = {{1, 1, 256, Fill::Pattern},    {3, 5, 256, Fill::Pattern},
               {333, 97, 256, Fill::Pattern}, {512, 512, 256, Fill::Pattern},
               {2, 3, 16, Fill::Pattern},     {10, 1, 16, Fill::Pattern},
               {288, 208, 16, Fill::Pattern}, {511, 127, 256, Fill::Pattern},
               {511, 128, 256, Fill::Flat},   {1022, 255, 16, Fill::Flat},
               {512, 512, 256, Fill::Flat},   {512, 512, 256, Fill::Noise},
               {1022, 128, 16, Fill::Noise}};
  TestState test;
  ExtractState& state = test.state;
  // The multiplier is odd, so the low 15 bits differ for all entries, and a palette entry out of
  // place shows.
  for (std::size_t i = 0; i < PaletteEntries; ++i)
    state.palette[i] = static_cast<Colour15>(i * 2654435761u & 0x7FFF);
  for (const Case& c : cases) {
    state.width = c.width;
    state.height = c.height;
    // At 16 colours a byte holds two pixels, so those cases have even widths: 10 pixels are 5
    // bytes.
    std::int32_t row_bytes = c.colours == 256 ? c.width : c.width / 2;
    std::uint32_t noise = 12345;
    for (std::int32_t at = 0; at < row_bytes * c.height; ++at) {
      // The product wraps at 32 bits, as unsigned arithmetic allows. The fill takes the top byte,
      // because the low bits of such a generator repeat after a short period.
      noise = noise * 1103515245u + 12345u;
      // The at / 13 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256
      // is 19.
      state.pixels[at] = static_cast<std::uint8_t>(c.fill == Fill::Flat    ? 0x35
                                                   : c.fill == Fill::Noise ? noise >> 24
                                                                           : at * 7 + at / 13);
    }
    Bytes png, bmp;
    encode_png(state, c.colours, png);
    encode_bmp(state, c.colours, bmp);
    expect_png_matches_bmp(png, bmp, std::to_string(c.width) + "x" + std::to_string(c.height));
  }
}

// A picture of the pages: any palette of 1 to 256 entries, one byte a pixel.
TEST(EncodePng, AnIndexedPictureKeepsItsPaletteAndIndexes) {
  struct Case {
    std::int32_t width, height;
    std::size_t colours;
  } cases[] = {{1, 1, 1}, {16, 16, 256}, {16, 1, 16}, {7, 3, 3}, {2040, 8, 256}};
  for (const Case& c : cases) {
    IndexedPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    for (std::size_t i = 0; i < c.colours; ++i)
      picture.palette.push_back(static_cast<Colour15>(i * 2654435761u & 0x7FFF));
    // The remainder keeps each index inside the palette; with one colour every pixel is 0.
    for (std::int32_t at = 0; at < c.width * c.height; ++at)
      picture.pixels.push_back(static_cast<std::uint8_t>((at * 7 + at / 13) % c.colours));
    Bytes png;
    encode_indexed_png(picture, png);
    std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    DecodedPng decoded;
    ASSERT_TRUE(decode_png(png, decoded)) << what;
    EXPECT_EQ(decoded.head.width, static_cast<std::uint32_t>(c.width)) << what;
    EXPECT_EQ(decoded.head.height, static_cast<std::uint32_t>(c.height)) << what;
    // The depth stays 8 even for palettes that would fit in fewer bits.
    EXPECT_EQ(decoded.head.bit_depth, 8) << what;
    // Stops on a wrong size, since the loop below reads the decoded palette by the picture's
    // count.
    ASSERT_EQ(decoded.palette.size(), c.colours) << what;
    // The file holds 8-bit components, so the 15-bit colour is widened before it is compared.
    for (std::size_t i = 0; i < c.colours; ++i)
      EXPECT_EQ(decoded.palette[i], bgr0_from_colour15(picture.palette[i])) << what << " " << i;
    EXPECT_EQ(decoded.pixels, Bytes(picture.pixels.begin(), picture.pixels.end())) << what;
  }
}

}  // namespace
