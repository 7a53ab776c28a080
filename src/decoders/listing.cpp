#include "decoders/listing.h"

#include <algorithm>

#include "decoders/lz_expand.h"
#include "format/archive_index.h"
#include "format/entry_kind.h"
#include "format/layouts.h"
#include "format/name_codes.h"
#include "system/threads.h"

namespace {

const char TooLarge[] = "(too large: no picture)";

void set_size(ListedEntry& listed, std::int64_t width, std::int64_t height) {
  listed.sized = true;
  listed.width = width;
  listed.height = height;
}

// A plain picture record's size, and whether the extractor takes a picture from it.
void describe_plain(ListedEntry& listed, ByteView record, std::int64_t pixel_room) {
  set_size(listed, read_be16(record, PlainLayout::WidthAt),
           read_be16(record, PlainLayout::HeightAt));
  if (listed.width * listed.height > pixel_room) listed.note = TooLarge;
}

void describe_scb8(ListedEntry& listed, ByteView entry) {
  using namespace Scb8Layout;
  std::int64_t first_record =
      PaletteAt + 2 * std::int64_t{read_be16(entry, ColoursAt)} + SubHeadBytes;
  set_size(listed, WidthUnit * byte_at(entry, first_record + WidthAt),
           byte_at(entry, first_record + HeightAt));
  if (listed.width == 0 || listed.height == 0) {
    listed.note = "(no picture)";
  } else if (listed.width * listed.height > PixelBytes) {
    listed.note = TooLarge;
  }
}

void describe_pac(ListedEntry& listed, ByteView entry) {
  using namespace PacLayout;
  std::int64_t set = read_be24(entry, SetField);
  if (byte_at(entry, set) != SetMagic) {
    listed.note = "(no set: no pictures)";
    return;
  }
  set_size(listed, Width, Height);
  listed.set_pictures = read_be16(entry, set + CountAt);
}

// Reused from entry to entry: a fresh one costs its clearing.
struct ListingExpansion {
  Bytes bytes = Bytes(PixelBytes);
};

void describe_compressed(ListedEntry& listed, ByteView entry) {
  Bytes& expanded = thread_scratch<ListingExpansion>().bytes;
  ByteView record{expanded.data(), lz_expand(entry, expanded.data(), PixelBytes)};
  if (!starts_with(record, PlainLayout::Magic)) {
    listed.note = "(no picture)";
    return;
  }
  describe_plain(listed, record, PixelBytes - PlainLayout::PixelsAt);
}

void describe_entry(ListedEntry& listed, ByteView entry) {
  switch (recognise_entry(entry)) {
    case EntryKind::Scb8:
      listed.kind = "scb8";
      return describe_scb8(listed, entry);
    case EntryKind::OtherScb:
      listed.kind = "scb";
      break;
    case EntryKind::Seg:
      listed.kind = "seg";
      return set_size(listed, SegLayout::Width, SegLayout::Height);
    case EntryKind::Plain:
      listed.kind = "ss";
      return describe_plain(listed, entry, PixelBytes);
    case EntryKind::Anp:
      listed.kind = "anp";
      break;
    case EntryKind::Pac:
      listed.kind = "pac";
      return describe_pac(listed, entry);
    case EntryKind::Compressed:
      listed.kind = "lz";
      return describe_compressed(listed, entry);
    case EntryKind::Unknown:
      listed.kind = "other";
      break;
  }
  listed.note = "(skipped)";
}

std::string listing_line(const ListedEntry& listed) {
  if (listed.kind == "empty") return listed.kind;
  std::string line = listed.kind + std::string(6 - listed.kind.size(), ' ');
  if (listed.set_pictures >= 0) line += std::to_string(listed.set_pictures) + " x ";
  if (listed.sized) line += std::to_string(listed.width) + "x" + std::to_string(listed.height);
  if (listed.sized && !listed.note.empty()) line += " ";
  return line + listed.note;
}

}  // namespace

std::int32_t ListedEntry::picture_count() const {
  if (!sized || !note.empty()) return 0;
  return set_pictures >= 0 ? set_pictures : 1;
}

bool read_listing(ByteView archive, std::vector<ListedEntry>& entries) {
  ByteView head{archive.data, std::min<std::int64_t>(archive.size, HeaderBytes)};
  if (!starts_with(head, ArchiveLayout::Magic)) return false;
  std::int32_t count = entry_count(head);
  entries.clear();
  for (std::int32_t index = 0; index < count; ++index) {
    IndexRecord record = index_record(head, index);
    ListedEntry listed;
    listed.index = index;
    listed.start = record.start;
    listed.sectors = record.sectors;
    listed.kind = "empty";
    if (listed.sectors > 0) {
      // The extractor loads at most ChunkSectors of an entry.
      std::int64_t from = std::int64_t{listed.start} * SectorSize;
      std::int64_t loaded = std::int64_t{record.loaded_sectors()} * SectorSize;
      std::vector<std::uint8_t> entry(static_cast<std::size_t>(loaded));
      copy_bytes(archive, from, entry.data(), loaded);
      describe_entry(listed, {entry.data(), loaded});
    }
    entries.push_back(listed);
  }
  return true;
}

bool list_archive(ByteView archive, std::FILE* out) {
  std::vector<ListedEntry> entries;
  if (!read_listing(archive, entries)) return false;
  std::fprintf(out, "index  start  sectors  kind\n");
  for (const ListedEntry& listed : entries) {
    std::fprintf(out, "%5d  %5d  %7d  %s\n", listed.index, listed.start, listed.sectors,
                 listing_line(listed).c_str());
  }
  return true;
}

std::vector<std::string> picture_names(const ListedEntry& entry, const std::string& name_part,
                                       std::int32_t entry_count) {
  std::int32_t count = entry.picture_count();
  if (entry.set_pictures < 0) {
    return std::vector<std::string>(count, name_part + make_entry_code(entry.index));
  }
  bool clash = set_codes_clash(entry.index, count, entry_count);
  std::vector<std::string> names;
  for (std::int32_t p = 0; p < count; ++p)
    names.push_back(name_part + make_set_picture_code(entry.index, p, clash));
  return names;
}
