// The decoders' table: each row's magic tells its kind, and the names, words
// and palette counts the tools show of every kind.
#include "decoders/entry_decoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "document_tables.h"
#include "format/big_endian.h"
#include "format/layouts.h"

namespace {

// docs/format.md's table of kinds is this table: the same kinds in the same
// order of tests, each with its magic's name and characters and its short name.
TEST(EntryDecoders, TheFormatDocumentsKindsAreTheRowsInOrder) {
  const std::map<std::string, const char*> magics = {{"Scb8Layout::Magic", Scb8Layout::Magic},
                                                     {"OtherScbMagic", OtherScbMagic},
                                                     {"SegLayout::Magic", SegLayout::Magic},
                                                     {"PlainLayout::Magic", PlainLayout::Magic},
                                                     {"AnpMagic", AnpMagic},
                                                     {"PacLayout::Magic", PacLayout::Magic}};
  std::vector<std::vector<std::string>> kinds;
  for (const DocumentTable& table : document_tables(FORMAT_DOC)) {
    if (!table.header.empty() && table.header[0] == "Order") kinds = table.rows;
  }
  ASSERT_EQ(kinds.size(), static_cast<std::size_t>(EntryKindCount));
  std::size_t k = 0;
  for (const EntryDecoder& row : entry_decoders()) {
    const std::vector<std::string>& documented = kinds[k++];
    ASSERT_EQ(documented.size(), 5u);
    SCOPED_TRACE(row.short_name);
    EXPECT_EQ(documented[0], std::to_string(k));
    EXPECT_EQ(documented[3], row.short_name);
    std::string name = backticked_name(documented[2]);
    if (row.magic != nullptr) {
      ASSERT_EQ(magics.count(name), 1u) << documented[2];
      EXPECT_STREQ(magics.at(name), row.magic);
      EXPECT_EQ(documented[1].rfind('"' + std::string(row.magic) + '"', 0), 0u) << documented[1];
    } else if (row.kind == EntryKind::Compressed) {
      EXPECT_EQ(name, "CompressedLayout::Marker");
      EXPECT_EQ(documented[1].rfind("0x00", 0), 0u) << documented[1];
    } else {
      EXPECT_EQ(name, "");
    }
  }
}

TEST(EntryDecoders, EachRowsFirstBytesAreRecognisedAsItsKind) {
  // The kinds a rule tells rather than a magic: a head of each.
  const std::map<EntryKind, Bytes> told_by_rule = {{EntryKind::Compressed, {0x00, 0x02, 0xFF}},
                                                   {EntryKind::Unknown, {0x00, 0x03}}};
  for (const EntryDecoder& row : entry_decoders()) {
    if (row.magic == nullptr) {
      ASSERT_EQ(told_by_rule.count(row.kind), 1u) << row.short_name << ": no head here";
      EXPECT_EQ(recognise_entry(view_of(told_by_rule.at(row.kind))), row.kind) << row.short_name;
      continue;
    }
    // Whatever follows the magic: an earlier kind's magic must not take it.
    for (std::uint8_t tail : {0x00, 0x7F, 0xFF}) {
      Bytes entry(64, tail);
      std::memcpy(entry.data(), row.magic, std::strlen(row.magic));
      EXPECT_EQ(recognise_entry(view_of(entry)), row.kind) << row.short_name << " " << int{tail};
      EXPECT_EQ(decoder_for(view_of(entry)).kind, row.kind) << row.short_name;
    }
  }
}

Bytes head(const char* magic) {
  Bytes entry(64, 0);
  std::memcpy(entry.data(), magic, std::strlen(magic));
  return entry;
}

Bytes scb8_head(std::uint32_t palette_words) {
  Bytes entry = head(Scb8Layout::Magic);
  put_be16(entry, Scb8Layout::ColoursAt, palette_words);
  return entry;
}

// What listings, manifests and status show of each kind, byte for byte.
TEST(EntryDecoders, NameWordsAndOwnPaletteOfEveryKind) {
  struct Case {
    Bytes entry;
    std::int32_t sectors;
    const char* name;
    const char* words;
    std::int32_t own_colours;
  } cases[] = {
      {head("SS"), 1, "ss", "a plain picture", 256},
      {{0x00, 0x00, 0x10}, 1, "lz", "a compressed picture", 256},
      {head("SEG"), 1, "seg", "a tiled screen", 256},
      {head("PAC"), 1, "pac", "a picture set", 16},
      {scb8_head(16), 1, "scb8", "an SCB8 picture", 16},
      {scb8_head(300), 1, "scb8", "an SCB8 picture", 256},
      {head("SCB9"), 1, "scb", "an entry of kind scb", 256},
      {head("ANP"), 1, "anp", "an entry of kind anp", 256},
      {head("XYZ"), 1, "other", "an entry of kind other", 256},
      {head("SS"), 0, "empty", "an entry of kind empty", 256},
  };
  for (const Case& c : cases) {
    IndexRecord record;
    record.sectors = c.sectors;
    ByteView entry = view_of(c.entry);
    EXPECT_EQ(kind_name(record, entry), c.name);
    EXPECT_EQ(kind_words(record, entry), c.words) << c.name;
    EXPECT_EQ(own_palette_entries(entry), c.own_colours) << c.name;
  }
}

}  // namespace
