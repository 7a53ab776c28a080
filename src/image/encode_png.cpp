#include "image/encode_png.h"

#include <zlib.h>

#include <algorithm>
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

// Pictures of palette indices are long runs of one index: run-length matches
// deflate them at a quarter of the default's time (at any level), in files
// about a third larger. Blocks of 4,096 symbols (memory level 6, not the
// default 8) follow a picture's changes closely enough to make the files 7 %
// smaller, and their smaller tables take less clearing.
constexpr int RunLengthMemLevel = 6;
constexpr int WindowBits = 15;
// The rows go to a fresh raw deflate in pieces that fit its window (twice
// 32 KiB, less its look-ahead), so it never slides the window: each piece but
// the last ends byte-aligned by a sync flush, and the pieces follow one
// another as one deflate stream. The zlib head and Adler-32 are put here.
constexpr std::size_t PieceBytes = 65024;
// A 32 KiB window, level bits 0 (the fastest): what zlib writes for Z_RLE.
const std::uint8_t ZlibHead[] = {0x78, 0x01};
// The empty stored block a sync flush ends with, beyond deflateBound's room.
constexpr std::size_t FlushBytes = 8;

// One deflate state per thread, reset for each piece: making one clears and
// allocates more than a small picture takes to deflate.
struct Deflater {
  z_stream stream = {};
  bool ready = false;
  Bytes rows;      // the rows, each after its filter byte
  Bytes deflated;  // the zlib stream; only ever grown, so never cleared
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
};

// The rows as one zlib stream in deflater.deflated; its length, or 0 when
// zlib cannot have its memory.
std::size_t deflate_rows(Deflater& deflater) {
  z_stream& stream = deflater.stream;
  if (!deflater.ready && deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -WindowBits,
                                      RunLengthMemLevel, Z_RLE) != Z_OK)
    return 0;
  deflater.ready = true;
  const Bytes& rows = deflater.rows;
  std::size_t bound = sizeof ZlibHead + 4;
  for (std::size_t at = 0; at < rows.size(); at += PieceBytes)
    bound += deflateBound(&stream, static_cast<uLong>(std::min(PieceBytes, rows.size() - at))) +
             FlushBytes;
  Bytes& out = deflater.deflated;
  if (out.size() < bound) out.resize(bound);
  std::memcpy(out.data(), ZlibHead, sizeof ZlibHead);
  std::size_t length = sizeof ZlibHead;
  for (std::size_t at = 0; at < rows.size(); at += PieceBytes) {
    std::size_t piece = std::min(PieceBytes, rows.size() - at);
    bool last = at + piece == rows.size();
    deflateReset(&stream);
    stream.next_in = const_cast<Bytef*>(rows.data() + at);
    stream.avail_in = static_cast<uInt>(piece);
    stream.next_out = out.data() + length;
    stream.avail_out = static_cast<uInt>(bound - length);
    int done = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (done != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 || stream.avail_out == 0)
      return 0;
    length += stream.total_out;
  }
  uLong adler = adler32(adler32(0L, Z_NULL, 0), rows.data(), static_cast<uInt>(rows.size()));
  put_be32(out, length, static_cast<std::uint32_t>(adler));
  return length + 4;
}

// The rows, each after its filter byte 0, deflated into an IDAT chunk.
bool put_pixels(Bytes& file, const ExtractState& state, std::int32_t colours) {
  std::size_t row_bytes = static_cast<std::size_t>(colours == 256 ? state.width : state.width / 2);
  std::size_t height = static_cast<std::size_t>(state.height);
  thread_local Deflater deflater;
  Bytes& rows = deflater.rows;
  rows.resize((row_bytes + 1) * height);
  for (std::size_t row = 0; row < height; ++row) {
    rows[row * (row_bytes + 1)] = 0;
    if (row_bytes > 0)
      std::memcpy(&rows[row * (row_bytes + 1) + 1], state.pixels.get() + row * row_bytes,
                  row_bytes);
  }
  std::size_t length = deflate_rows(deflater);
  if (length == 0) return false;
  std::size_t at = open_chunk(file, "IDAT", length);
  std::memcpy(file.data() + at, deflater.deflated.data(), length);
  close_chunk(file, at, length);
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
