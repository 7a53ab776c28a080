#include "image/encode_png.h"

#include <zlib.h>

#include <cstring>

#include "image/deflate_runs.h"
#include "image/write_bmp.h"
#include "system/threads.h"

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

void put_head(Bytes& file, std::int32_t width, std::int32_t height, std::int32_t colours) {
  std::size_t at = open_chunk(file, "IHDR", HeadBytes);
  put_be32(file, at, static_cast<std::uint32_t>(width));
  put_be32(file, at + 4, static_cast<std::uint32_t>(height));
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

// Kept per thread: a picture's rows and their zlib stream, only ever grown,
// so that neither is allocated and cleared for every picture.
struct RowBuffers {
  Bytes rows;      // the rows, each after its filter byte
  Bytes deflated;  // their zlib stream
};

// The rows, each after its filter byte 0, deflated into an IDAT chunk.
void put_pixels(Bytes& file, const ExtractState& state, std::int32_t colours) {
  std::size_t row_bytes = static_cast<std::size_t>(colours == 256 ? state.width : state.width / 2);
  std::size_t height = static_cast<std::size_t>(state.height);
  RowBuffers& buffers = thread_scratch<RowBuffers>();
  Bytes& rows = buffers.rows;
  rows.resize((row_bytes + 1) * height);
  for (std::size_t row = 0; row < height; ++row) {
    rows[row * (row_bytes + 1)] = 0;
    if (row_bytes > 0)
      std::memcpy(&rows[row * (row_bytes + 1) + 1], state.pixels.get() + row * row_bytes,
                  row_bytes);
  }
  std::size_t length =
      deflate_runs({rows.data(), static_cast<std::int64_t>(rows.size())}, buffers.deflated);
  std::size_t at = open_chunk(file, "IDAT", length);
  std::memcpy(file.data() + at, buffers.deflated.data(), length);
  close_chunk(file, at, length);
}

}  // namespace

void encode_png(const ExtractState& state, std::int32_t colours, Bytes& file) {
  file.assign(Signature, Signature + sizeof Signature);
  put_head(file, state.width, state.height, colours);
  put_palette(file, state, colours);
  put_pixels(file, state, colours);
  close_chunk(file, open_chunk(file, "IEND", 0), 0);
}

void encode_indexed_png(const IndexedPicture& picture, Bytes& file) {
  file.assign(Signature, Signature + sizeof Signature);
  put_head(file, picture.width, picture.height, 256);
  std::size_t colours = picture.palette.size();
  Bytes palette(3 * colours);
  for (std::size_t i = 0; i < colours; ++i) {
    std::uint32_t bgr0 = bgr0_from_colour15(picture.palette[i]);
    palette[3 * i] = static_cast<std::uint8_t>(bgr0 >> 16);
    palette[3 * i + 1] = static_cast<std::uint8_t>(bgr0 >> 8);
    palette[3 * i + 2] = static_cast<std::uint8_t>(bgr0);
  }
  append_png_chunk(file, "PLTE", palette);
  std::size_t width = static_cast<std::size_t>(picture.width);
  Bytes rows;
  rows.reserve((width + 1) * static_cast<std::size_t>(picture.height));
  for (std::size_t at = 0; at < picture.pixels.size(); at += width) {
    rows.push_back(0);  // filter: none
    rows.insert(rows.end(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                picture.pixels.begin() + static_cast<std::ptrdiff_t>(at + width));
  }
  Bytes deflated;
  deflated.resize(deflate_runs({rows.data(), static_cast<std::int64_t>(rows.size())}, deflated));
  append_png_chunk(file, "IDAT", deflated);
  close_chunk(file, open_chunk(file, "IEND", 0), 0);
}
