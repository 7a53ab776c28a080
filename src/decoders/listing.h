// Tells what an archive holds, entry by entry, as the extractor would see it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "format/extract_state.h"

// One index record and what the extractor makes of its entry.
struct ListedEntry {
  std::int32_t index = 0;
  std::int32_t start = 0;    // sector
  std::int32_t sectors = 0;  // as the record gives them
  std::string kind;          // ss, lz, seg, pac, scb8, scb, anp, other or empty
  bool sized = false;        // width and height are the picture's
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int32_t set_pictures = -1;  // a set's picture count; -1 for no set
  std::string note;                // why it yields nothing, or empty when it yields pictures
  std::int32_t colours() const { return kind == "pac" ? 16 : 256; }
  // How many pictures the extractor writes for it.
  std::int32_t picture_count() const;
};

// The archive's index records in order; false when the bytes are no CMP archive.
bool read_listing(ByteView archive, std::vector<ListedEntry>& entries);

// One line per index record: index, start sector, length in sectors, kind and,
// for pictures, their size. Returns false when the bytes are no CMP archive.
bool list_archive(ByteView archive, std::FILE* out);

// The names (without extension) of the pictures the entry yields, given the
// name part and the archive's entry count.
std::vector<std::string> picture_names(const ListedEntry& entry, const std::string& name_part,
                                       std::int32_t entry_count);
