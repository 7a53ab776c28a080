#include "cmp-pack/listing.h"

#include <algorithm>
#include <vector>

#include "archive/entry_kind.h"
#include "archive/extract_archive.h"
#include "decoders/decode_pac.h"
#include "decoders/decode_seg.h"
#include "decoders/lz_expand.h"

namespace {

std::string picture_size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// A plain picture record's size, or why the extractor takes no picture from it.
std::string plain_description(ByteView record, std::int64_t pixel_room) {
  std::int64_t width = read_be16(record, 2), height = read_be16(record, 4);
  std::string size = picture_size(width, height);
  return width * height > pixel_room ? size + " (too large: no picture)" : size;
}

std::string describe_entry(ByteView entry) {
  switch (recognise_entry(entry)) {
    case EntryKind::Scb8: {
      std::int64_t first_record = 36 + 2 * std::int64_t{read_be16(entry, 28)};
      std::int64_t width = 8 * byte_at(entry, first_record + 4),
                   height = byte_at(entry, first_record + 5);
      std::string size = picture_size(width, height);
      if (width == 0 || height == 0) return "scb8  " + size + " (no picture)";
      return "scb8  " + size + (width * height > PixelBytes ? " (too large: no picture)" : "");
    }
    case EntryKind::OtherScb:
      return "scb   (skipped)";
    case EntryKind::Seg:
      return "seg   " + picture_size(SegWidth, SegHeight);
    case EntryKind::Plain:
      return "ss    " + plain_description(entry, PixelBytes);
    case EntryKind::Anp:
      return "anp   (skipped)";
    case EntryKind::Pac: {
      std::int64_t set = read_be24(entry, 17);
      if (byte_at(entry, set) != 'C') return "pac   (no set: no pictures)";
      return "pac   " + std::to_string(read_be16(entry, set + 6)) + " x " +
             picture_size(PacWidth, PacHeight);
    }
    case EntryKind::Compressed: {
      std::vector<std::uint8_t> expanded(PixelBytes);
      ByteView record{expanded.data(), lz_expand(entry, expanded.data(), PixelBytes)};
      if (!starts_with(record, "SS")) return "lz    (no picture)";
      return "lz    " + plain_description(record, PixelBytes - PlainRecordHead);
    }
    case EntryKind::Unknown:
      break;
  }
  return "other (skipped)";
}

}  // namespace

bool list_archive(ByteView archive, std::FILE* out) {
  ByteView head{archive.data, std::min<std::int64_t>(archive.size, HeaderBytes)};
  if (!starts_with(head, "CMP")) return false;
  std::int32_t count = read_be16(head, 8);
  std::fprintf(out, "index  start  sectors  kind\n");
  for (std::int32_t index = 0; index < count; ++index) {
    std::int64_t record = 16 + 4 * std::int64_t{index};
    std::int32_t start = read_be16(head, record), sectors = read_be16(head, record + 2);
    std::string kind = "empty";
    if (sectors > 0) {
      // The extractor loads at most ChunkSectors of an entry.
      std::int64_t from = std::int64_t{start} * SectorSize;
      std::int64_t loaded = std::int64_t{std::min(sectors, ChunkSectors)} * SectorSize;
      std::vector<std::uint8_t> entry(static_cast<std::size_t>(loaded));
      copy_bytes(archive, from, entry.data(), loaded);
      kind = describe_entry({entry.data(), loaded});
    }
    std::fprintf(out, "%5d  %5d  %7d  %s\n", index, start, sectors, kind.c_str());
  }
  return true;
}
