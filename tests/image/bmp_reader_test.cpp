// The BMP reader: both row orders and depths, and what it refuses.
#include "image/bmp_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"

namespace {

TEST(BmpReader, ReadsBothRowOrdersAndDepths) {
  // The values stay within 0 to 15, so the same picture fits both depths, and they change from row
  // to row, so rows read in the wrong order show.
  auto shade = [](int x, int y) { return (x * 3 + y * 5) % 16; };
  // A width of 13 leaves half a byte unused at 4 bits and needs padding to a multiple of four
  // bytes at both depths.
  for (int bits : {4, 8}) {
    for (bool top_down : {false, true}) {
      IndexedPicture picture;
      ASSERT_EQ(read_bmp(view_of(bmp_file(13, 5, bits, 0, top_down, shade)), picture).why(), "");
      EXPECT_EQ(picture.width, 13);
      EXPECT_EQ(picture.height, 5);
      EXPECT_EQ(picture.palette.size(), bits == 4 ? 16u : 256u);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 13; ++x)
          ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * 13 + x)], shade(x, y));
      }
      // Low three bits of each component dropped: blue 2*8+7, green 253, red 74.
      EXPECT_EQ(picture.palette[2], colour15_from_rgb(74, 253, 23));
      // Worked out by hand, so that an error in colour15_from_rgb cannot hide: red 9 in the low
      // five bits, green 31 above it, blue 2 on top, 3049 in all.
      EXPECT_EQ(picture.palette[2], (74 >> 3) | (253 >> 3) << 5 | (23 >> 3) << 10);
    }
  }
  // The palette has the number of colours the head gives, not the 256 that 8 bits allow; the
  // pixels use index 2, the last of the three.
  IndexedPicture short_palette;
  ASSERT_EQ(
      read_bmp(view_of(bmp_file(4, 4, 8, 3, false, [](int, int) { return 2; })), short_palette)
          .why(),
      "");
  EXPECT_EQ(short_palette.palette.size(), 3u);
}

TEST(BmpReader, RefusesWhatItCannotRead) {
  auto zero = [](int, int) { return 0; };
  // Each case but the empty one is this file with one thing changed, so nothing else gives a
  // reason to refuse it.
  Bytes good = bmp_file(8, 8, 8, 0, false, zero);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"not BM",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       }()},
      {"24-bit",
       [&] {
         Bytes b = good;
         put_le(b, 28, 24, 2);
         return b;
       }()},
      {"RLE",
       [&] {
         Bytes b = good;
         put_le(b, 30, 1, 4);
         return b;
       }()},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"palette past the end",
       [&] {
         Bytes b = good;
         // The two heads take 54 bytes, so the file now ends 6 bytes into its palette.
         b.resize(60);
         return b;
       }()},
      {"too many colours",
       [&] {
         Bytes b = good;
         // One more than 8 bits can index.
         put_le(b, 46, 257, 4);
         return b;
       }()},
      {"negative width",
       [&] {
         Bytes b = good;
         // This is -8 as a signed 32-bit number.
         put_le(b, 18, 0xFFFFFFF8, 4);
         return b;
       }()},
      {"huge",
       [&] {
         Bytes b = good;
         // Times 8 rows this no longer fits in 32 bits.
         put_le(b, 18, 0x7FFFFFFF, 4);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    IndexedPicture picture;
    EXPECT_NE(read_bmp(view_of(c.file), picture).why(), "") << c.what;
  }
}

// A JPEG or PNG held in a BMP head gives 0 bits a pixel: the reader says
// what the file holds and what to save instead, whatever its depth field.
TEST(BmpReader, TellsAJpegOrPngInsideABmpHeadForWhatItIs) {
  auto zero = [](int, int) { return 0; };
  struct Case {
    std::uint32_t compression, bits;
    const char* reason;
  } cases[] = {
      {4, 0, "holds a JPEG picture inside a BMP head (compression 4); save it as an "
             "uncompressed or RLE BMP, or as a PNG"},
      {5, 0, "holds a PNG picture inside a BMP head (compression 5); save it as an "
             "uncompressed or RLE BMP, or as a PNG"},
      {4, 8, "holds a JPEG picture inside a BMP head (compression 4)"},
  };
  for (const Case& c : cases) {
    Bytes file = bmp_file(8, 8, 8, 0, false, zero);
    put_le(file, 28, c.bits, 2);
    put_le(file, 30, c.compression, 4);
    IndexedPicture picture;
    std::string why = read_bmp(view_of(file), picture).why();
    // The message must begin with the reason; the third case gives only the beginning, and its 8
    // bits show that the compression decides even when the depth is a valid one.
    EXPECT_EQ(why.find(c.reason), 0u) << c.compression << "/" << c.bits << ": " << why;
  }
}

}  // namespace
