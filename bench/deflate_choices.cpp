// The deflate choices for the PNG files, on artwork-like pictures of the
// sizes and colour counts the archives hold: zlib's levels and strategies,
// and libdeflate's levels, each with its output size and speed (the best of
// six passes after one to warm up). Not run by scripts/bench: it is how the
// choice in encode_png was made. Built when libdeflate (libdeflate-dev) is
// there; usage: deflate_choices
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include "artwork.h"
using Clock = std::chrono::steady_clock;
struct Raw {
  std::vector<unsigned char> bytes;
};
int main() {
  std::vector<Raw> raws;
  for (int seed = 1; seed <= 40; ++seed) {
    int colours = seed % 4 == 0 ? 16 : 256;
    int w = seed % 3 == 0 ? 512 : 320, h = seed % 3 == 0 ? 384 : 240;
    IndexedPicture p = draw_artwork(w, h, colours, seed);
    int row = colours == 256 ? w : w / 2;
    Raw r;
    for (int y = 0; y < h; ++y) {
      r.bytes.push_back(0);
      for (int x = 0; x < row; ++x) {
        if (colours == 256)
          r.bytes.push_back(p.pixels[y * w + x]);
        else
          r.bytes.push_back((p.pixels[y * w + 2 * x] << 4) | p.pixels[y * w + 2 * x + 1]);
      }
    }
    raws.push_back(r);
  }
  size_t in = 0;
  for (auto& r : raws) in += r.bytes.size();
  std::vector<unsigned char> out(1 << 22);
  auto measure = [&](const char* name, auto&& one) {
    size_t total = 0;
    double best = 1e9;
    for (int rep = 0; rep < 7; ++rep) {
      auto t = Clock::now();
      total = 0;
      for (auto& r : raws) total += one(r.bytes);
      double s = std::chrono::duration<double>(Clock::now() - t).count();
      if (rep > 0) best = std::min(best, s);  // median-ish: report the lowest after warm-up
    }
    std::printf("%-34s %8zu bytes (%.3f of raw)  %7.1f MB/s\n", name, total, double(total) / in,
                in / best / 1e6);
  };
  for (int strategy : {Z_RLE, Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY}) {
    for (int level : {1, 6, 9}) {
      if ((strategy == Z_RLE || strategy == Z_HUFFMAN_ONLY) && level != 6) {
        if (level != 1) continue;
      }
      char name[64];
      const char* sn = strategy == Z_RLE            ? "Z_RLE"
                       : strategy == Z_FILTERED     ? "Z_FILTERED"
                       : strategy == Z_HUFFMAN_ONLY ? "Z_HUFFMAN_ONLY"
                                                    : "default";
      std::snprintf(name, sizeof name, "zlib %s level %d", sn, level);
      z_stream s = {};
      deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy);
      measure(name, [&](std::vector<unsigned char>& b) {
        deflateReset(&s);
        s.next_in = b.data();
        s.avail_in = b.size();
        s.next_out = out.data();
        s.avail_out = out.size();
        deflate(&s, Z_FINISH);
        return (size_t)s.total_out;
      });
      deflateEnd(&s);
    }
  }
  for (int level : {1, 3, 6, 9, 12}) {
    char name[64];
    std::snprintf(name, sizeof name, "libdeflate level %d", level);
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    measure(name, [&](std::vector<unsigned char>& b) {
      return libdeflate_zlib_compress(c, b.data(), b.size(), out.data(), out.size());
    });
    libdeflate_free_compressor(c);
  }
  std::printf("raw %zu bytes in %zu pictures\n", in, raws.size());
}
