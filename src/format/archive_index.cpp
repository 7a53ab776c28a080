/*
 * Reads and writes the archive head's magic, entry count and index records at the offsets the
 * layout gives. Reads go through a view, where missing bytes are zero; writes index the vector
 * directly, so the archive must be sized beforehand.
 */
#include "format/archive_index.h"

#include "format/big_endian.h"
#include "format/layouts.h"

std::int32_t entry_count(ByteView head) {
  return read_be16(head, ArchiveLayout::EntryCountAt);
}

IndexRecord index_record(ByteView head, std::int32_t index) {
  using namespace ArchiveLayout;
  std::int64_t at = IndexAt + RecordBytes * std::int64_t{index};
  return {index, read_be16(head, at + RecordStartAt), read_be16(head, at + RecordSectorsAt)};
}

bool read_index(ByteView archive, std::vector<IndexRecord>& records) {
  // Cut to the head, so a large count yields zero records instead of reading entry data as
  // records.
  ByteView head{archive.data, std::min<std::int64_t>(archive.size, HeaderBytes)};
  // Cleared before the magic is tested, so a false result leaves no old records.
  records.clear();
  if (!starts_with(head, ArchiveLayout::Magic)) return false;
  std::int32_t count = entry_count(head);
  for (std::int32_t index = 0; index < count; ++index) records.push_back(index_record(head, index));
  return true;
}

void put_archive_head(Bytes& archive, std::uint32_t count) {
  using namespace ArchiveLayout;
  // Three characters, without the closing zero.
  std::copy(Magic, Magic + 3, archive.begin());
  put_be16(archive, EntryCountAt, count);
}

void put_index_record(Bytes& archive, std::int64_t index, std::uint32_t start,
                      std::uint32_t sectors) {
  using namespace ArchiveLayout;
  std::size_t at = static_cast<std::size_t>(IndexAt + RecordBytes * index);
  put_be16(archive, at + RecordStartAt, start);
  put_be16(archive, at + RecordSectorsAt, sectors);
}
