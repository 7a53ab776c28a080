/*
 * Feeds decode_scb8 entries built in memory and checks the size, pixels and palette it leaves in
 * the ExtractState. scb8_entry gives palette words and pixels values that follow from their
 * position, so a read from the wrong offset shows up as a wrong value. The tests vary the record
 * count, colour count, size and number of pixels delivered.
 */
#include "decoders/decode_scb8.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// An SCB8 entry of `colours` palette words (word i = 0x0100 + i), R + 1 records
// and pixels i % 251 at their place.
Bytes scb8_entry(std::size_t colours, std::uint8_t r, std::uint8_t width_units, std::uint8_t height,
                 std::size_t pixel_count) {
  Bytes entry(32 + 2 * colours + 4 + 8 * (std::size_t{r} + 1), 0);
  entry[0] = 'S', entry[1] = 'C', entry[2] = 'B', entry[3] = '8';
  entry[28] = static_cast<std::uint8_t>(colours >> 8);
  entry[29] = static_cast<std::uint8_t>(colours);
  for (std::size_t i = 0; i < colours; ++i) {
    entry[32 + 2 * i] = static_cast<std::uint8_t>(0x01 + (i >> 8));
    entry[33 + 2 * i] = static_cast<std::uint8_t>(i);
  }
  std::size_t sub_head = 32 + 2 * colours;
  entry[sub_head + 1] = r;
  entry[sub_head + 4 + 4] = width_units;
  entry[sub_head + 4 + 5] = height;
  for (std::size_t i = 8; i < 8 * (std::size_t{r} + 1); ++i)
    entry[sub_head + 4 + i] = 0xEE;  // unread records
  for (std::size_t i = 0; i < pixel_count; ++i) entry.push_back(static_cast<std::uint8_t>(i % 251));
  return entry;
}

TEST(DecodeScb8, PixelsFollowAllRecords) {
  // With R = 255 there are 256 records, 2048 bytes; a count R + 1 kept in one byte would wrap to 0
  // and take records for pixels.
  for (int r : {0, 2, 255}) {
    TestState test;
    Bytes entry = scb8_entry(16, static_cast<std::uint8_t>(r), 40, 3, 320 * 3);
    ASSERT_TRUE(decode_scb8(test.state, view_of(entry))) << r;
    EXPECT_EQ(test.state.width, 320);
    EXPECT_EQ(test.state.height, 3);
    for (int i = 0; i < 320 * 3; ++i)
      ASSERT_EQ(test.state.pixels[i], i % 251) << "R = " << r << " at " << i;
  }
}

TEST(DecodeScb8, ReplacesOnlyItsOwnPaletteEntries) {
  TestState test;
  test.state.palette.fill(0x7777);
  ASSERT_TRUE(decode_scb8(test.state, view_of(scb8_entry(16, 0, 1, 1, 8))));
  EXPECT_EQ(test.state.palette[15], 0x010F);
  EXPECT_EQ(test.state.palette[16], 0x7777);
}

// The palette is read before the size is judged, so a refused entry still replaces colours, while
// the width keeps its earlier 7.
TEST(DecodeScb8, NoPictureWithoutWidthHeightOrRoom) {
  struct Case {
    std::uint8_t width_units, height;
  } cases[] = {{0, 10}, {10, 0}, {255, 255}};  // the last is 2040 x 255: more than the pixel buffer
  for (const Case& c : cases) {
    TestState test;
    test.state.width = 7;
    EXPECT_FALSE(decode_scb8(test.state, view_of(scb8_entry(4, 0, c.width_units, c.height, 0))));
    EXPECT_EQ(test.state.palette[3], 0x0103) << "the palette is still taken";
    EXPECT_EQ(test.state.width, 7);
  }
}

TEST(DecodeScb8, PaletteWordsBeyondTheFullPaletteAreSkippedButCounted) {
  TestState test;
  // Pixels start after all 300 words. Stopping at the 256 that fit would start them 44 * 2 = 88
  // bytes too early.
  Bytes entry = scb8_entry(300, 0, 1, 2, 16);
  ASSERT_TRUE(decode_scb8(test.state, view_of(entry)));
  EXPECT_EQ(test.state.palette[255], 0x01FF);
  EXPECT_EQ(test.state.width, 8);
  EXPECT_EQ(test.state.pixels[15], 15);
}

TEST(DecodeScb8, PixelsBeyondTheEntryReadAsZero) {
  TestState test;
  std::fill(test.state.pixels.get(), test.state.pixels.get() + 100, 0xEE);
  // 2 units of 8 by 4 rows need 64 pixels; 10 are there, so 54 must be zero.
  ASSERT_TRUE(decode_scb8(test.state, view_of(scb8_entry(2, 0, 2, 4, 10))));
  EXPECT_EQ(test.state.pixels[9], 9);
  EXPECT_EQ(std::count(test.state.pixels.get() + 10, test.state.pixels.get() + 64, 0), 54);
}

}  // namespace
