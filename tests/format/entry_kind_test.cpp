// recognise_entry: an entry's kind from its first bytes, within the bytes
// the entry has; what lies past them reads as zeros, as the walker reads it.
#include "format/entry_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The kind as a number, which a failure prints.
int number_of(EntryKind kind) {
  return static_cast<int>(kind);
}

TEST(EntryKind, FirstBytesTellTheKind) {
  struct Case {
    std::string bytes;  // the entry, all of it
    EntryKind kind;
  } cases[] = {
      {"SCB8\x01\x02", EntryKind::Scb8},
      {"SCB8", EntryKind::Scb8},
      {"SCB9", EntryKind::OtherScb},
      {"SCB", EntryKind::OtherScb},  // its fourth byte, past the entry, reads as 0
      {"SCB\x00" "8", EntryKind::OtherScb},
      {"SEG\x00", EntryKind::Seg},
      {"SS", EntryKind::Plain},
      {"SSEG", EntryKind::Plain},
      {"ANP", EntryKind::Anp},
      {"PAC\x01", EntryKind::Pac},
      {std::string("\x00\x00", 2), EntryKind::Compressed},
      {std::string("\x00\x02\xFF", 3), EntryKind::Compressed},  // the length's top byte is at most 2
      {std::string("\x00\x03", 2), EntryKind::Unknown},
      {std::string("\x00", 1), EntryKind::Compressed},
      // An entry of no bytes, as one past the archive's end reads: zeros.
      {"", EntryKind::Compressed},
      {"ss", EntryKind::Unknown},
      {"SC", EntryKind::Unknown},
      {"SE", EntryKind::Unknown},
      {"S", EntryKind::Unknown},
      {"PA", EntryKind::Unknown},
      {"AN", EntryKind::Unknown},
      {"\x01SS", EntryKind::Unknown},
      {"BM", EntryKind::Unknown},
  };
  for (const Case& c : cases) {
    ByteView entry{reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                   static_cast<std::int64_t>(c.bytes.size())};
    EXPECT_EQ(number_of(recognise_entry(entry)), number_of(c.kind))
        << "entry of " << c.bytes.size() << " bytes: " << c.bytes;
  }
}

// The view ends where the entry ends: bytes after it in memory, here the
// rest of a magic, take no part.
TEST(EntryKind, BytesPastTheEntryTakeNoPart) {
  const std::string memory = "SCB8SEGPACANP";
  struct Case {
    std::size_t at, size;
    EntryKind kind;
  } cases[] = {
      {0, 4, EntryKind::Scb8}, {0, 3, EntryKind::OtherScb}, {0, 2, EntryKind::Unknown},
      {4, 3, EntryKind::Seg},  {4, 2, EntryKind::Unknown},  {7, 2, EntryKind::Unknown},
      {10, 3, EntryKind::Anp}, {10, 2, EntryKind::Unknown},
  };
  for (const Case& c : cases) {
    ByteView entry{reinterpret_cast<const std::uint8_t*>(memory.data()) + c.at,
                   static_cast<std::int64_t>(c.size)};
    EXPECT_EQ(number_of(recognise_entry(entry)), number_of(c.kind))
        << memory.substr(c.at, c.size);
  }
}

}  // namespace
