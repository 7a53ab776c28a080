/*
 * Prints a table with one line per index record of an archive. list_archive walks the index, loads
 * each record's sectors into a fresh buffer and hands that to describe_entry, which chooses the
 * text by the kind recognise_entry finds. Sizes of plain and scb8 pictures are read from their
 * headers. A compressed entry has to be expanded first, because the header that tells its size
 * lies inside. Nothing is carried over from one record to the next.
 */
#include "cmp-pack/listing.h"

#include <algorithm>
#include <vector>

#include "archive/entry_kind.h"
#include "common/layouts.h"
#include "decoders/lz_expand.h"

namespace {

std::string picture_size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// A plain picture record's size, or why the extractor takes no picture from it.
std::string plain_description(ByteView record, std::int64_t pixel_room) {
  std::int64_t width = read_be16(record, PlainLayout::WidthAt),
               height = read_be16(record, PlainLayout::HeightAt);
  std::string size = picture_size(width, height);
  // The product is taken in 64 bits: two 16-bit sides such as 65535 x 65535 give 4294836225, more
  // than 32 signed bits hold.
  return width * height > pixel_room ? size + " (too large: no picture)" : size;
}

std::string describe_entry(ByteView entry) {
  switch (recognise_entry(entry)) {
    case EntryKind::Scb8: {
      using namespace Scb8Layout;
      // The size stands behind a palette of varying length, so its place is worked out: 256
      // colours at two bytes each put it 512 bytes after PaletteAt, plus the sub-header.
      std::int64_t first_record =
          PaletteAt + 2 * std::int64_t{read_be16(entry, ColoursAt)} + SubHeadBytes;
      std::int64_t width = WidthUnit * byte_at(entry, first_record + WidthAt),
                   height = byte_at(entry, first_record + HeightAt);
      std::string size = picture_size(width, height);
      // Tested before the upper limit, since a zero product would pass that limit and be listed as
      // a usable picture.
      if (width == 0 || height == 0) return "scb8  " + size + " (no picture)";
      return "scb8  " + size + (width * height > PixelBytes ? " (too large: no picture)" : "");
    }
    case EntryKind::OtherScb:
      return "scb   (skipped)";
    case EntryKind::Seg:
      return "seg   " + picture_size(SegLayout::Width, SegLayout::Height);
    case EntryKind::Plain:
      return "ss    " + plain_description(entry, PixelBytes);
    case EntryKind::Anp:
      return "anp   (skipped)";
    case EntryKind::Pac: {
      using namespace PacLayout;
      std::int64_t set = read_be24(entry, SetField);
      // The set's place is itself read from the entry, so the mark found there decides whether the
      // count after it means anything.
      if (byte_at(entry, set) != SetMagic) return "pac   (no set: no pictures)";
      return "pac   " + std::to_string(read_be16(entry, set + CountAt)) + " x " +
             picture_size(Width, Height);
    }
    case EntryKind::Compressed: {
      std::vector<std::uint8_t> expanded(PixelBytes);
      // The view is as long as what lz_expand returns, so the zeros left behind it in the buffer
      // don't count as record.
      ByteView record{expanded.data(), lz_expand(entry, expanded.data(), PixelBytes)};
      if (!starts_with(record, PlainLayout::Magic)) return "lz    (no picture)";
      // Header and pixels share the PixelBytes of expanded room, so the pixels have less of it by
      // the header's length.
      return "lz    " + plain_description(record, PixelBytes - PlainLayout::PixelsAt);
    }
    case EntryKind::Unknown:
      break;
  }
  return "other (skipped)";
}

}  // namespace

bool list_archive(ByteView archive, std::FILE* out) {
  ByteView head{archive.data, std::min<std::int64_t>(archive.size, HeaderBytes)};
  using namespace ArchiveLayout;
  // Checked before the heading is printed, so a refused archive leaves out untouched.
  if (!starts_with(head, Magic)) return false;
  std::int32_t count = read_be16(head, EntryCountAt);
  std::fprintf(out, "index  start  sectors  kind\n");
  for (std::int32_t index = 0; index < count; ++index) {
    std::int64_t record = IndexAt + RecordBytes * std::int64_t{index};
    std::int32_t start = read_be16(head, record + RecordStartAt),
                 sectors = read_be16(head, record + RecordSectorsAt);
    std::string kind = "empty";
    if (sectors > 0) {
      // The extractor loads at most ChunkSectors of an entry.
      std::int64_t from = std::int64_t{start} * SectorSize;
      std::int64_t loaded = std::int64_t{std::min(sectors, ChunkSectors)} * SectorSize;
      // The buffer starts as zeros and is as long as the capped sector count, whatever copy_bytes
      // finds to put in it.
      std::vector<std::uint8_t> entry(static_cast<std::size_t>(loaded));
      copy_bytes(archive, from, entry.data(), loaded);
      kind = describe_entry({entry.data(), loaded});
    }
    // The sector count shown is the one in the index, even when fewer sectors were loaded to tell
    // the kind.
    std::fprintf(out, "%5d  %5d  %7d  %s\n", index, start, sectors, kind.c_str());
  }
  return true;
}
