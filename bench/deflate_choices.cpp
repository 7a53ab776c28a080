// The deflate choices for the PNG files, on artwork-like pictures of the
// sizes and colour counts the archives hold: zlib's strategies, levels and
// memory levels, the rows in one call or in pieces that fit zlib's window,
// libdeflate's levels, and the repeats of the byte before that encode_png
// deflates; each with its output size and speed, the median of seven rounds
// after one to warm up, with their range, the ways taking turns in every
// round. Not run by scripts/bench: it is how the choice in encode_png was
// made. Built when libdeflate (libdeflate-dev) is there; usage: deflate_choices
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "artwork.h"
#include "image/deflate_runs.h"

namespace {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<unsigned char>;

// A piece that zlib's window holds without sliding: zlib's fastest way.
constexpr std::size_t PieceBytes = 65024;

// The rows of a picture, each after its filter byte 0, as a PNG file holds them.
Rows rows_of(const IndexedPicture& picture, int colours) {
  int row_bytes = colours == 256 ? picture.width : picture.width / 2;
  Rows rows;
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < row_bytes; ++x) {
      const unsigned char* at = &picture.pixels[static_cast<std::size_t>(y * picture.width)];
      rows.push_back(colours == 256 ? at[x] : static_cast<unsigned char>(at[2 * x] << 4 | at[2 * x + 1]));
    }
  }
  return rows;
}

// One way to deflate a picture's rows; returns the bytes it made.
struct Way {
  std::string name;
  std::function<std::size_t(const Rows&)> deflate_one;
  std::vector<double> seconds;
  std::size_t bytes = 0;
};

// Passes over every picture, each way in turn, round after round (the first
// round to warm up), so that what the machine's other work costs falls on
// every way alike.
void measure(std::vector<Way>& ways, const std::vector<Rows>& pictures) {
  std::size_t in = 0;
  for (const Rows& rows : pictures) in += rows.size();
  for (int round = 0; round < 8; ++round) {
    for (Way& way : ways) {
      Clock::time_point start = Clock::now();
      way.bytes = 0;
      for (const Rows& rows : pictures) way.bytes += way.deflate_one(rows);
      if (round > 0) way.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  for (Way& way : ways) {
    std::vector<double>& seconds = way.seconds;
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-44s %8zu bytes (%.3f of the rows)  %6.1f MB/s (%.1f-%.1f)\n", way.name.c_str(),
                way.bytes, double(way.bytes) / in, in / seconds[seconds.size() / 2] / 1e6,
                in / seconds.back() / 1e6, in / seconds.front() / 1e6);
  }
}

const char* strategy_name(int strategy) {
  return strategy == Z_RLE            ? "Z_RLE"
         : strategy == Z_FILTERED     ? "Z_FILTERED"
         : strategy == Z_HUFFMAN_ONLY ? "Z_HUFFMAN_ONLY"
                                      : "default strategy";
}

}  // namespace

int main() {
  std::vector<Rows> pictures;
  for (int seed = 1; seed <= 40; ++seed) {
    int colours = seed % 4 == 0 ? 16 : 256;
    bool large = seed % 3 == 0;
    pictures.push_back(rows_of(draw_artwork(large ? 512 : 320, large ? 384 : 240, colours, seed), colours));
  }
  Rows out(1 << 22);
  struct Choice {
    int strategy, level, mem_level;
    bool in_pieces;
  } choices[] = {{Z_RLE, 6, 6, true},          {Z_RLE, 6, 8, false},
                 {Z_RLE, 6, 6, false},         {Z_RLE, 6, 7, false},
                 {Z_RLE, 6, 9, false},         {Z_RLE, 6, 8, true},
                 {Z_DEFAULT_STRATEGY, 1, 8, false}, {Z_DEFAULT_STRATEGY, 6, 8, false},
                 {Z_DEFAULT_STRATEGY, 9, 8, false}, {Z_FILTERED, 6, 8, false},
                 {Z_HUFFMAN_ONLY, 6, 8, false}};
  std::vector<Way> ways;
  std::vector<std::unique_ptr<z_stream, int (*)(z_stream*)>> streams;
  for (const Choice& choice : choices) {
    char name[96];
    std::snprintf(name, sizeof name, "zlib %s level %d memory %d%s", strategy_name(choice.strategy),
                  choice.level, choice.mem_level, choice.in_pieces ? " in pieces" : "");
    streams.emplace_back(new z_stream{}, [](z_stream* stream) {
      int ended = deflateEnd(stream);
      delete stream;
      return ended;
    });
    z_stream& stream = *streams.back();
    deflateInit2(&stream, choice.level, Z_DEFLATED, choice.in_pieces ? -15 : 15, choice.mem_level,
                 choice.strategy);
    ways.push_back({name, [&stream, &out, choice](const Rows& rows) {
      std::size_t piece = choice.in_pieces ? PieceBytes : rows.size(), length = 0;
      for (std::size_t at = 0; at < rows.size(); at += piece) {
        std::size_t size = std::min(piece, rows.size() - at);
        bool last = at + size == rows.size();
        deflateReset(&stream);
        stream.next_in = const_cast<Bytef*>(rows.data() + at);
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = out.data() + length;
        stream.avail_out = static_cast<uInt>(out.size() - length);
        deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        length += stream.total_out;
      }
      if (!choice.in_pieces) return length;
      // The zlib head and Adler-32 put around the pieces make one zlib stream.
      adler32(adler32(0L, Z_NULL, 0), rows.data(), static_cast<uInt>(rows.size()));
      return length + 6;
    }, {}, 0});
  }
  std::vector<std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>> compressors;
  for (int level : {1, 3, 6, 9, 12}) {
    compressors.emplace_back(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    libdeflate_compressor* compressor = compressors.back().get();
    ways.push_back({"libdeflate level " + std::to_string(level), [compressor, &out](const Rows& rows) {
      return libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
    }, {}, 0});
  }
  ways.push_back({"repeats of the byte before (deflate_runs)", [&out](const Rows& rows) {
    return deflate_runs({rows.data(), static_cast<std::int64_t>(rows.size())}, out);
  }, {}, 0});
  measure(ways, pictures);
  std::size_t in = 0;
  for (const Rows& rows : pictures) in += rows.size();
  std::printf("rows: %zu bytes in %zu pictures\n", in, pictures.size());
}
