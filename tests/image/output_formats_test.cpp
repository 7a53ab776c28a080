// The picture files cmp-pack chooses between: each format's file is told back
// to its own row and reads back as the picture it was made of.
#include "image/output_formats.h"

#include <gtest/gtest.h>

#include "image/picture_file.h"
#include "test_support.h"

namespace {

TEST(OutputFormats, EachFormatsFileIsToldBackAndHoldsThePicture) {
  EXPECT_EQ(&output_format(false), &BmpFormat);
  EXPECT_EQ(&output_format(true), &PngFormat);
  TestState test;
  ExtractState& state = test.state;
  state.width = 6;
  state.height = 3;
  for (std::size_t i = 0; i < PaletteEntries; ++i)
    state.palette[i] = static_cast<Colour15>(i * 2654435761u & 0x7FFF);
  for (int at = 0; at < 18; ++at) state.pixels[at] = static_cast<std::uint8_t>(at * 37 + 5);
  for (const PictureFormat* format : {&BmpFormat, &PngFormat}) {
    for (std::int32_t colours : {256, 16}) {
      std::string what = std::string(format->extension) + " " + std::to_string(colours);
      Bytes file;
      format->encode(state, colours, file);
      EXPECT_EQ(&format_of_file(view_of(file)), format) << what;
      PictureFile read;
      ASSERT_EQ(read_picture_file(view_of(file), read).why(), "") << what;
      ASSERT_EQ(read.indexed.pixels.size(), 18u) << what;
      for (int at = 0; at < 18; ++at) {
        // 16 colours: two pixels a byte, the high nibble first.
        int expected =
            colours == 256 ? state.pixels[at] : state.pixels[at / 2] >> (at % 2 == 0 ? 4 : 0) & 15;
        EXPECT_EQ(read.indexed.pixels[static_cast<std::size_t>(at)], expected) << what << " " << at;
      }
      EXPECT_EQ(read.indexed.palette.size(), static_cast<std::size_t>(colours)) << what;
    }
  }
  // Any file but a PNG is compared with the BMP file.
  for (const Bytes& other : {Bytes{}, Bytes{0x89, 'P', 'N'}, Bytes{'B', 'M', 0, 0}})
    EXPECT_EQ(&format_of_file(view_of(other)), &BmpFormat) << other.size();
}

}  // namespace
