// docs/format.md held to layouts.h: every named offset, size and value in the
// document's tables is the code's, every name the code's layouts give is in
// the document, and the fields of each layout table follow one another.
#include "format/layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "document_tables.h"
#include "format/extract_state.h"

namespace {

// Marks a name that has no size to compare; check_row then leaves the second column alone.
constexpr std::int64_t NoSize = -1;

// What the document must give for a name: its first column (an offset, or a
// value) and, in a layout table, its size; for a magic, the characters the
// field names.
struct Documented {
  std::int64_t first;
  std::int64_t size = NoSize;
  // Left empty, the text of the field or meaning is not compared.
  std::string text = "";
};

// Counts the characters without the terminating zero, which gives the size the document must state
// for a magic.
std::int64_t length_of(const char* magic) {
  return static_cast<std::int64_t>(std::strlen(magic));
}

// The expected side of the comparison, keyed by the name as the document writes it. The list is
// kept by hand: a constant that is added to the layouts is compared only once it has an entry
// here, while a documented name with no entry here fails the test.
std::map<std::string, Documented> documented_numbers() {
  namespace A = ArchiveLayout;
  namespace P = PlainLayout;
  namespace C = CompressedLayout;
  namespace S = SegLayout;
  namespace K = PacLayout;
  namespace B = Scb8Layout;
  // One number in the braces is a first column alone, two are an offset and a size, and a third
  // item is text the field must contain. Where the constant is itself the size of a record, as
  // with RecordBytes, the offset is 0 and the constant stands second.
  return {
      {"ArchiveLayout::Magic", {0, length_of(A::Magic), "\"" + std::string(A::Magic) + "\""}},
      {"ArchiveLayout::EntryCountAt", {A::EntryCountAt, 2}},
      {"ArchiveLayout::IndexAt", {A::IndexAt, A::RecordBytes}},
      {"ArchiveLayout::RecordBytes", {0, A::RecordBytes}},
      {"ArchiveLayout::RecordStartAt", {A::RecordStartAt, 2}},
      {"ArchiveLayout::RecordSectorsAt", {A::RecordSectorsAt, 2}},
      {"ArchiveLayout::HeadSectors", {A::HeadSectors}},
      {"ArchiveLayout::MaxEntries", {A::MaxEntries}},
      {"ArchiveLayout::MaxSectors", {A::MaxSectors}},
      {"SectorSize", {SectorSize}},
      {"HeaderBytes", {HeaderBytes}},
      {"ChunkSectors", {ChunkSectors}},
      {"ChunkBytes", {ChunkBytes}},
      {"PixelBytes", {PixelBytes}},
      {"PixelHeadroom", {PixelHeadroom}},
      {"PaletteEntries", {PaletteEntries}},
      {"TileSide", {TileSide}},
      {"PlainLayout::Magic", {0, length_of(P::Magic), "\"" + std::string(P::Magic) + "\""}},
      {"PlainLayout::WidthAt", {P::WidthAt, 2}},
      {"PlainLayout::HeightAt", {P::HeightAt, 2}},
      {"PlainLayout::PaletteAt", {P::PaletteAt, 2 * PaletteEntries}},
      {"PlainLayout::PixelsAt", {P::PixelsAt}},
      {"CompressedLayout::Marker", {0, 1, "0x00"}},
      {"CompressedLayout::LengthAt", {C::LengthAt, 3}},
      {"CompressedLayout::PayloadAt", {C::PayloadAt}},
      {"CompressedLayout::WindowBytes", {C::WindowBytes}},
      {"CompressedLayout::WindowStart", {C::WindowStart}},
      {"CompressedLayout::MinCopy", {C::MinCopy}},
      {"CompressedLayout::MaxCopy", {C::MaxCopy}},
      {"CompressedLayout::MaxLengthTop", {C::MaxLengthTop}},
      {"SegLayout::Magic", {0, length_of(S::Magic), "\"" + std::string(S::Magic) + "\""}},
      {"SegLayout::MapField", {S::MapField, 3}},
      {"SegLayout::PoolField", {S::PoolField, 3}},
      {"SegLayout::PaletteField", {S::PaletteField, 3}},
      {"SegLayout::FieldBase", {S::FieldBase}},
      {"SegLayout::FieldsEnd", {S::FieldsEnd}},
      {"SegLayout::Width", {S::Width}},
      {"SegLayout::Height", {S::Height}},
      {"SegLayout::Tiles.tiles_across", {S::Tiles.tiles_across}},
      {"SegLayout::Tiles.tiles_down", {S::Tiles.tiles_down}},
      {"SegLayout::Tiles.row_bytes", {S::Tiles.row_bytes}},
      {"SegLayout::Tiles.tile_step", {S::Tiles.tile_step}},
      {"SegLayout::Tiles.line_bytes", {S::Tiles.line_bytes}},
      {"PacLayout::Magic", {0, length_of(K::Magic), "\"" + std::string(K::Magic) + "\""}},
      {"PacLayout::SetField", {K::SetField, 3}},
      {"PacLayout::SetMagic", {0, 1, std::string("'") + K::SetMagic + "'"}},
      {"PacLayout::CountAt", {K::CountAt, 2}},
      {"PacLayout::PaletteField", {K::PaletteField, 3}},
      {"PacLayout::ListField", {K::ListField, 3}},
      {"PacLayout::PoolField", {K::PoolField, 3}},
      {"PacLayout::ListRecordBytes", {0, K::ListRecordBytes}},
      {"PacLayout::RecordMapField", {K::RecordMapField, 3}},
      {"PacLayout::MapSkip", {K::MapSkip}},
      {"PacLayout::Colours", {K::Colours}},
      {"PacLayout::MaxPictures", {K::MaxPictures}},
      {"PacLayout::MaxTiles", {K::MaxTiles}},
      {"PacLayout::Width", {K::Width}},
      {"PacLayout::Height", {K::Height}},
      {"PacLayout::Tiles.tiles_across", {K::Tiles.tiles_across}},
      {"PacLayout::Tiles.tiles_down", {K::Tiles.tiles_down}},
      {"PacLayout::Tiles.row_bytes", {K::Tiles.row_bytes}},
      {"PacLayout::Tiles.tile_step", {K::Tiles.tile_step}},
      {"PacLayout::Tiles.line_bytes", {K::Tiles.line_bytes}},
      {"Scb8Layout::Magic", {0, length_of(B::Magic), "\"" + std::string(B::Magic) + "\""}},
      {"Scb8Layout::ColoursAt", {B::ColoursAt, 2}},
      {"Scb8Layout::PaletteAt", {B::PaletteAt}},
      {"Scb8Layout::SubHeadBytes", {0, B::SubHeadBytes}},
      {"Scb8Layout::RecordCountAt", {B::RecordCountAt, 1}},
      {"Scb8Layout::RecordBytes", {B::RecordBytes}},
      {"Scb8Layout::WidthAt", {B::WidthAt, 1}},
      {"Scb8Layout::HeightAt", {B::HeightAt, 1}},
      {"Scb8Layout::WidthUnit", {B::WidthUnit}},
      {"Scb8Layout::MaxWidthUnits", {B::MaxWidthUnits}},
      {"Scb8Layout::MaxHeight", {B::MaxHeight}},
  };
}

// The tables of numbers: layouts (Offset, Size, Name, Field) and values
// (Value, Name, Meaning).
bool is_layout(const DocumentTable& table) {
  // The name is looked for in the third column here and in the second in a table of values, so the
  // two shapes must stay distinct; the number of columns alone already separates them.
  return table.header.size() == 4 && table.header[0] == "Offset" && table.header[2] == "Name";
}
bool is_values(const DocumentTable& table) {
  return table.header.size() == 3 && table.header[0] == "Value" && table.header[1] == "Name";
}

// Compares one row with its expected numbers and text. The cell after the name is read too, so the
// row needs at least name_cell + 2 cells; the caller makes sure of that by comparing the row's
// length with the header's. The checks are EXPECTs, so one row can report several differences.
void check_row(const std::vector<std::string>& row, std::size_t name_cell,
               const Documented& expected) {
  std::int64_t first = 0, size = 0;
  EXPECT_TRUE(cell_number(row[0], first) && first == expected.first)
      << "the first column: " << row[0];
  // Only a name from a layout table can be given a size: in a table of values row[1] is the name
  // itself.
  if (expected.size != NoSize) {
    EXPECT_TRUE(cell_number(row[1], size) && size == expected.size) << "the size: " << row[1];
  }
  if (!expected.text.empty()) {
    // The text may stand anywhere in the cell, so the document is free to say more about the field
    // around it.
    EXPECT_NE(row[name_cell + 1].find(expected.text), std::string::npos)
        << "the field: " << row.back();
  }
}

const std::vector<DocumentTable>& tables() {
  // Read once, on the first call, and then shared by both tests.
  static const std::vector<DocumentTable> read = document_tables(FORMAT_DOC);
  return read;
}

// Works in both directions: each named row is looked up among the expected names, and afterwards
// each expected name must have been met exactly once.
TEST(FormatDocument, EveryNamedNumberIsTheCodes) {
  std::map<std::string, Documented> expected = documented_numbers();
  std::map<std::string, int> seen;
  // Stops at a single failure with the document's path, where going on would report every expected
  // name as missing.
  ASSERT_FALSE(tables().empty()) << FORMAT_DOC;
  for (const DocumentTable& table : tables()) {
    if (!is_layout(table) && !is_values(table)) continue;
    std::size_t name_cell = is_layout(table) ? 2 : 1;
    for (const std::vector<std::string>& row : table.rows) {
      // A short row would make the cell reads below run past its end, so the test stops here.
      ASSERT_EQ(row.size(), table.header.size()) << row[0];
      std::string name = backticked_name(row[name_cell]);
      // A row that gives no name has nothing to look up and is not counted.
      if (name.empty()) continue;
      SCOPED_TRACE(name);
      ++seen[name];
      auto known = expected.find(name);
      if (known == expected.end()) {
        // Reports and goes on, so one run shows all the unknown names.
        ADD_FAILURE() << "a name the layouts do not give";
        continue;
      }
      check_row(row, name_cell, known->second);
    }
  }
  // seen[name] creates a zero for a name that was never met, so a missing name fails here just as
  // one documented twice does.
  for (const auto& [name, documented] : expected)
    EXPECT_EQ(seen[name], 1) << name << " is documented once, in one table of numbers";
}

// Each layout table's fields lie one after another, with no gap and no
// overlap, where both offset and size are numbers; a row whose field ends
// with ':' spans the rows after it.
TEST(FormatDocument, LayoutFieldsFollowOneAnother) {
  for (const DocumentTable& table : tables()) {
    if (!is_layout(table)) continue;
    // The offset the next row must have, or -1 while it is not known, as at the start of each
    // table.
    std::int64_t next = -1;
    for (const std::vector<std::string>& row : table.rows) {
      // The spanning row leaves next as it was, so the first row inside the span is compared with
      // the end of the field before the span.
      if (!row.back().empty() && row.back().back() == ':') continue;
      std::int64_t offset = 0, size = 0;
      bool numbered = cell_number(row[0], offset);
      if (numbered && next >= 0) {
        EXPECT_EQ(offset, next) << "the field at " << row[0] << ": " << row.back();
      }
      // A field at offset 4 of size 2 puts the next one at 6. If either cell is no number, next
      // becomes -1: the following row is not compared, and the chain starts again from its own
      // numbers.
      next = numbered && cell_number(row[1], size) ? offset + size : -1;
    }
  }
}

}  // namespace
