/*
 * Decodes PAC entries with decode_pac and checks the 288 x 208 BMP files of 16 colours that come
 * out. Most tests build a PacEntry, whose pool starts empty, set map words or append tiles, and
 * pass a view of its bytes to the decoder. The files land in the fixture's scratch folder, where
 * file_tile cuts out single tiles for comparison, while palette, width and height are checked in
 * the ExtractState. The last test gets its entry from make_pac_entry and compares every pixel with
 * the source.
 */
#include "decoders/decode_pac.h"

#include <gtest/gtest.h>

#include "encoders/entries.h"
#include "format/big_endian.h"
#include "image/write_bmp.h"
#include "test_support.h"

namespace {

// A hand-made PAC entry: set block at 32, palette at +32, picture list at +64,
// maps after the list, pool after the maps.
struct PacEntry {
  // A map is 4 bytes and then a 16-bit tile number for each of 36 x 26 tiles, 1876 bytes in all.
  static constexpr std::size_t Set = 32, MapBytes = 4 + 36 * 26 * 2;
  // Must stay declared before bytes, whose initialiser calls pool_at() and so reads this count.
  std::size_t pictures;
  Bytes bytes;

  explicit PacEntry(std::size_t count) : pictures(count), bytes(Set + pool_at(), 0) {
    bytes[0] = 'P', bytes[1] = 'A', bytes[2] = 'C';
    set24(17, Set);
    bytes[Set] = 'C';
    put_be16(bytes, Set + 6, static_cast<std::uint32_t>(count));
    set24(Set + 17, 32);
    set24(Set + 21, 64);
    set24(Set + 25, static_cast<std::uint32_t>(pool_at()));
    for (std::size_t i = 0; i < 32; ++i) bytes[Set + 32 + i] = static_cast<std::uint8_t>(0x10 + i);
    for (std::size_t p = 0; p < count; ++p) {
      // The map's offset, counted from the set block, sits in the three bytes after this one. A
      // decoder that took 0xAB into the offset would look far past the entry.
      bytes[Set + 64 + 4 * p] = 0xAB;  // unread
      set24(Set + 64 + 4 * p + 1, static_cast<std::uint32_t>(map_at(p)));
    }
  }
  std::size_t map_at(std::size_t p) const { return 64 + 4 * pictures + MapBytes * p; }
  std::size_t pool_at() const { return map_at(pictures); }
  void set24(std::size_t at, std::uint32_t value) { put_be24(bytes, at, value); }
  void map_word(std::size_t p, std::size_t tile, std::uint16_t number) {
    put_be16(bytes, Set + map_at(p) + 4 + 2 * tile, number);
  }
  // Tile n of the pool is 32 bytes of the value n + 1.
  void add_tiles(int count) {
    for (int n = 0; n < count; ++n) bytes.insert(bytes.end(), 32, static_cast<std::uint8_t>(n + 1));
  }
};

// The 4 x 8 bytes of picture file `bmp` at tile column tx, row ty.
Bytes file_tile(const Bytes& bmp, int tx, int ty) {
  Bytes tile;
  for (int r = 0; r < 8; ++r) {
    int row = 207 - (8 * ty + r);  // bottom row first
    // The BMP headers (54 bytes) and 16 palette entries of 4 bytes make 118, and a row of 288
    // pixels at two per byte is 144. Tile row 0 with r = 0 gives file row 207, the last one
    // stored.
    auto at = bmp.begin() + 118 + row * 144 + 4 * tx;
    tile.insert(tile.end(), at, at + 4);
  }
  return tile;
}

class DecodePac : public testing::Test {
 protected:
  ScratchDir dir;
  TestState test{dir.path + "/"};
  ExtractState& state = test.state;
};

TEST_F(DecodePac, WritesEveryPictureOfTheSetWithItsOwnMap) {
  PacEntry pac(2);
  pac.add_tiles(4);
  pac.map_word(0, 35, 1);       // picture 0: top-right
  pac.map_word(0, 25 * 36, 2);  // picture 0: bottom-left
  pac.map_word(1, 0, 3);        // picture 1: top-left
  decode_pac(state, view_of(pac.bytes), 5, 5 + 1, "CM01");
  EXPECT_EQ(list_folder(dir.path), (std::vector<std::string>{"CM010500.BMP", "CM010501.BMP"}));
  Bytes first = read_file(dir / "CM010500.BMP"), second = read_file(dir / "CM010501.BMP");
  for (const Bytes* bmp : {&first, &second}) {
    EXPECT_EQ(le32_at(*bmp, 18), 288u);
    EXPECT_EQ(le32_at(*bmp, 22), 208u);
    EXPECT_EQ(le16_at(*bmp, 28), 4u);
    EXPECT_EQ(le32_at(*bmp, 46), 16u);
    EXPECT_EQ(bmp->size(), 118u + 144 * 208);
  }
  // Map words left unset are 0 and show tile 0, filled with 1; word 35 holds 1 and shows tile 1,
  // filled with 2.
  EXPECT_EQ(file_tile(first, 0, 0), Bytes(32, 1));
  EXPECT_EQ(file_tile(first, 35, 0), Bytes(32, 2));
  EXPECT_EQ(file_tile(first, 0, 25), Bytes(32, 3));
  EXPECT_EQ(file_tile(first, 35, 25), Bytes(32, 1));
  EXPECT_EQ(file_tile(second, 0, 0), Bytes(32, 4));
  EXPECT_EQ(file_tile(second, 35, 0), Bytes(32, 1));
  EXPECT_EQ(le32_at(first, 54), bgr0_from_colour15(0x1011));
  EXPECT_EQ(state.palette[15], 0x2E2F);
}

// Index 42 gives two hex digits each for set and picture (2A, 00), index 300 four each (012C,
// 0000).
TEST_F(DecodePac, TheSetCodeWidensForLargeIndexes) {
  PacEntry pac(1);
  decode_pac(state, view_of(pac.bytes), 42, 42 + 1, "CM01");
  decode_pac(state, view_of(pac.bytes), 300, 300 + 1, "CM01");
  EXPECT_EQ(list_folder(dir.path), (std::vector<std::string>{"CM01012C0000.BMP", "CM012A00.BMP"}));
}

TEST_F(DecodePac, AnEmptySetWritesNothingButTakesThePalette) {
  PacEntry pac(0);
  state.palette.fill(0x7777);
  decode_pac(state, view_of(pac.bytes), 0, 0 + 1, "CM01");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{});
  EXPECT_EQ(state.width, 288);
  EXPECT_EQ(state.height, 208);
  EXPECT_EQ(state.palette[0], 0x1011);
  EXPECT_EQ(state.palette[16], 0x7777);
}

