// The archive head's index: its entry count and one record per entry, read
// and written here alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format/byte_reader.h"
#include "format/extract_state.h"

struct IndexRecord {
  std::int32_t index = 0;
  std::int32_t start = 0;    // first sector
  std::int32_t sectors = 0;  // as the record says; 0 is empty
  // The sectors the walker loads: at most ChunkSectors.
  std::int32_t loaded_sectors() const { return std::min(sectors, ChunkSectors); }
  bool same_sectors(const IndexRecord& other) const {
    return start == other.start && sectors == other.sectors;
  }
};

// The entry count the head gives (the head need not start with the magic).
std::int32_t entry_count(ByteView head);

// Record index of the head; records beyond the head read as zero: empty entries.
IndexRecord index_record(ByteView head, std::int32_t index);

// The index records of a CMP archive's head; false when it is no CMP archive.
bool read_index(ByteView archive, std::vector<IndexRecord>& records);

// Writes the magic and the entry count into a head being made.
void put_archive_head(Bytes& archive, std::uint32_t count);

// Writes record index of a head being made.
void put_index_record(Bytes& archive, std::int64_t index, std::uint32_t start,
                      std::uint32_t sectors);
