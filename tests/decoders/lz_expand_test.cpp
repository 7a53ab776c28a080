#include "decoders/lz_expand.h"

#include <gtest/gtest.h>

#include "cmp-pack/lz_compress.h"
#include "test_support.h"

namespace {

Bytes entry_with_payload(const Bytes& payload) {
  return make_compressed_bytes(payload);
}

Bytes expand(const Bytes& entry, std::int32_t capacity = PixelBytes) {
  Bytes output(static_cast<std::size_t>(capacity) + 1, 0xCC);  // one guard byte
  std::int32_t count = lz_expand(view_of(entry), output.data(), capacity);
  EXPECT_EQ(output.back(), 0xCC) << "wrote past the capacity";
  output.resize(static_cast<std::size_t>(count));
  return output;
}

Bytes counting(int from, int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(from + i));
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Literals v0..v(n-1), as whole flag bytes of 0xFF followed by the rest.
Bytes literal_run(const Bytes& values) {
  Bytes payload;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % 8 == 0) payload.push_back(0xFF);
    payload.push_back(values[i]);
  }
  return payload;
}

TEST(LzExpand, ItemsAndTheirEdgeCases) {
  struct Case {
    const char* what;
    Bytes payload, expected;
  } cases[] = {
      {"eight literals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a reference before any literal copies zeros", {0x00, 0x00, 0x10}, {0, 0, 0}},
      {"a copy just behind the write position repeats", {0x80, 0x41, 0xEF, 0x30}, Bytes(6, 0x41)},
      {"three references: high nibble, low nibble, own high nibble",
       {0x00, 0x00, 0x12, 0x00, 0x00, 0x30},
       Bytes(3 + 4 + 5, 0)},
      {"a literal inside a pair does not break it",
       {0x40, 0x00, 0x01, 0x41, 0xF1},
       {0, 0, 0x41, 0x41, 0x41, 0x41}},
      {"the pair runs on across flag bytes",
       concat({{0xFE}, counting(1, 7), {0xEF, 0x21}, {0x00, 0xEF}}),
       concat({counting(1, 7), counting(1, 4), counting(1, 3)})},
      {"positions wrap: 254 with length 4 reads 254, 255, 0, 1",
       concat({{0xFF},
               counting(100, 8),
               {0xFF},
               counting(108, 8),
               {0xE0},
               counting(116, 3),
               {0xFE, 0x20}}),
       concat({counting(100, 19), counting(115, 4)})},
      {"P equal to W reads the window as it stands",
       concat({literal_run(counting(0, 256)), {0x00, 0xEF, 0x21, 0xEF}}),
       concat({counting(0, 256), counting(0, 4), counting(0, 3)})},
      {"an empty payload expands to nothing", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expand(entry_with_payload(c.payload)), c.expected) << c.what;
}

TEST(LzExpand, AnItemBegunBeforeTheEndIsCompleted) {
  // L = 1: the payload is one flag byte; the reference it begins reads the two
  // bytes after the payload, and zeros where the entry ends.
  EXPECT_EQ(expand({0x00, 0x00, 0x00, 0x01, 0x00, 0xEF, 0x30}), Bytes(5, 0));
  EXPECT_EQ(expand({0x00, 0x00, 0x00, 0x01, 0x00}), Bytes(2, 0));
}

TEST(LzExpand, APayloadLongerThanTheEntryReadsZerosBeyondIt) {
  Bytes buffer = {0x00, 0x00, 0x01, 0x00, 0xE0, 1, 2, 3};
  buffer.resize(4096, 0xFF);  // bytes after the loaded entry: not part of it
  Bytes output(PixelBytes);
  std::int32_t count = lz_expand({buffer.data(), 8}, output.data(), PixelBytes);
  output.resize(static_cast<std::size_t>(count));
  ASSERT_GT(count, 3);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(std::count(output.begin(), output.end(), 0xFF), 0);
}

TEST(LzExpand, StopsAtTheEndOfTheOutput) {
  // Only references to a run: each payload byte pair asks for 17 bytes.
  Bytes bomb = {0x00, 0x2F, 0xFF, 0xFF};
  bomb.resize(ChunkBytes, 0);
  for (std::size_t i = 6; i < bomb.size(); i += 3) bomb[i] = 0xFF;
  EXPECT_EQ(expand(bomb, 1000).size(), 1000u);
  EXPECT_EQ(expand(entry_with_payload(literal_run(counting(0, 64))), 10), counting(0, 10));
  EXPECT_EQ(expand(entry_with_payload({0x00, 0x00, 0xF0}), 5), Bytes(5, 0));
}

TEST(LzRoundTrip, PackedBytesExpandToTheSameBytes) {
  for (std::int32_t size : {0, 1, 2, 3, 17, 18, 255, 256, 257, 4095, 70000}) {
    for (std::uint32_t seed : {1u, 2u}) {
      IndexedPicture picture = make_picture(size, 1, seed == 1 ? 256 : 3, seed);
      const Bytes& data = picture.pixels;
      Bytes packed = make_compressed_bytes(lz_compress(data.data(), data.size()));
      EXPECT_EQ(expand(packed), data) << size << " " << seed;
    }
  }
  Bytes runs(5000, 0);
  for (std::size_t i = 0; i < runs.size(); ++i)
    runs[i] = static_cast<std::uint8_t>(i / 300 % 2 ? 7 : 0);
  Bytes packed = make_compressed_bytes(lz_compress(runs.data(), runs.size()));
  EXPECT_EQ(expand(packed), runs);
  EXPECT_LT(packed.size(), runs.size() / 8) << "runs pack into overlapping references";
  // Repeats of every period from 1 to 20: copies that overlap what they write.
  for (std::size_t period = 1; period <= 20; ++period) {
    Bytes repeating(3000);
    for (std::size_t i = 0; i < repeating.size(); ++i)
      repeating[i] = static_cast<std::uint8_t>(i % period * 37 + period);
    EXPECT_EQ(expand(make_compressed_bytes(lz_compress(repeating.data(), repeating.size()))),
              repeating)
        << period;
  }
  std::uint32_t noise = 7;
  Bytes random(20000);
  for (std::uint8_t& byte : random)
    byte = static_cast<std::uint8_t>((noise = noise * 1664525u + 1013904223u) >> 24);
  EXPECT_EQ(expand(make_compressed_bytes(lz_compress(random.data(), random.size()))), random);
}

}  // namespace
