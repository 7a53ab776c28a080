// The PNG files' deflate, read back by zlib's inflate.
#include "image/deflate_runs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

namespace {

struct Inflated {
  int status;
  Bytes bytes;
};

Inflated inflate_stream(const Bytes& stream, std::size_t length, std::size_t expected) {
  Bytes out(expected + 1);
  uLongf size = static_cast<uLongf>(out.size());
  int status = uncompress(out.data(), &size, stream.data(), static_cast<uLong>(length));
  out.resize(size);
  return {status, out};
}

Bytes repeated(std::uint8_t byte, std::size_t count) {
  return Bytes(count, byte);
}

Bytes noise(std::size_t count, std::uint32_t seed, std::uint32_t values) {
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>((seed >> 16) % values);
  }
  return bytes;
}

// Runs of random lengths and indices, as rows of artwork hold them.
Bytes runs(std::size_t count, std::uint32_t seed, std::uint32_t longest) {
  Bytes bytes;
  while (bytes.size() < count) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = 1 + (seed >> 8) % longest;
    bytes.insert(bytes.end(), std::min(length, count - bytes.size()), static_cast<std::uint8_t>(seed >> 24));
  }
  return bytes;
}

Bytes alternating(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = i % 2 ? 0x11 : 0xEE;
  return bytes;
}

// Fifteen bytes counted 1, 2, 3, 5, 8 and on to 987, never two alike side by
// side: with the block's end, counted once, their code is 15 bits deep, as
// deep as deflate allows.
Bytes codes_as_deep_as_deflate_allows() {
  std::uint32_t left[15] = {1, 2};
  for (int i = 2; i < 15; ++i) left[i] = left[i - 1] + left[i - 2];
  Bytes bytes;
  for (int last = -1;;) {
    int most = -1;
    for (int value = 0; value < 15; ++value) {
      if (value != last && left[value] > 0 && (most < 0 || left[value] > left[most])) most = value;
    }
    if (most < 0) return bytes;
    bytes.push_back(static_cast<std::uint8_t>(most));
    --left[most];
    last = most;
  }
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DeflateRuns, InflatesToTheBytesAndIsNeverMuchLonger) {
  struct Case {
    std::string name;
    Bytes bytes;
    double most_of_size;  // the stream's length at most this share of the bytes (plus a head)
  } cases[] = {
      {"nothing", {}, 1},
      {"one byte", {7}, 1},
      {"a byte and one more alike", {7, 7}, 1},
      {"a byte and the shortest repeat", repeated(9, 4), 1},
      {"the longest repeat", repeated(9, 259), 1},
      {"the longest repeat and one byte", repeated(9, 260), 1},
      {"the longest repeat and two bytes", repeated(9, 261), 1},
      {"the longest repeat and the shortest", repeated(9, 262), 1},
      {"one index over blocks of repeats", repeated(0, 3 << 20), 0.001},
      {"two alternating", alternating(200), 1},
      {"noise, stored", noise(300000, 1, 256), 1.001},
      {"noise of 16 indices", noise(100000, 2, 16), 0.6},
      {"runs of artwork", runs(500000, 3, 40), 0.3},
      {"short runs", runs(200000, 4, 4), 1},
      {"runs between noise", cat(cat(runs(70000, 5, 300), noise(70000, 6, 256)), runs(70000, 7, 9)), 1},
      {"codes 15 bits deep", codes_as_deep_as_deflate_allows(), 1},
  };
  Bytes stream;
  for (const Case& c : cases) {
    std::size_t size = c.bytes.size();
    std::size_t length = deflate_runs({c.bytes.data(), static_cast<std::int64_t>(size)}, stream);
    Inflated back = inflate_stream(stream, length, size);
    EXPECT_EQ(back.status, Z_OK) << c.name;
    EXPECT_TRUE(back.bytes == c.bytes) << c.name;
    EXPECT_LE(length, c.most_of_size * size + 6 * (size / 4096 + 1) + 7) << c.name;
  }
}

// A buffer kept from call to call holds each stream whole, longer or shorter
// than the one before.
TEST(DeflateRuns, ABufferKeptFromCallToCallServesEveryStream) {
  Bytes stream;
  for (const Bytes& bytes : {noise(50000, 8, 256), runs(1000, 9, 20), Bytes{}, noise(70000, 10, 256)}) {
    std::size_t length = deflate_runs({bytes.data(), static_cast<std::int64_t>(bytes.size())}, stream);
    EXPECT_TRUE(inflate_stream(stream, length, bytes.size()).bytes == bytes) << bytes.size();
  }
}

}  // namespace
