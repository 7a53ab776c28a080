// The process-wide working state of the extractor and the bounds-safe way every
// untrusted byte of an archive is read.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Archive offsets and lengths count in sectors of this many bytes.
constexpr std::int32_t SectorSize = 2048;
// The archive head: magic, entry count and the sector index, read as one block.
constexpr std::int32_t HeaderBytes = 6 * SectorSize;
// The most of one entry that is loaded.
constexpr std::int32_t ChunkSectors = 267;
constexpr std::int32_t ChunkBytes = ChunkSectors * SectorSize;
// The current picture's pixels; also where compressed entries expand to.
constexpr std::int32_t PixelBytes = 262144;
// Bytes kept before the pixel buffer's start: a compressed entry's plain
// record expands with its head there, so that its pixels land at the front
// without a move.
constexpr std::int32_t PixelHeadroom = 518;
constexpr std::int32_t PaletteEntries = 256;
// Picture bytes are gathered here and handed to the file in blocks.
constexpr std::int32_t PictureBufferBytes = 512 * 1024;

// One palette entry as the archives store it: bits 0-4 red, 5-9 green,
// 10-14 blue; bit 15 is ignored.
using Colour15 = std::uint16_t;

// A view of untrusted bytes. Every read outside [0, size) gives zero, so no
// offset, count or tile number taken from an archive can reach other memory.
struct ByteView {
  const std::uint8_t* data = nullptr;
  std::int64_t size = 0;
};

inline std::int32_t byte_at(ByteView bytes, std::int64_t pos) {
  return pos >= 0 && pos < bytes.size ? bytes.data[pos] : 0;
}

// Unsigned big-endian numbers at pos; missing bytes read as zero.
inline std::int32_t read_be16(ByteView bytes, std::int64_t pos) {
  if (pos >= 0 && pos + 2 <= bytes.size) return bytes.data[pos] << 8 | bytes.data[pos + 1];
  return byte_at(bytes, pos) << 8 | byte_at(bytes, pos + 1);
}

inline std::int32_t read_be24(ByteView bytes, std::int64_t pos) {
  return byte_at(bytes, pos) << 16 | read_be16(bytes, pos + 1);
}

// copy_bytes for a range that is not wholly inside the view.
void copy_bytes_partly(ByteView from, std::int64_t pos, std::uint8_t* out, std::int64_t count);

// Copies count bytes from pos to out, zeros where the view ends. The source may
// overlap out (the bytes move as a whole block would).
inline void copy_bytes(ByteView from, std::int64_t pos, std::uint8_t* out, std::int64_t count) {
  if (pos >= 0 && count > 0 && pos <= from.size - count) {
    if (out != from.data + pos) std::memmove(out, from.data + pos, static_cast<std::size_t>(count));
  } else {
    copy_bytes_partly(from, pos, out, count);
  }
}

// True when the view begins with the characters of magic.
bool starts_with(ByteView bytes, const char* magic);

// The palette words at pos replace palette entries 0 to count - 1.
void take_palette(ByteView from, std::int64_t pos, std::int32_t count,
                  std::array<Colour15, PaletteEntries>& palette);

// A picture file being written: bytes are gathered and written in blocks.
struct PictureStream {
  std::FILE* file = nullptr;
  std::int32_t used = 0;
  bool failed = false;
  std::array<std::uint8_t, PictureBufferBytes> buffer;
};

// Frees a pixel buffer together with its headroom.
struct PixelBufferDelete {
  void operator()(std::uint8_t* pixels) const { delete[](pixels - PixelHeadroom); }
};

struct ExtractState {
  std::unique_ptr<std::uint8_t[]> header;  // HeaderBytes: the current archive's head
  std::unique_ptr<std::uint8_t[]> chunk;   // ChunkBytes: the entry being decoded
  // PixelBytes, PixelHeadroom before them: the current picture, rows top first
  std::unique_ptr<std::uint8_t[], PixelBufferDelete> pixels;
  std::int32_t chunk_length = 0;  // bytes of chunk that belong to the current entry
  std::array<Colour15, PaletteEntries> palette{};
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string program_directory;  // with its closing separator, or empty
  std::FILE* archive_stream = nullptr;
  PictureStream picture;
  // Where picture files are opened; null opens them on disk. A test harness
  // may put its own sink here.
  std::FILE* (*open_picture)(const std::string& path) = nullptr;
};

// Allocates the chunk, pixel and header buffers, in that order; false when one fails.
bool allocate_buffers(ExtractState& state);
// Frees the header, pixel and chunk buffers, in that order.
void free_buffers(ExtractState& state);

// The loaded entry, as its decoders see it.
inline ByteView entry_view(const ExtractState& state) {
  return {state.chunk.get(), state.chunk_length};
}
