// Micro-benchmarks: the LZ expander beside zlib's inflate and LZ4's safe
// decompression on the same pictures, each packed by its own library's default
// compressor (throughput in output bytes), and each decoder and the BMP writer
// per picture.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "artwork.h"
#include "decoders/decode_pac.h"
#include "decoders/decode_scb8.h"
#include "decoders/decode_seg.h"
#include "decoders/extract_archive.h"
#include "decoders/lz_expand.h"
#include "encoders/entries.h"
#include "encoders/lz_compress.h"
#include "image/encode_png.h"
#include "image/write_bmp.h"

namespace {

// A fixture that cannot be built is a fault of this program: it stops at once.
void must(Refusal refused) {
  if (!refused) return;
  std::fprintf(stderr, "%s\n", refused.why().c_str());
  std::exit(1);
}

// Each pass of an LZ benchmark goes through this many records, so one picture's content weighs
// less in the figure.
constexpr int Pictures = 16;

// Plain picture records of realistic artwork, the input of every LZ benchmark.
const std::vector<Bytes>& records() {
  // Built once, on the first call, and then shared by reference, so the three LZ benchmarks get
  // identical input and the drawing stays out of their timed loops.
  static const std::vector<Bytes> made = [] {
    std::vector<Bytes> all;
    for (int i = 0; i < Pictures; ++i) {
      Bytes record;
      // Seeds 100 to 115 give each record its own picture.
      must(make_plain_entry(draw_artwork(320, 240, 256, static_cast<std::uint32_t>(100 + i)),
                            record));
      all.push_back(record);
    }
    return all;
  }();
  return made;
}

// Counts the unpacked bytes of one pass over the records. The three LZ benchmarks multiply it by
// their iterations, so their speeds compare directly even though their packed sizes differ.
std::int64_t total_record_bytes() {
  std::int64_t total = 0;
  for (const Bytes& record : records()) total += static_cast<std::int64_t>(record.size());
  return total;
}

// Packing happens before the timed loop, so only expansion is measured. One output buffer serves
// every entry, each overwriting the last, which keeps allocation out of the time as well.
void BM_lz_expand(benchmark::State& state) {
  std::vector<Bytes> packed;
  for (const Bytes& record : records())
    packed.push_back(make_compressed_bytes(lz_compress(record.data(), record.size())));
  std::vector<std::uint8_t> output(PixelBytes);
  for (auto _ : state) {
    for (const Bytes& entry : packed) {
      // Using the result stops the compiler from dropping a call whose outcome nothing else reads.
      benchmark::DoNotOptimize(lz_expand({entry.data(), static_cast<std::int64_t>(entry.size())},
                                         output.data(), PixelBytes));
    }
  }
  state.SetBytesProcessed(state.iterations() * total_record_bytes());
}

void BM_zlib_inflate(benchmark::State& state) {
  std::vector<Bytes> packed;
  for (const Bytes& record : records()) {
    // size goes in as the room available and comes back as the length written; the resize below
    // cuts the buffer to it, so that inflate is given the stream alone.
    uLongf size = compressBound(record.size());
    Bytes out(size);
    compress2(out.data(), &size, record.data(), record.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    packed.push_back(out);
  }
  std::vector<std::uint8_t> output(PixelBytes);
  for (auto _ : state) {
    for (const Bytes& entry : packed) {
      // uncompress replaces size with the length it produced, so it must be set to the full room
      // again before each call; otherwise one record's length would limit the next.
      uLongf size = output.size();
      benchmark::DoNotOptimize(uncompress(output.data(), &size, entry.data(), entry.size()));
    }
  }
  state.SetBytesProcessed(state.iterations() * total_record_bytes());
}

void BM_lz4_decompress_safe(benchmark::State& state) {
  std::vector<Bytes> packed;
  for (const Bytes& record : records()) {
    Bytes out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(record.size()))));
    int size = LZ4_compress_default(reinterpret_cast<const char*>(record.data()),
                                    reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(record.size()), static_cast<int>(out.size()));
    // The buffer was made for the worst case; the decompressor needs the exact packed length,
    // since LZ4 blocks don't carry their own end.
    out.resize(static_cast<std::size_t>(size));
    packed.push_back(out);
  }
  std::vector<std::uint8_t> output(PixelBytes);
  for (auto _ : state) {
    for (const Bytes& entry : packed) {
      // PixelBytes is the room in output, not the expected length; the call returns the length it
      // decoded, or a negative number on bad input.
      benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(entry.data()),
                                                   reinterpret_cast<char*>(output.data()),
                                                   static_cast<int>(entry.size()), PixelBytes));
    }
  }
  state.SetBytesProcessed(state.iterations() * total_record_bytes());
}

