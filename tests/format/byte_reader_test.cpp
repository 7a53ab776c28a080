// Numbers read big-endian from a view of bytes, and bytes copied out of one:
// zeros wherever the view ends.
#include "format/byte_reader.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const Bytes Numbers = {0x12, 0x34, 0x56, 0xFF};

// The two bytes at -1 and 0 give 0x00 and 0x12, so read_be16 at -1 is 0x0012. Position 1 << 40
// does not fit in 32 bits: cut to its low 32 bits it would be 0 and read 0x1234.
TEST(BigEndianReaders, ReadNumbersAndZerosPastEitherEnd) {
  struct Case {
    std::int64_t pos;
    std::int32_t be16, be24;
  } cases[] = {
      {0, 0x1234, 0x123456},
      {1, 0x3456, 0x3456FF},
      {2, 0x56FF, 0x56FF00},
      {3, 0xFF00, 0xFF0000},
      {4, 0, 0},
      {-1, 0x0012, 0x001234},
      {-2, 0, 0x000012},
      {-3, 0, 0},
      {1LL << 40, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_be16(view_of(Numbers), c.pos), c.be16) << c.pos;
    EXPECT_EQ(read_be24(view_of(Numbers), c.pos), c.be24) << c.pos;
  }
}

TEST(CopyBytes, FillsWithZerosWhereTheViewEnds) {
  struct Case {
    std::int64_t pos, count;
    Bytes expected;
  } cases[] = {
      {0, 4, {0x12, 0x34, 0x56, 0xFF}},
      {2, 4, {0x56, 0xFF, 0, 0}},
      {-2, 4, {0, 0, 0x12, 0x34}},
      {9, 3, {0, 0, 0}},
      {-9, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The 0xAA filling shows that copy_bytes writes the zeros itself and does not rely on a
    // cleared buffer.
    Bytes out(static_cast<std::size_t>(c.count), 0xAA);
    copy_bytes(view_of(Numbers), c.pos, out.data(), c.count);
    EXPECT_EQ(out, c.expected) << c.pos;
  }
}

TEST(CopyBytes, MovesOverlappingBytesAsOneBlock) {
  Bytes bytes = {1, 2, 3, 4, 5, 6};
  // Source and destination share one buffer. Zeroing the last two bytes before the move would lose
  // 5 and 6.
  copy_bytes({bytes.data(), 6}, 2, bytes.data(), 6);
  EXPECT_EQ(bytes, (Bytes{3, 4, 5, 6, 0, 0}));
}

}  // namespace
