/*
 * Checks that take_palette takes big-endian words, only as many as asked for and no more than the
 * palette holds.
 */
#include "format/extract_state.h"

#include <gtest/gtest.h>

#include <array>

#include "test_support.h"

namespace {

TEST(TakePalette, TakesAtMostAFullPaletteOfWords) {
  Bytes words(600, 0);
  for (std::size_t i = 0; i < words.size(); i += 2) words[i + 1] = static_cast<std::uint8_t>(i / 2);
  std::array<Colour15, PaletteEntries> palette;
  // No word here is 0x7777, so an entry that keeps it was not written.
  palette.fill(0x7777);
  take_palette(view_of(words), 0, 3, palette);
  EXPECT_EQ(palette[2], 2);
  EXPECT_EQ(palette[3], 0x7777);
  take_palette(view_of(words), 0, 300, palette);  // words beyond 256 are not taken
  EXPECT_EQ(palette[255], 255);
}

}  // namespace