TEST_F(DecodePac, ASetBlockWithoutItsMarkChangesNothing) {
  PacEntry pac(1);
  pac.bytes[PacEntry::Set] = 'D';
  state.palette.fill(0x7777);
  state.width = 3;
  decode_pac(state, view_of(pac.bytes), 0, 0 + 1, "CM01");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{});
  EXPECT_EQ(state.width, 3);
  EXPECT_EQ(state.palette[0], 0x7777);
}

TEST_F(DecodePac, TilesAndMapsBeyondTheEntryReadAsZero) {
  PacEntry pac(2);
  pac.add_tiles(1);
  pac.map_word(0, 0, 0xFFFF);
  pac.set24(PacEntry::Set + 64 + 4 + 1, 0xFFFFFF);  // picture 1's map lies past the entry
  // With the buffer prefilled, zeros in the files prove that missing tiles are written as zeros,
  // not skipped.
  std::fill(state.pixels.get(), state.pixels.get() + PixelBytes, 0xEE);
  decode_pac(state, view_of(pac.bytes), 0, 0 + 1, "CM01");
  Bytes first = read_file(dir / "CM010000.BMP"), second = read_file(dir / "CM010001.BMP");
  EXPECT_EQ(file_tile(first, 0, 0), Bytes(32, 0));
  EXPECT_EQ(file_tile(first, 1, 0), Bytes(32, 1));
  EXPECT_EQ(file_tile(second, 7, 7), Bytes(32, 1)) << "a map of zeros: tile 0 everywhere";
}

TEST_F(DecodePac, PackedSetsComeOutAsTheyWentIn) {
  std::vector<IndexedPicture> set;
  // Steps 97, 198 and 299 give three pictures, so one digit is enough for p in the file names
  // below.
  for (std::size_t step = 97; step < 400; step += 101) {
    set.push_back(make_picture(288, 208, 16, 1));  // one palette, pictures told apart by their dots
    for (std::size_t i = 0; i < set.back().pixels.size(); i += step) set.back().pixels[i] = 15;
  }
  Bytes entry;
  ASSERT_EQ(make_pac_entry(set, entry).why(), "");
  decode_pac(state, view_of(entry), 1, 1 + 1, "AB");
  for (std::size_t p = 0; p < set.size(); ++p) {
    Bytes bmp = read_file(dir / ("AB01" + std::string("0") + std::to_string(p) + ".BMP"));
    for (int y = 0; y < 208; ++y) {
      for (int x = 0; x < 288; ++x) {
        // The left pixel of a pair is the high half of the byte: x = 3 is the low half of byte 1
        // of its row.
        std::uint8_t byte = bmp[118 + static_cast<std::size_t>((207 - y) * 144 + x / 2)];
        ASSERT_EQ(x % 2 == 0 ? byte >> 4 : byte & 15,
                  set[p].pixels[static_cast<std::size_t>(y * 288 + x)]);
      }
    }
  }
}

}  // namespace
