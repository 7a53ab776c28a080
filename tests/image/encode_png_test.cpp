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
  for (std::size_t i = 0; i < PaletteEntries; ++i)
    state.palette[i] = static_cast<Colour15>(i * 2654435761u & 0x7FFF);
  for (const Case& c : cases) {
    state.width = c.width;
    state.height = c.height;
    std::int32_t row_bytes = c.colours == 256 ? c.width : c.width / 2;
    std::uint32_t noise = 12345;
    for (std::int32_t at = 0; at < row_bytes * c.height; ++at) {
      noise = noise * 1103515245u + 12345u;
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

}  // namespace
