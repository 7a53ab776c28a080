/*
 * Encodes pictures filled with known patterns and reads the resulting BMP bytes back at fixed
 * offsets. The colour conversion is checked on literal values first, because the layout test uses
 * that same function to work out its expected palette entries. The later tests hold put_bmp to the
 * bytes of encode_bmp and check which message a save outcome selects.
 */
#include "image/write_bmp.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// 0x0421 holds 1 in each 5-bit component, so each comes out as 8, and a full 31 gives 248. 0x8000
// sets only the top bit, which must not reach a component.
TEST(Colour15Conversion, ShiftsEachComponentLeftByThree) {
  struct Case {
    Colour15 word;
    std::uint32_t blue, green, red;
  } cases[] = {
      {0x7FFF, 248, 248, 248}, {0x001F, 0, 0, 248}, {0x03E0, 0, 248, 0},
      {0x7C00, 248, 0, 0},     {0x8000, 0, 0, 0},   {0x0421, 8, 8, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bgr0_from_colour15(c.word), c.blue | c.green << 8 | c.red << 16) << c.word;
  }
}

// row_bytes is the packed row and pad what brings it to a multiple of 4: 6 pixels of 4 bits take 3
// bytes and 1 of padding.
struct Layout {
  std::int32_t width, height, colours;
  std::uint32_t row_bytes, pad;
};

class BmpLayout : public testing::TestWithParam<Layout> {};

TEST_P(BmpLayout, HeadersRowsAndPadsFollowTheFormat) {
  const Layout& layout = GetParam();
  TestState test;
  ExtractState& state = test.state;
  state.width = layout.width;
  state.height = layout.height;
  for (std::int32_t i = 0; i < PaletteEntries; ++i)
    state.palette[i] = static_cast<Colour15>(i * 129);
  // i * 7 alone repeats every 256 bytes, which would make the rows of the 512 and 4096 wide
  // pictures identical and hide a wrong row order. The i / 251 term breaks the repeat.
  for (std::int32_t i = 0; i < PixelBytes; ++i)
    state.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  Bytes file;
  encode_bmp(state, layout.colours, file);

  std::uint32_t colours = static_cast<std::uint32_t>(layout.colours);
  std::uint32_t height = static_cast<std::uint32_t>(layout.height);
  // 14 bytes of file header and 40 of info header, then 4 per palette entry: 1078 for 256 colours,
  // 118 for 16.
  std::uint32_t pixels_at = 54 + 4 * colours;
  ASSERT_EQ(file.size(), pixels_at + (layout.row_bytes + layout.pad) * height);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(le32_at(file, 2), file.size());
  EXPECT_EQ(le32_at(file, 6), 0u);
  EXPECT_EQ(le32_at(file, 10), pixels_at);
  EXPECT_EQ(le32_at(file, 14), 40u);
  EXPECT_EQ(le32_at(file, 18), static_cast<std::uint32_t>(layout.width));
  EXPECT_EQ(le32_at(file, 22), height);
  EXPECT_EQ(le16_at(file, 26), 1u);
  EXPECT_EQ(le16_at(file, 28), colours == 256 ? 8u : 4u);
  for (std::size_t field = 30; field < 46; field += 4) EXPECT_EQ(le32_at(file, field), 0u);
  EXPECT_EQ(le32_at(file, 46), colours);
  EXPECT_EQ(le32_at(file, 50), 0u);
  for (std::uint32_t i = 0; i < colours; ++i) {
    EXPECT_EQ(le32_at(file, 54 + 4 * i), bgr0_from_colour15(state.palette[i]));
  }
  // Bottom row first; pads are zero.
  for (std::uint32_t row = 0; row < height; ++row) {
    // For 509 by 2 the stride is 512, so row 0 is at 1078 + 512 = 1590 and row 1 at 1078.
    std::size_t at = pixels_at + (height - 1 - row) * (layout.row_bytes + layout.pad);
    ASSERT_TRUE(std::equal(file.begin() + static_cast<long>(at),
                           file.begin() + static_cast<long>(at + layout.row_bytes),
                           state.pixels.get() + row * layout.row_bytes))
        << "row " << row;
    for (std::uint32_t p = 0; p < layout.pad; ++p) EXPECT_EQ(file[at + layout.row_bytes + p], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpLayout,
                         testing::Values(Layout{511, 3, 256, 511, 1}, Layout{510, 2, 256, 510, 2},
                                         Layout{509, 2, 256, 509, 3}, Layout{512, 240, 256, 512, 0},
                                         Layout{1, 1, 256, 1, 3}, Layout{320, 0, 256, 320, 0},
                                         Layout{288, 208, 16, 144, 0}, Layout{6, 5, 16, 3, 1},
                                         Layout{4096, 64, 256, 4096, 0}));

TEST(WriteBmp, SixteenColourPixelsStartAt118) {
  TestState test;
  test.state.width = 288;
  test.state.height = 208;
  Bytes file;
  encode_bmp(test.state, 16, file);
  EXPECT_EQ(le32_at(file, 10), 118u);
}

// The two steps a kept buffer takes make the same file as encode_bmp, every
// byte written over what the buffer held.
TEST(WriteBmp, PutBmpWritesEveryByteOfTheFile) {
  TestState test;
  test.state.width = 7;
  test.state.height = 3;
  for (std::int32_t i = 0; i < 64; ++i) test.state.pixels[i] = static_cast<std::uint8_t>(i * 3);
  for (std::int32_t colours : {256, 16}) {
    SCOPED_TRACE(colours);
    Bytes file;
    encode_bmp(test.state, colours, file);
    // The 0xA5 fill exposes a skipped byte, even a pad or header byte that should be zero.
    Bytes kept(bmp_file_bytes(test.state, colours), 0xA5);
    put_bmp(test.state, colours, kept.data());
    EXPECT_EQ(kept, file);
  }
}

// What each tool says of a picture it could not save.
TEST(WriteBmp, SaveFailureMessageTellsNotMadeFromNotWritten) {
  // With no refusal there is no message. Otherwise the second member chooses: true for a file that
  // could not be created, false for one that could not be written. The result still holds %s, so
  // the reason is left for the caller to fill in.
  SaveOutcome saved;
  EXPECT_EQ(save_failure_message(saved), nullptr);
  saved.kept = true;
  EXPECT_EQ(save_failure_message(saved), nullptr) << "a kept file is no failure";
  saved = SaveOutcome{Refusal::because("No such file or directory"), true};
  EXPECT_STREQ(save_failure_message(saved), "file create errror.[%s]\n");
  saved = SaveOutcome{Refusal::because("File too large"), false};
  EXPECT_STREQ(save_failure_message(saved), "file write error.[%s]\n");
}

}  // namespace
