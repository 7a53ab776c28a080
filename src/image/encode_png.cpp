#include "image/encode_png.h"

#include <zlib.h>

#include <cstring>

#include "image/write_bmp.h"

namespace {

const std::uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length, type and CRC around every chunk's data.
constexpr std::size_t ChunkFrame = 12;
constexpr std::size_t HeadBytes = 13;

void put_be32(Bytes& file, std::size_t pos, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[pos + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Begins a chunk of length bytes at the end of file; returns where its data goes.
std::size_t open_chunk(Bytes& file, const char* type, std::size_t length) {
  std::size_t at = file.size();
  file.resize(at + ChunkFrame + length);
  put_be32(file, at, static_cast<std::uint32_t>(length));
  std::memcpy(file.data() + at + 4, type, 4);
  return at + 8;
}

// Ends the chunk whose data, length bytes, begins at data_at: sets its length
// and CRC and drops the room it did not use.
void close_chunk(Bytes& file, std::size_t data_at, std::size_t length) {
  file.resize(data_at + length + 4);
  put_be32(file, data_at - 8, static_cast<std::uint32_t>(length));
  uLong crc = crc32(0L, file.data() + data_at - 4, static_cast<uInt>(4 + length));
  put_be32(file, data_at + length, static_cast<std::uint32_t>(crc));
}

}  // namespace

void append_png_chunk(Bytes& file, const char* type, const Bytes& data) {
  std::size_t at = open_chunk(file, type, data.size());
  if (!data.empty()) std::memcpy(file.data() + at, data.data(), data.size());
  close_chunk(file, at, data.size());
}

namespace {

void put_head(Bytes& file, const ExtractState& state, std::int32_t colours) {
  std::size_t at = open_chunk(file, "IHDR", HeadBytes);
  put_be32(file, at, static_cast<std::uint32_t>(state.width));
  put_be32(file, at + 4, static_cast<std::uint32_t>(state.height));
  file[at + 8] = colours == 256 ? 8 : 4;  // bit depth
  file[at + 9] = 3;                       // colour type: palette indices
  // compression, filter and interlace methods 0
  close_chunk(file, at, HeadBytes);
}

void put_palette(Bytes& file, const ExtractState& state, std::int32_t colours) {
  std::size_t length = 3 * static_cast<std::size_t>(colours);
  std::size_t data_at = open_chunk(file, "PLTE", length);
  std::size_t at = data_at;
  for (std::int32_t i = 0; i < colours; ++i) {
    std::uint32_t bgr0 = bgr0_from_colour15(state.palette[i]);
    file[at++] = static_cast<std::uint8_t>(bgr0 >> 16);
    file[at++] = static_cast<std::uint8_t>(bgr0 >> 8);
    file[at++] = static_cast<std::uint8_t>(bgr0);
  }
  close_chunk(file, data_at, length);
}

// One deflate state per thread, reset for each picture: making one clears
// and allocates more than a small picture takes to deflate.
struct Deflater {
  z_stream stream = {};
  bool ready = false;
  Bytes rows;  // the rows, each after its filter byte
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
};

// Deflates the rows, each after its filter byte 0, into an IDAT chunk.
bool put_pixels(Bytes& file, const ExtractState& state, std::int32_t colours) {
  std::size_t row_bytes = static_cast<std::size_t>(colours == 256 ? state.width : state.width / 2);
  std::size_t height = static_cast<std::size_t>(state.height);
  thread_local Deflater deflater;
  z_stream& stream = deflater.stream;
  // Pictures of palette indices are long runs of one index: run-length
  // matches deflate them at a quarter of the default's time (at any level),
  // in files about a third larger.
  if (!deflater.ready &&
      deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
    return false;
  deflater.ready = true;
  deflateReset(&stream);
  Bytes& rows = deflater.rows;
  rows.resize((row_bytes + 1) * height);
  for (std::size_t row = 0; row < height; ++row) {
    rows[row * (row_bytes + 1)] = 0;
    if (row_bytes > 0)
      std::memcpy(&rows[row * (row_bytes + 1) + 1], state.pixels.get() + row * row_bytes,
                  row_bytes);
  }
  std::size_t bound = deflateBound(&stream, static_cast<uLong>(rows.size()));
  std::size_t at = open_chunk(file, "IDAT", bound);
  stream.next_in = rows.data();
  stream.avail_in = static_cast<uInt>(rows.size());
  stream.next_out = file.data() + at;
  stream.avail_out = static_cast<uInt>(bound);
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return false;
  close_chunk(file, at, stream.total_out);
  return true;
}

}  // namespace

bool encode_png(const ExtractState& state, std::int32_t colours, Bytes& file) {
  file.assign(Signature, Signature + sizeof Signature);
  put_head(file, state, colours);
  put_palette(file, state, colours);
  if (!put_pixels(file, state, colours)) return false;
  close_chunk(file, open_chunk(file, "IEND", 0), 0);
  return true;
}
