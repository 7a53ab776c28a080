/*
 * Walks a CMP archive's index and turns its non-empty entries into pictures. extract_archive reads
 * the head once, then loads each entry into the chunk buffer, picks a decoder by the entry's kind
 * and, when that leaves a single picture in the state, writes it as a BMP. ExtractState carries
 * everything between these steps, and its buffers are reused from entry to entry, so a picture has
 * to be written before the next entry is loaded.
 */
#include "archive/extract_archive.h"

#include <algorithm>
#include <cstring>

#include "archive/entry_kind.h"
#include "archive/name_codes.h"
#include "bmp/write_bmp.h"
#include "decoders/decode_pac.h"
#include "decoders/decode_scb8.h"
#include "decoders/decode_seg.h"
#include "decoders/lz_expand.h"

namespace {

void write_single_picture(ExtractState& state, const std::string& name_part, std::int32_t index) {
  write_bmp(state, name_part + make_entry_code(index), 256);
}

// Decodes the loaded entry by its kind and writes what it holds.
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
      // decode_pac receives the index, entry count and name part itself; single_picture stays
      // false, so nothing is written for it below.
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
  if (single_picture) write_single_picture(state, name_part, index);
}

// Loads state.chunk_length bytes of the archive from offset into the chunk
// buffer; all zeros when the stream cannot seek there.
void load_archive_entry(ExtractState& state, long offset) {
  if (std::fseek(state.archive_stream, offset, SEEK_SET) == 0) {
    read_block(state.archive_stream, state.chunk.get(), state.chunk_length);
  } else {  // a stream that cannot get there delivers nothing of the entry
    std::memset(state.chunk.get(), 0, static_cast<std::size_t>(state.chunk_length));
  }
}

}  // namespace

void read_block(std::FILE* stream, std::uint8_t* buffer, std::int32_t count) {
  std::size_t delivered = std::fread(buffer, 1, static_cast<std::size_t>(count), stream);
  // The buffers are reused, so without this a short read would leave the previous entry's bytes
  // behind the new ones.
  std::memset(buffer + delivered, 0, static_cast<std::size_t>(count) - delivered);
}

bool take_plain_picture(ExtractState& state, ByteView record, std::int64_t pixel_room) {
  std::int32_t width = read_be16(record, 2);
  std::int32_t height = read_be16(record, 4);
  // Multiplied in 64 bits, as 65535 x 65535 overflows 32, and checked before any field of the
  // state changes.
  std::int64_t pixel_count = std::int64_t{width} * height;
  if (pixel_count > pixel_room) return false;
  state.width = width;
  state.height = height;
  take_palette(record, 6, PaletteEntries, state.palette);
  copy_bytes(record, PlainRecordHead, state.pixels.get(), pixel_count);
  return true;
}

void extract_archive(ExtractState& state, const std::string& base_name) {
  read_block(state.archive_stream, state.header.get(), HeaderBytes);
  ByteView head{state.header.get(), HeaderBytes};
  if (!starts_with(head, "CMP")) return;
  std::string name_part = make_name_part(base_name);
  std::int32_t count = read_be16(head, 8);
  for (std::int32_t index = 0; index < count; ++index) {
    std::printf("%3d\r", count - index - 1);
    std::fflush(stdout);
    // Records beyond the head read as zero: empty entries.
    std::int64_t record = 16 + 4 * std::int64_t{index};
    // Caps the entry at ChunkSectors. For index 3 the record is at 16 + 12 = 28: start sector at
    // 28, sector count at 30.
    std::int32_t sectors = std::min(read_be16(head, record + 2), ChunkSectors);
    if (sectors == 0) continue;
    // Set before the load, which takes its byte count from here.
    state.chunk_length = sectors * SectorSize;
    load_archive_entry(state, long{read_be16(head, record)} * SectorSize);
    extract_entry(state, index, count, name_part);
  }
  std::fputs("\ncompleted!\n", stdout);
}