// An ExtractState whose pictures are encoded and dropped.
ExtractState& null_state() {
  // Made on first use and kept until the process ends, so allocating the buffers isn't repeated
  // for each benchmark. The benchmarks share its size, pixels and picture_file, so one that
  // depends on any of these must set it itself.
  static ExtractState* state = [] {
    auto* made = new ExtractState;
    allocate_buffers(*made);
    // Static because the state keeps a pointer to it after this lambda returns.
    static RunHooks encode_only;  // the rest do nothing
    // A picture passed to this hook is encoded into picture_file, replacing the one before, so the
    // encoding counts towards the decoder's time but no file is saved.
    encode_only.picture = [](ExtractState& extract, const std::string&, std::int32_t colours) {
      encode_bmp(extract, colours, extract.picture_file);
    };
    made->hooks = &encode_only;
    return made;
  }();
  return *state;
}

// Borrows the bytes without copying: the vector must outlive the view and not be resized
// meanwhile.
ByteView view(const Bytes& bytes) {
  return {bytes.data(), static_cast<std::int64_t>(bytes.size())};
}

void BM_decode_seg(benchmark::State& state) {
  Bytes entry;
  must(make_seg_entry(draw_artwork(512, 240, 256, 5), entry));
  for (auto _ : state) decode_seg(null_state(), view(entry));
  state.SetItemsProcessed(state.iterations());
}

void BM_decode_pac(benchmark::State& state) {  // per picture, its file written to /dev/null
  // Eight copies of one 16-colour picture make the set; the item count below is multiplied by 8 to
  // give a rate per picture rather than per entry.
  std::vector<IndexedPicture> set(8, draw_artwork(288, 208, 16, 6));
  Bytes entry;
  must(make_pac_entry(set, entry));
  for (auto _ : state) decode_pac(null_state(), view(entry), 0, 1, "BENC");
  state.SetItemsProcessed(state.iterations() * 8);
}

void BM_decode_scb8(benchmark::State& state) {
  Bytes entry;
  must(make_scb8_entry(draw_artwork(320, 200, 256, 7), entry));
  for (auto _ : state) benchmark::DoNotOptimize(decode_scb8(null_state(), view(entry)));
  state.SetItemsProcessed(state.iterations());
}

void BM_encode_bmp(benchmark::State& state) {  // a 320 x 240 picture
  ExtractState& extract = null_state();
  // The size is set here because the shared state may hold another benchmark's; the pixels are
  // left as they are.
  extract.width = 320;
  extract.height = 240;
  for (auto _ : state) encode_bmp(extract, 256, extract.picture_file);
  state.SetItemsProcessed(state.iterations());
}

void BM_encode_png(benchmark::State& state) {  // a 320 x 240 picture of artwork
  ExtractState& extract = null_state();
  IndexedPicture artwork = draw_artwork(320, 240, 256, 9);
  extract.width = artwork.width;
  extract.height = artwork.height;
  // The speed of deflating depends on the content, so real artwork is copied in rather than
  // leaving what an earlier benchmark left. At 256 colours a pixel is one byte, so the 76,800
  // indices are copied unchanged.
  std::copy(artwork.pixels.begin(), artwork.pixels.end(), extract.pixels.get());
  for (auto _ : state) encode_png(extract, 256, extract.picture_file);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Registration order is the default run order, and so decides what the shared state holds when
// each later benchmark starts.
BENCHMARK(BM_lz_expand);
BENCHMARK(BM_zlib_inflate);
BENCHMARK(BM_lz4_decompress_safe);
BENCHMARK(BM_decode_seg);
BENCHMARK(BM_decode_pac);
BENCHMARK(BM_decode_scb8);
BENCHMARK(BM_encode_bmp);
BENCHMARK(BM_encode_png);
BENCHMARK_MAIN();
