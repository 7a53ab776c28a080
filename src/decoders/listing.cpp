/*
 * Checks the archive's magic, walks its index records and has the decoder matched to each loaded
 * entry fill in a ListedEntry. listing_text prints those records as a table, while picture_names
 * turns one of them into output names. A record with no sectors is never loaded and stays empty.
 */
#include "decoders/listing.h"

#include <algorithm>
#include <cstdio>

#include "decoders/entry_decoders.h"
#include "format/archive_index.h"
#include "format/layouts.h"
#include "format/name_codes.h"

namespace {

void describe_entry(ListedEntry& listed, ByteView entry) {
  const EntryDecoder& decoder = decoder_for(entry);
  listed.kind = decoder.short_name;
  listed.colours = decoder.colours;
  if (decoder.describe == nullptr) {
    listed.note = "(skipped)";
    return;
  }
  decoder.describe(listed, entry);
}

std::string listing_line(const ListedEntry& listed) {
  if (listed.kind == "empty") return listed.kind;
  // Pads the kind to six columns, so lz gets four spaces; a longer name would wrap the unsigned
  // subtraction.
  std::string line = listed.kind + std::string(6 - listed.kind.size(), ' ');
  if (listed.set_pictures >= 0) line += std::to_string(listed.set_pictures) + " x ";
  if (listed.sized) line += std::to_string(listed.width) + "x" + std::to_string(listed.height);
  if (listed.sized && !listed.note.empty()) line += " ";
  return line + listed.note;
}

}  // namespace

bool read_listing(ByteView archive, std::vector<ListedEntry>& entries) {
  ByteView head{archive.data, std::min<std::int64_t>(archive.size, HeaderBytes)};
  if (!starts_with(head, ArchiveLayout::Magic)) return false;
  std::int32_t count = entry_count(head);
  // Cleared only after the magic matches, so a failed call leaves the caller's entries as they
  // were.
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

bool listing_text(ByteView archive, std::string& text) {
  std::vector<ListedEntry> entries;
  if (!read_listing(archive, entries)) return false;
  text = "index  start  sectors  kind\n";
  for (const ListedEntry& listed : entries) {
    // Fits the widest values exactly: three numbers of 11 characters with sign, six spaces and the
    // terminating zero make 40.
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, "%5d  %5d  %7d  ", listed.index, listed.start,
                  listed.sectors);
    text += numbers + listing_line(listed) + "\n";
  }
  return true;
}

std::vector<std::string> picture_names(const ListedEntry& entry, const std::string& name_part,
                                       std::int32_t entry_count) {
  std::int32_t count = entry.picture_count();
  if (entry.set_pictures < 0) {
    // The count here is 0 or 1, so an entry with a note or no size yields an empty list.
    return std::vector<std::string>(count, name_part + make_entry_code(entry.index));
  }
  // Decided once for the whole set, so that its pictures' codes all follow the same choice.
  bool clash = set_codes_clash(entry.index, count, entry_count);
  std::vector<std::string> names;
  for (std::int32_t p = 0; p < count; ++p)
    names.push_back(name_part + make_set_picture_code(entry.index, p, clash));
  return names;
}
