// The PNG encoder, read back by an independent decoder.
#include "image/encode_png.h"

#include <gtest/gtest.h>

#include "image/write_bmp.h"
#include "png_check.h"
#include "test_support.h"

namespace {

TEST(EncodePng, HoldsTheBmpsPaletteAndIndicesAtEightAndFourBits) {
  struct Case {
    std::int32_t width, height, colours;
  } cases[] = {{1, 1, 256}, {3, 5, 256}, {333, 97, 256}, {512, 512, 256},
               {2, 3, 16},  {10, 1, 16}, {288, 208, 16}};
  TestState test;
  ExtractState& state = test.state;
  for (std::size_t i = 0; i < PaletteEntries; ++i)
    state.palette[i] = static_cast<Colour15>(i * 2654435761u & 0x7FFF);
  for (const Case& c : cases) {
    state.width = c.width;
    state.height = c.height;
    std::int32_t row_bytes = c.colours == 256 ? c.width : c.width / 2;
    for (std::int32_t at = 0; at < row_bytes * c.height; ++at)
      state.pixels[at] = static_cast<std::uint8_t>(at * 7 + at / 13);
    Bytes png, bmp;
    ASSERT_TRUE(encode_png(state, c.colours, png));
    encode_bmp(state, c.colours, bmp);
    expect_png_matches_bmp(png, bmp, std::to_string(c.width) + "x" + std::to_string(c.height));
  }
}

}  // namespace
