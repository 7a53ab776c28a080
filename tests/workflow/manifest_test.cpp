// manifest.json: what make_manifest writes, read_manifest takes back; what
// a hostile manifest holds is refused with its reason; original_difference
// tells original.CMP from another archive.
#include <gtest/gtest.h>

#include <string>

#include "format/layouts.h"
#include "system/regular_files.h"
#include "test_support.h"
#include "workflow/sha256.h"
#include "workflow/unpack.h"

namespace {

// Three entries cover the shapes the reader meets: one picture, no picture, and a set of two.
// Flattened in entry order they give three file names, and the empty entry adds none.
ArchiveNotes notes_of(const std::string& name) {
  ArchiveNotes notes;
  notes.name = name;
  notes.size = 40960;
  notes.sha256 = std::string(64, 'c');
  EntryNote plain;
  plain.record = {0, 6, 14};
  plain.kind = "ss";
  plain.own_colours = 256;
  plain.pictures = {{"CM010000.BMP", 80, 60, 256}};
  EntryNote empty;
  empty.record = {1, 0, 0};
  empty.kind = "empty";
  EntryNote set;
  set.record = {2, 20, 5};
  set.kind = "pac";
  set.own_colours = 16;
  set.pictures = {{"CM010200.PNG", 288, 208, 16}, {"CM010201.PNG", 288, 208, 16}};
  notes.entries = {plain, empty, set};
  return notes;
}

TEST(Manifest, ReadsBackWhatItWrites) {
  // The second name starts with the bytes FF FE, which are not valid UTF-8, so it cannot stand in
  // JSON as plain text and must still come back byte for byte. The literal is split because a hex
  // escape takes every hex digit after it: unsplit, the A and B would be read as part of the \xfe.
  for (const std::string& name : {std::string("CM01.CMP"), std::string("\xff\xfe" "AB.CMP")}) {
    SCOPED_TRACE(name);
    ArchiveNotes notes = notes_of(name);
    // The picture name gets the same raw bytes, so the round trip covers picture file names as
    // well as the archive's name.
    if (name != "CM01.CMP") notes.entries[0].pictures[0].file = "\xff\xfe" "AB0000.BMP";
    ManifestFacts facts;
    // Filled beforehand to show that reading replaces the list. If read_manifest appended, this
    // string would stay in front of the three expected names.
    facts.pictures = {"left from before"};
    ASSERT_EQ(read_manifest(make_manifest(notes), facts).why(), "");
    // A round trip alone would pass if writer and reader shared a mistake, so the same text is
    // also held against the schema.
    EXPECT_EQ(schema_faults(make_manifest(notes), "manifest"), "");
    EXPECT_EQ(facts.name, name);
    EXPECT_EQ(facts.size, 40960);
    EXPECT_EQ(facts.sha256, std::string(64, 'c'));
    EXPECT_EQ(facts.pictures, (std::vector<std::string>{notes.entries[0].pictures[0].file,
                                                         "CM010200.PNG", "CM010201.PNG"}));
  }
}

// A manifest with the archive's part as given, and entries as given.
std::string manifest(const std::string& archive, const std::string& entries = "[]") {
  // Both arguments go in as raw JSON, so a caller passes a string with its own quotes. No format
  // member is written, so the cases built here that expect no refusal also show that a manifest
  // without one is taken.
  return "{\"archive\": " + archive + ", \"entries\": " + entries + "}";
}

// The cases go part by part: format, document, archive name, size, digest, entries. Those with
// format 0 or -2 have no entries either, yet expect the format's refusal, so the format must be
// judged before the entries. Limits are tried on both sides: formats 2 and 3, and sizes
// MaxArchiveBytes and one byte more.
TEST(Manifest, RefusesWhatNoUnpackWrites) {
  // A sound archive part, so that a case using it can be refused only for its format, its entries
  // or its outer shape.
  const std::string archive = "{\"name\": \"CM01.CMP\", \"size\": 2048}";
  struct Case {
    std::string text, refusal;  // refusal empty: taken
  } cases[] = {
      {"{\"format\": 1, \"archive\": " + archive + ", \"entries\": []}", ""},
      {"{\"format\": 2, \"archive\": " + archive + ", \"entries\": []}", ""},
      {"{\"format\": 3, \"archive\": " + archive + ", \"entries\": []}",
       "gives format 3, which this cmp-pack does not read (it reads formats 1 to 2)"},
      {"{\"format\": 0, \"archive\": " + archive + "}",
       "gives format 0, which this cmp-pack does not read (it reads formats 1 to 2)"},
      {"{\"format\": -2, \"archive\": " + archive + "}",
       "gives a format that is no version number (this cmp-pack reads formats 1 to 2)"},
      {"{\"format\": \"2\", \"archive\": " + archive + "}",
       "gives a format that is no version number (this cmp-pack reads formats 1 to 2)"},
      {"", "is no JSON document of an unpacked folder"},
      {"{\"archive\": ", "is no JSON document of an unpacked folder"},
      {"[" + archive + "]", "is no JSON document of an unpacked folder"},
      {"{\"entries\": []}", "gives no archive name"},
      {manifest("\"CM01.CMP\""), "gives no archive name"},
      {manifest("{\"size\": 2048}"), "gives no archive name"},
      {manifest("{\"name\": 7, \"size\": 2048}"), "gives no archive name"},
      {manifest("{\"name_hex\": \"ff\", \"size\": 2048}"), ""},
      {manifest("{\"name_hex\": \"f\", \"size\": 2048}"), "gives no archive name"},
      {manifest("{\"name_hex\": \"zz\", \"size\": 2048}"), "gives no archive name"},
      {manifest("{\"name\": \"CM\\u0000.CMP\", \"size\": 2048}"),
       "gives an archive name holding a NUL byte"},
      {manifest("{\"name\": \"CM\\u007f.CMP\", \"size\": 2048}"),
       "gives an archive name holding a control character"},
      {manifest("{\"name\": \"CM01.CMP\"}"), "gives no archive size that an archive can have"},
      {manifest("{\"name\": \"CM01.CMP\", \"size\": -1}"),
       "gives no archive size that an archive can have"},
      {manifest("{\"name\": \"CM01.CMP\", \"size\": 2048.5}"),
       "gives no archive size that an archive can have"},
      {manifest("{\"name\": \"CM01.CMP\", \"size\": \"2048\"}"),
       "gives no archive size that an archive can have"},
      {manifest("{\"name\": \"CM01.CMP\", \"size\": " + std::to_string(MaxArchiveBytes) + "}"), ""},
      {manifest("{\"name\": \"CM01.CMP\", \"size\": " + std::to_string(MaxArchiveBytes + 1) + "}"),
       "gives no archive size that an archive can have"},
      {manifest("{\"name\": \"CM01.CMP\", \"size\": 2048, \"sha256\": 5}"),
       "gives no SHA-256 of the archive"},
      {"{\"archive\": " + archive + "}", "gives its entries' pictures in no known form"},
      {manifest(archive, "{}"), "gives its entries' pictures in no known form"},
      {manifest(archive, "[3]"), "gives its entries' pictures in no known form"},
      {manifest(archive, "[{\"index\": 0}]"), ""},
      {manifest(archive, "[{\"pictures\": {}}]"), "gives its entries' pictures in no known form"},
      {manifest(archive, "[{\"pictures\": [\"CM010000.BMP\"]}]"),
       "gives its entries' pictures in no known form"},
      {manifest(archive, "[{\"pictures\": [{\"width\": 8}]}]"),
       "gives its entries' pictures in no known form"},
      {manifest(archive, "[{\"pictures\": [{\"file\": \"CM01\\u001b[2J.BMP\"}]}]"),
       "gives a picture file name holding a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh facts for each case, so that nothing read from one text can affect the next.
    ManifestFacts facts;
    // The whole reason is compared, not a part of it, so a text refused for the wrong reason fails
    // too.
    EXPECT_EQ(read_manifest(c.text, facts).why(), c.refusal);
  }
}

// Facts read into again hold the second manifest's alone.
TEST(Manifest, ReadingAgainLeavesNothingOfTheFirst) {
  ManifestFacts facts;
  // This read has to succeed, or the checks below would pass on facts that never held a digest or
  // any pictures.
  ASSERT_EQ(read_manifest(make_manifest(notes_of("CM01.CMP")), facts).why(), "");
  // The second manifest has no sha256 and no entries, so a digest or picture list left from the
  // first would show. Its size of 0 is also the smallest one taken; -1 is refused in the test
  // above.
  ASSERT_EQ(read_manifest(manifest("{\"name\": \"CM02.CMP\", \"size\": 0}"), facts).why(), "");
  EXPECT_EQ(facts.name, "CM02.CMP");
  EXPECT_EQ(facts.size, 0);
  EXPECT_EQ(facts.sha256, "") << "a folder unpacked before the digest was kept";
  EXPECT_TRUE(facts.pictures.empty());
}

// The size is compared before the digest: the longer archive differs in both, and only its size is
// reported. With no digest in the facts, size is all there is to go by, so another archive of
// equal length passes.
TEST(Manifest, OriginalDifferenceTellsAnotherArchive) {
  Bytes original = make_archive({plain_entry(8, 8)}), other = original;
  // Flipping one bit past the head keeps the length, so only the digest can tell this copy from
  // the original.
  other[HeaderBytes + 600] ^= 1;
  Bytes longer = original;
  longer.push_back(0);
  std::string digest = sha256_hex(view_of(original));
  struct Case {
    const char* what;
    const Bytes* archive;
    std::string sha256;
    std::string difference;
  } cases[] = {
      {"the archive unpacked", &original, digest, ""},
      {"another of its size", &other, digest,
       "is not the archive unpacked: its SHA-256 differs from the one manifest.json gives"},
      {"another of its size, no digest kept", &other, "", ""},
      {"a byte longer", &longer, digest,
       "is " + std::to_string(longer.size()) + " bytes; manifest.json says the archive unpacked was " +
           std::to_string(original.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManifestFacts facts;
    // The facts describe the original in every case; what varies is the archive held against them
    // and whether a digest was kept.
    facts.size = static_cast<std::int64_t>(original.size());
    facts.sha256 = c.sha256;
    EXPECT_EQ(original_difference(view_of(*c.archive), facts), c.difference);
  }
}

}  // namespace
