// The head's index: its entry count and records, read within the head alone
// (records past it read as empty), and written as they are read.
#include "format/archive_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "format/layouts.h"

namespace {

// A head of HeaderBytes: the magic, the count, then start and sectors of
// each record, big-endian.
Bytes head_of(std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records) {
  Bytes head(HeaderBytes, 0);
  put_archive_head(head, count);
  for (std::size_t i = 0; i < records.size(); ++i)
    put_index_record(head, static_cast<std::int64_t>(i), records[i].first, records[i].second);
  return head;
}

std::string records_text(const std::vector<IndexRecord>& records) {
  std::string text;
  for (const IndexRecord& r : records)
    text += std::to_string(r.index) + ":" + std::to_string(r.start) + "+" +
            std::to_string(r.sectors) + " ";
  return text;
}

TEST(ArchiveIndex, ReadsTheRecordsTheCountGives) {
  struct Case {
    const char* what;
    std::function<Bytes()> archive;
    bool is_archive;
    std::string records;
  } cases[] = {
      {"three records", [] { return head_of(3, {{6, 32}, {38, 4}, {0, 0}}); }, true,
       "0:6+32 1:38+4 2:0+0 "},
      {"the largest numbers", [] { return head_of(1, {{65535, 65535}}); }, true, "0:65535+65535 "},
      {"no entries", [] { return head_of(0, {{6, 32}}); }, true, ""},
      {"more records than written: zeros", [] { return head_of(2, {{6, 1}}); }, true,
       "0:6+1 1:0+0 "},
      {"a head cut inside its first record",
       [] {
         Bytes head = head_of(2, {{0x0102, 0x0304}});
         head.resize(18);
         return head;
       },
       true, "0:258+0 1:0+0 "},
      {"the magic alone", [] { return Bytes{'C', 'M', 'P'}; }, true, ""},
      {"no magic", [] { return Bytes{'C', 'M', 'Q', 0, 0, 0, 0, 0, 0, 1}; }, false, ""},
      {"the magic cut short", [] { return Bytes{'C', 'M'}; }, false, ""},
      {"nothing", [] { return Bytes{}; }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = c.archive();
    std::vector<IndexRecord> records(2);  // what an earlier read left
    EXPECT_EQ(read_index(view_of(archive), records), c.is_archive);
    EXPECT_EQ(records_text(records), c.records);
  }
}

// The count may name every record a 16-bit count can: those past the head,
// where the first entry's sectors begin, read as empty entries, whatever
// bytes follow the head.
TEST(ArchiveIndex, RecordsPastTheHeadAreEmpty) {
  using ArchiveLayout::MaxEntries;
  Bytes archive = head_of(65535, {});
  put_index_record(archive, MaxEntries - 1, 7, 9);
  archive.resize(HeaderBytes + SectorSize, 0x55);  // an entry's bytes right after the head
  std::vector<IndexRecord> records;
  ASSERT_TRUE(read_index(view_of(archive), records));
  ASSERT_EQ(records.size(), 65535u);
  EXPECT_EQ(records[MaxEntries - 1].start, 7);
  EXPECT_EQ(records[MaxEntries - 1].sectors, 9);
  for (std::size_t i = MaxEntries; i < records.size(); ++i) {
    ASSERT_EQ(records[i].index, static_cast<std::int32_t>(i));
    ASSERT_EQ(records[i].start, 0) << i;
    ASSERT_EQ(records[i].sectors, 0) << i;
  }
  ByteView head{archive.data(), HeaderBytes};
  EXPECT_EQ(index_record(head, MaxEntries - 1).sectors, 9);
  EXPECT_EQ(index_record(head, MaxEntries).sectors, 0) << "the first record past the head";
  EXPECT_EQ(entry_count(view_of(archive)), 65535);
}

// The count is read whether or not the head starts with the magic.
TEST(ArchiveIndex, TheCountIsBytesEightAndNine) {
  Bytes head = head_of(0x0A0B, {});
  head[0] = 'X';
  EXPECT_EQ(entry_count(view_of(head)), 0x0A0B);
  EXPECT_EQ(head[8], 0x0A);
  EXPECT_EQ(head[9], 0x0B);
  EXPECT_EQ(entry_count(ByteView{head.data(), 9}), 0x0A00) << "the low byte past the head";
}

TEST(ArchiveIndex, RecordsTellTheSectorsLoadedAndShared) {
  struct Case {
    std::int32_t sectors, loaded;
  } cases[] = {{0, 0}, {1, 1}, {ChunkSectors, ChunkSectors}, {ChunkSectors + 1, ChunkSectors},
               {65535, ChunkSectors}};
  for (const Case& c : cases) {
    IndexRecord record{0, 6, c.sectors};
    EXPECT_EQ(record.loaded_sectors(), c.loaded) << c.sectors;
  }
  IndexRecord a{0, 6, 32}, b{3, 6, 32}, c{1, 6, 31}, d{2, 7, 32};
  EXPECT_TRUE(a.same_sectors(b)) << "the index takes no part";
  EXPECT_FALSE(a.same_sectors(c));
  EXPECT_FALSE(a.same_sectors(d));
}

}  // namespace
