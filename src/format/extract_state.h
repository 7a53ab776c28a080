// The process-wide working state of the extractor.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "format/byte_reader.h"
#include "format/layouts.h"

// The current picture's pixels; also where compressed entries expand to.
constexpr std::int32_t PixelBytes = 262144;
// Bytes kept before the pixel buffer's start: a compressed entry's plain
// record expands with its head there, so that its pixels land at the front
// without a move.
constexpr std::int32_t PixelHeadroom = 518;
constexpr std::int32_t PaletteEntries = 256;

// One palette entry as the archives store it: bits 0-4 red, 5-9 green,
// 10-14 blue; bit 15 is ignored.
using Colour15 = std::uint16_t;

// The palette words at pos replace palette entries 0 to count - 1.
void take_palette(ByteView from, std::int64_t pos, std::int32_t count,
                  std::array<Colour15, PaletteEntries>& palette);

// Frees a pixel buffer together with its headroom.
struct PixelBufferDelete {
  void operator()(std::uint8_t* pixels) const { delete[](pixels - PixelHeadroom); }
};

struct RunHooks;  // decoders/run_hooks.h: what the walker tells of a run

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
  ByteView archive_bytes;          // the archive itself, read instead when there is no stream
  std::string archive_path;        // of archive_stream, for messages
  bool archive_abandoned = false;  // a failure that did not end the process
  Bytes picture_file;              // the file being made of the current picture
  const RunHooks* hooks = nullptr;
};

// Allocates the chunk, pixel and header buffers, in that order; false when one fails.
bool allocate_buffers(ExtractState& state);
// Frees the header, pixel and chunk buffers, in that order.
void free_buffers(ExtractState& state);

// The loaded entry, as its decoders see it.
inline ByteView entry_view(const ExtractState& state) {
  return {state.chunk.get(), state.chunk_length};
}
