// Archives built to hurt: each runs through the walker and yields exactly what
// it holds, with every picture's size bounded by the pixel buffer.
#include <gtest/gtest.h>

#include <cstdio>

#include "encoders/entries.h"
#include "format/big_endian.h"
#include "image/write_bmp.h"
#include "test_support.h"

namespace {

// Counts the pictures written and their bytes, keeping none of them.
struct PictureCount {
  std::int64_t pictures = 0;
  std::int64_t bytes = 0;
  std::int64_t largest = 0;
};
PictureCount counted;

void count_picture(ExtractState& state, const std::string&, std::int32_t colours) {
  ++counted.pictures;
  counted.largest = std::max(counted.largest, std::int64_t{state.width} * state.height);
  encode_bmp(state, colours, state.picture_file);
  counted.bytes += static_cast<std::int64_t>(state.picture_file.size());
}

const RunHooks Counting = [] {
  RunHooks hooks = BmpFileHooks;
  hooks.picture = count_picture;
  return hooks;
}();

Bytes with24(Bytes bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 3) bytes.resize(at + 3, 0);
  put_be24(bytes, at, value);
  return bytes;
}

Bytes with16(Bytes bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2, 0);
  put_be16(bytes, at, value);
  return bytes;
}

Bytes archive_of(const Bytes& entry) {
  return make_archive({entry});
}

// A PAC set of `pictures` pictures whose list records all name one map of zeros.
Bytes shared_map_set(std::uint32_t pictures) {
  Bytes set = with24(Bytes{'P', 'A', 'C'}, 17, 32);
  set.resize(32 + 64, 0);
  set[32] = 'C';
  set = with16(set, 32 + 6, pictures);
  set = with24(set, 32 + 21, 64);  // picture list: records of zeros, all naming map offset 0
  return set;
}

// A SEG screen whose every map word is 0xFFFF: 2 MiB past its pool.
Bytes seg_of_far_tiles() {
  Bytes seg(16 + 64 + 3840, 0xFF);
  seg[0] = 'S', seg[1] = 'E', seg[2] = 'G';
  return with24(with24(with24(seg, 33, 64), 49, 0), 65, 0);
}

struct BadInput {
  const char* what;
  Bytes archive;
  std::int64_t pictures;
};

std::vector<BadInput> bad_inputs() {
  Bytes plain;
  EXPECT_EQ(make_plain_entry(make_picture(4, 4, 256), plain).why(), "");
  Bytes bomb(2048, 0);
  bomb[1] = 0x02, bomb[2] = 0xFF, bomb[3] = 0xFF;
  for (std::size_t i = 6; i < bomb.size(); i += 3)
    bomb[i] = 0xFF;  // lengths of 17, pair after pair
  Bytes one_sector_head = make_archive({plain});
  one_sector_head = with16(one_sector_head, 18, 0xFFFF);  // 65,535 sectors, the file has one
  Bytes past_end = make_archive({plain, plain});
  past_end = with16(past_end, 16, 0x7000);  // records that start far beyond the file
  past_end = with16(past_end, 20, 0xFFFF);
  return {
      {"shorter than its head",
       Bytes{'C', 'M', 'P', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6, 0, 1}, 0},
      {"an entry count of 65,535", with16(make_archive({}), 8, 0xFFFF), 0},
      {"index records past the end of the file", past_end, 0},
      {"an entry of 65,535 sectors: its first 267 are loaded", one_sector_head, 1},
      {"SS beyond the pixel buffer", archive_of(with16(with16(plain, 2, 513), 4, 512)), 0},
      {"SS of 65,535 x 65,535", archive_of(with16(with16(plain, 2, 0xFFFF), 4, 0xFFFF)), 0},
      {"an LZ payload of 0x02FFFF in one sector", archive_of(with24(Bytes{0}, 1, 0x02FFFF)), 0},
      {"an LZ stream of only references", archive_of(bomb), 0},
      {"SEG offsets of 0xFFFFFF",
       archive_of(
           with24(with24(with24(Bytes{'S', 'E', 'G'}, 33, 0xFFFFFF), 49, 0xFFFFFF), 65, 0xFFFFFF)),
       1},
      {"SEG tile numbers of 0xFFFF", archive_of(seg_of_far_tiles()), 1},
      {"PAC set block at 0xFFFFFF", archive_of(with24(Bytes{'P', 'A', 'C'}, 17, 0xFFFFFF)), 0},
      {"PAC offsets of 0xFFFFFF",
       archive_of(with24(with24(with24(shared_map_set(3), 32 + 17, 0xFFFFFF), 32 + 21, 0xFFFFFF),
                         32 + 25, 0xFFFFFF)),
       3},
      {"SCB8 with N = 65,535 and R = 255",
       archive_of(with16(Bytes{'S', 'C', 'B', '8'}, 28, 0xFFFF)), 0},
  };
}

TEST(BadInputs, EachYieldsWhatItHoldsWithinTheBuffers) {
  for (const BadInput& input : bad_inputs()) {
    TestState test;
    counted = {};
    test.state.hooks = &Counting;
    extract_bytes(test.state, input.archive, "CM01");
    EXPECT_EQ(counted.pictures, input.pictures) << input.what;
    EXPECT_LE(counted.largest, PixelBytes) << input.what;
  }
}

TEST(BadInputs, APacSetOf65535PicturesSharingOneMapIsTheLargestOutputOfOneSector) {
  // 65,535 pictures of 118 + 144 x 208 bytes each from a single 2,048-byte entry.
  TestState test;
  counted = {};
  test.state.hooks = &Counting;
  extract_bytes(test.state, archive_of(shared_map_set(0xFFFF)), "CM01");
  EXPECT_EQ(counted.pictures, 65535);
  EXPECT_EQ(counted.bytes, std::int64_t{65535} * (118 + 144 * 208));
}

}  // namespace
