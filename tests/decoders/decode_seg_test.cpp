#include "decoders/decode_seg.h"

#include <gtest/gtest.h>

#include "format/big_endian.h"
#include "test_support.h"

namespace {

// A hand-made SEG entry: map at 80, palette after it, pool after the palette.
struct SegEntry {
  static constexpr std::size_t Map = 80, Palette = Map + 3840, Pool = Palette + 512;
  Bytes bytes = Bytes(Pool, 0);

  SegEntry() {
    bytes[0] = 'S', bytes[1] = 'E', bytes[2] = 'G';
    set24(33, Map - 16);
    set24(49, Pool - 16);
    set24(65, Palette - 16);
    for (std::size_t i = 0; i < 512; ++i) bytes[Palette + i] = static_cast<std::uint8_t>(i * 3);
  }
  void set24(std::size_t at, std::uint32_t value) { put_be24(bytes, at, value); }
  void map_word(std::size_t tile, std::uint16_t number) { put_be16(bytes, Map + 2 * tile, number); }
  // Pool bytes for tiles 0 to count - 1 (in 32-byte steps): byte i of the pool is i % 251 + 1.
  void fill_pool(std::size_t bytes_of_pool) {
    for (std::size_t i = 0; i < bytes_of_pool; ++i)
      bytes.push_back(static_cast<std::uint8_t>(i % 251 + 1));
  }
};

// The 8 x 8 block of the screen at tile column tx, row ty.
Bytes screen_tile(const ExtractState& state, int tx, int ty) {
  Bytes tile;
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* row = state.pixels.get() + (8 * ty + r) * 512 + 8 * tx;
    tile.insert(tile.end(), row, row + 8);
  }
  return tile;
}

// 64 bytes of the pool from tile number n on, zeros past the entry.
Bytes pool_tile(const SegEntry& seg, std::int64_t n) {
  Bytes tile(64);
  copy_bytes(view_of(seg.bytes), static_cast<std::int64_t>(SegEntry::Pool) + 32 * n, tile.data(),
             64);
  return tile;
}

TEST(DecodeSeg, PlacesTilesFromTheMapInReadingOrder) {
  SegEntry seg;
  seg.fill_pool(64 * 8);
  seg.map_word(1, 1);             // half of tile 0, half of tile 2
  seg.map_word(63, 2);            // top-right
  seg.map_word(29 * 64, 4);       // bottom-left
  seg.map_word(29 * 64 + 63, 6);  // bottom-right
  TestState test;
  decode_seg(test.state, view_of(seg.bytes));
  EXPECT_EQ(test.state.width, 512);
  EXPECT_EQ(test.state.height, 240);
  EXPECT_EQ(screen_tile(test.state, 0, 0), pool_tile(seg, 0));
  EXPECT_EQ(screen_tile(test.state, 63, 0), pool_tile(seg, 2));
  EXPECT_EQ(screen_tile(test.state, 0, 29), pool_tile(seg, 4));
  EXPECT_EQ(screen_tile(test.state, 63, 29), pool_tile(seg, 6));
  Bytes half = screen_tile(test.state, 1, 0);
  Bytes tile0 = pool_tile(seg, 0);
  EXPECT_EQ(Bytes(half.begin(), half.begin() + 32), Bytes(tile0.begin() + 32, tile0.end()));
  EXPECT_EQ(screen_tile(test.state, 5, 7), tile0);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(test.state.palette[i], (i * 6 % 256) << 8 | ((i * 6 + 3) % 256));
}

TEST(DecodeSeg, AMapOfZerosRepeatsTheFirstTile) {
  SegEntry seg;
  seg.fill_pool(64);
  TestState test;
  decode_seg(test.state, view_of(seg.bytes));
  for (int ty = 0; ty < 30; ++ty) {
    for (int tx = 0; tx < 64; ++tx) ASSERT_EQ(screen_tile(test.state, tx, ty), pool_tile(seg, 0));
  }
}

TEST(DecodeSeg, WhatLiesBeyondTheEntryReadsAsZero) {
  SegEntry seg;
  seg.fill_pool(64);
  seg.map_word(0, 0xFFFF);  // far past the pool
  seg.map_word(1, 1);       // its lower half past the entry's end
  TestState test;
  std::fill(test.state.pixels.get(), test.state.pixels.get() + PixelBytes, 0xEE);
  decode_seg(test.state, view_of(seg.bytes));
  EXPECT_EQ(screen_tile(test.state, 0, 0), Bytes(64, 0));
  Bytes half = screen_tile(test.state, 1, 0);
  EXPECT_EQ(Bytes(half.begin() + 32, half.end()), Bytes(32, 0));

  Bytes bare = {'S', 'E', 'G'};  // offsets, map, pool and palette all beyond it
  decode_seg(test.state, view_of(bare));
  EXPECT_EQ(test.state.width, 512);
  EXPECT_EQ(test.state.height, 240);
  EXPECT_EQ(std::count(test.state.pixels.get(), test.state.pixels.get() + 512 * 240, 0), 512 * 240);
  EXPECT_EQ(test.state.pixels[512 * 240], 0xEE) << "only the screen is written";
}

}  // namespace
