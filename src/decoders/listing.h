// Tells what an archive holds, entry by entry, as the extractor would see it.
#pragma once

#include <string>
#include <vector>

#include "decoders/listed_entry.h"
#include "format/extract_state.h"

// The archive's index records in order; false when the bytes are no CMP archive.
bool read_listing(ByteView archive, std::vector<ListedEntry>& entries);

// The listing's text: a head line, then one line per index record: index,
// start sector, length in sectors, kind and, for pictures, their size.
// Returns false when the bytes are no CMP archive.
bool listing_text(ByteView archive, std::string& text);

// The names (without extension) of the pictures the entry yields, given the
// name part and the archive's entry count.
std::vector<std::string> picture_names(const ListedEntry& entry, const std::string& name_part,
                                       std::int32_t entry_count);
