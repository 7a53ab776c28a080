/*
 * Checks the hexadecimal codes made from an entry's index and a picture's number, and the test for
 * a set's codes meeting another entry's code.
 */
#include "format/name_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(NameCodes, HexDigits) {
  EXPECT_EQ(hex_digit(0), '0');
  EXPECT_EQ(hex_digit(9), '9');
  EXPECT_EQ(hex_digit(10), 'A');
  EXPECT_EQ(hex_digit(15), 'F');
}

TEST(NameCodes, SinglePictureCodeIsTheIndexInFourHexDigits) {
  struct Case {
    std::int32_t index;
    const char* code;
  } cases[] = {{0, "0000"},   {10, "000A"},   {255, "00FF"},
               {300, "012C"}, {3067, "0BFB"}, {65535, "FFFF"}};
  for (const Case& c : cases) EXPECT_EQ(make_entry_code(c.index), c.code) << c.index;
}

// Both parts widen together: 256 and 0 give 0100 and 0000. The last argument forces four digits
// each even for small numbers.
TEST(NameCodes, SetPictureCodeWidensPastTwoDigits) {
  struct Case {
    std::int32_t index, picture;
    const char* code;
  } cases[] = {
      {5, 17, "0511"},
      {42, 3, "2A03"},
      {255, 255, "FFFF"},
      {256, 0, "01000000"},
      {3, 256, "00030100"},
      {0x105, 0x120, "01050120"},
      {65535, 65534, "FFFFFFFE"},
  };
  for (const Case& c : cases) EXPECT_EQ(make_set_picture_code(c.index, c.picture, false), c.code);
  EXPECT_EQ(make_set_picture_code(5, 17, true), "00050011");
}

// Entry 5's set codes start at 0500, which is 1280 as an index. With 1280 entries the last index
// is 1279, so nothing clashes; with 1281 entry 1280 has that very code.
TEST(NameCodes, SetCodesClashWithAnotherEntrysCode) {
  struct Case {
    std::int32_t index, pictures, entry_count;
    bool clash;
  } cases[] = {
      {0, 1, 100, false},  // 0000 is the set's own entry
      {0, 2, 1, false},    {0, 2, 2, true},      {0, 5, 2, true},
      {1, 16, 256, false}, {1, 16, 257, true},   {5, 17, 1280, false},
      {5, 17, 1281, true}, {42, 3, 3068, false}, {0, 0, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_codes_clash(c.index, c.pictures, c.entry_count), c.clash)
        << c.index << " " << c.pictures << " " << c.entry_count;
  }
}

}  // namespace
