// The listing: what the extractor makes of each entry.
#include "decoders/listing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "encoders/entries.h"
#include "encoders/lz_compress.h"
#include "format/layouts.h"
#include "test_support.h"

namespace {

// The listing tells what the extractor makes of each entry: a picture of a
// size, a set of so many pictures, or none.
TEST(Listing, TellsEachEntrysKindAndSize) {
  Bytes ss, seg, scb8, lz, pac;
  ASSERT_EQ(make_plain_entry(make_picture(320, 200, 256), ss).why(), "");
  ASSERT_EQ(make_seg_entry(make_picture(512, 240, 256), seg).why(), "");
  ASSERT_EQ(make_scb8_entry(make_picture(64, 10, 256), scb8).why(), "");
  ASSERT_EQ(make_compressed_entry(make_picture(40, 30, 256), lz).why(), "");
  ASSERT_EQ(
      make_pac_entry({make_picture(288, 208, 16, 1), make_picture(288, 208, 16, 1)}, pac).why(),
      "");
  // The size is big-endian at bytes 2 to 5, so a 2 in the high bytes means 512 x 512. Compressed,
  // this size is listed as too large, although a plain entry of the same size is extracted.
  Bytes too_large(PlainLayout::PixelsAt, 0);  // a record head for 512 x 512 pixels, no pixels
  too_large[0] = 'S', too_large[1] = 'S', too_large[2] = 2, too_large[4] = 2;
  // Expands to two bytes that are no plain record, so the listing has no size to show for it.
  Bytes no_record = {'N', 'O'};
  // Order matters, since each start sector follows from the entries before: the head fills sectors
  // 0 to 5, the 320 x 200 picture takes 6 + 512 + 64000 bytes, 32 sectors, and the third entry
  // starts at 38. The empty one takes no sector and lists start 0.
  Bytes archive =
      make_archive({ss,
                    {},
                    seg,
                    scb8,
                    Bytes{'A', 'N', 'P'},
                    Bytes{'Z'},
                    lz,
                    make_compressed_bytes(lz_compress(too_large.data(), too_large.size())),
                    make_compressed_bytes(lz_compress(no_record.data(), no_record.size())),
                    pac,
                    Bytes{'P', 'A', 'C', 0},
                    Bytes{'S', 'C', 'B', '7'}});
  std::string text;
  ASSERT_TRUE(listing_text(view_of(archive), text));
  EXPECT_EQ(text,
            "index  start  sectors  kind\n"
            "    0      6       32  ss    320x200\n"
            "    1      0        0  empty\n"
            "    2     38       63  seg   512x240\n"
            "    3    101        1  scb8  64x10\n"
            "    4    102        1  anp   (skipped)\n"
            "    5    103        1  other (skipped)\n"
            "    6    104        1  lz    40x30\n"
            "    7    105        1  lz    512x512 (too large: no picture)\n"
            "    8    106        1  lz    (no picture)\n"
            "    9    107       17  pac   2 x 288x208\n"
            "   10    124        1  pac   (no set: no pictures)\n"
            "   11    125        1  scb   (skipped)\n");
  // Bytes without the archive's mark give false instead of a listing with no entries.
  EXPECT_FALSE(listing_text(view_of(Bytes{'B', 'M'}), text));
}

}  // namespace
