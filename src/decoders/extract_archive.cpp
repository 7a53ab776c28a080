#include "decoders/extract_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decoders/decode_pac.h"
#include "decoders/decode_scb8.h"
#include "decoders/decode_seg.h"
#include "decoders/lz_expand.h"
#include "decoders/run_hooks.h"
#include "format/archive_index.h"
#include "format/entry_kind.h"
#include "format/name_codes.h"
#include "system/fatal.h"

namespace {

// Decodes the loaded entry by its kind and emits what it holds.
void extract_entry(ExtractState& state, std::int32_t index, std::int32_t entry_count,
                   const std::string& name_part) {
  ByteView entry = entry_view(state);
  bool single_picture = false;
  switch (recognise_entry(entry)) {
    case EntryKind::Scb8:
      single_picture = decode_scb8(state, entry);
      break;
    case EntryKind::Seg:
      decode_seg(state, entry);
      single_picture = true;
      break;
    case EntryKind::Plain:
      single_picture = take_plain_picture(state, entry, PixelBytes);
      break;
    case EntryKind::Pac:
      decode_pac(state, entry, index, entry_count, name_part);
      break;
    case EntryKind::Compressed:
      single_picture = take_expanded_picture(state, expand_entry(state, entry));
      break;
    case EntryKind::OtherScb:
    case EntryKind::Anp:
    case EntryKind::Unknown:
      break;
  }
  if (single_picture) emit_picture(state, name_part + make_entry_code(index), 256);
}

// Reads into buffer from where the archive stream stands, reporting a read
// error as a failure of the run; false when the archive is to be left.
bool read_archive(ExtractState& state, std::uint8_t* buffer, std::int32_t count) {
  if (read_block(state.archive_stream, buffer, count)) return true;
  int error = errno;
  report_failure(state, "file read error![%s]\n", state.archive_path, errno_reason(error));
  return false;
}

// Loads count bytes of the archive from offset into buffer; what the archive
// does not hold, or a stream cannot seek to, reads as zero.
bool load_archive_bytes(ExtractState& state, long offset, std::uint8_t* buffer,
                        std::int32_t count) {
  if (state.archive_stream == nullptr) {
    copy_bytes(state.archive_bytes, offset, buffer, count);
    return true;
  }
  if (std::fseek(state.archive_stream, offset, SEEK_SET) == 0)
    return read_archive(state, buffer, count);
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  return true;
}

// The head: read from where the stream stands, which is its start.
bool load_archive_head(ExtractState& state) {
  if (state.archive_stream != nullptr) return read_archive(state, state.header.get(), HeaderBytes);
  return load_archive_bytes(state, 0, state.header.get(), HeaderBytes);
}

}  // namespace

bool read_block(std::FILE* stream, std::uint8_t* buffer, std::int32_t count) {
  std::size_t delivered = std::fread(buffer, 1, static_cast<std::size_t>(count), stream);
  std::memset(buffer + delivered, 0, static_cast<std::size_t>(count) - delivered);
  return delivered == static_cast<std::size_t>(count) || std::ferror(stream) == 0;
}

bool take_plain_picture(ExtractState& state, ByteView record, std::int64_t pixel_room) {
  using namespace PlainLayout;
  std::int32_t width = read_be16(record, WidthAt);
  std::int32_t height = read_be16(record, HeightAt);
  std::int64_t pixel_count = std::int64_t{width} * height;
  if (pixel_count > pixel_room) return false;
  state.width = width;
  state.height = height;
  take_palette(record, PaletteAt, PaletteEntries, state.palette);
  copy_bytes(record, PixelsAt, state.pixels.get(), pixel_count);
  return true;
}

bool take_expanded_picture(ExtractState& state, std::int32_t expanded) {
  ByteView record{state.pixels.get() - PlainLayout::PixelsAt, expanded};
  if (!starts_with(record, PlainLayout::Magic)) return false;
  return take_plain_picture(state, record, PixelBytes - PlainLayout::PixelsAt);
}

void extract_archive(ExtractState& state, const std::string& name_part) {
  using namespace ArchiveLayout;
  state.archive_abandoned = false;
  if (!load_archive_head(state)) return;
  ByteView head{state.header.get(), HeaderBytes};
  if (!starts_with(head, Magic)) return;
  std::int32_t count = entry_count(head);
  for (std::int32_t index = 0; index < count && !state.archive_abandoned; ++index) {
    state.hooks->entry(state, index, count);
    IndexRecord record = index_record(head, index);
    std::int32_t sectors = record.loaded_sectors();
    if (sectors == 0) continue;
    state.chunk_length = sectors * SectorSize;
    long start = long{record.start} * SectorSize;
    if (!load_archive_bytes(state, start, state.chunk.get(), state.chunk_length)) return;
    extract_entry(state, index, count, name_part);
  }
  if (!state.archive_abandoned) state.hooks->completed(state);
}
