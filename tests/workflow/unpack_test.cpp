// unpack_archive: the pictures cmp2bmp writes, original.CMP, and a manifest
// naming every record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "workflow/unpack.h"
#include "workflow/workflow_support.h"

namespace {

// cmp2bmp's own walker extracts the same bytes to a scratch folder, and the two sets must agree in
// names and bytes; original.CMP is compared apart, as pictures_only takes it out together with the
// manifest.
TEST(Unpack, WritesWhatCmp2bmpWritesAndTheOriginal) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  EXPECT_TRUE(pictures_only(folder) == cmp2bmp_pictures(archive));
  EXPECT_TRUE(folder.at(OriginalName) == archive);
  // Two records naming one entry yield its picture twice.
  EXPECT_TRUE(folder.at("CM010000.BMP") == folder.at("CM010003.BMP"));
}

TEST(Unpack, ManifestNamesEveryRecordAndTheEntrysOwnPalette) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  const Bytes& text = folder.at(ManifestName);
  nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end());
  EXPECT_EQ(manifest["format"], ManifestFormat);
  EXPECT_EQ(manifest["archive"]["name"], "CM01.CMP");
  EXPECT_EQ(manifest["archive"]["size"], archive.size());
  EXPECT_EQ(manifest["archive"]["entry_count"], 10);
  // Entries 0, 2, 3, 5 and 7 yield one picture each and entry 6 two; entry 3 counts although it
  // repeats entry 0's.
  EXPECT_EQ(manifest["archive"]["picture_count"], 7);
  const nlohmann::json& entries = manifest["entries"];
  // The loop indexes expected by the entry's number, so a different count has to end the test
  // here.
  ASSERT_EQ(entries.size(), 10u);
  struct Expected {
    const char* kind;
    int pictures, own;
  } expected[] = {{"ss", 1, 256},  {"empty", 0, 0}, {"lz", 1, 256}, {"ss", 1, 256},
                  {"anp", 0, 0},   {"seg", 1, 256}, {"pac", 2, 16}, {"scb8", 1, 16},
                  {"other", 0, 0}, {"lz", 0, 0}};  // zeros past the end: no picture
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]["index"], i);
    EXPECT_EQ(entries[i]["kind"], expected[i].kind);
    EXPECT_EQ(entries[i]["pictures"].size(), std::size_t(expected[i].pictures));
    EXPECT_EQ(entries[i]["picture_count"], expected[i].pictures);
    if (expected[i].pictures > 0) {
      EXPECT_EQ(entries[i]["own_palette_entries"]["count"], expected[i].own);
    }
  }
  // Above 32767: read as a signed 16-bit number the start would be 60000 - 65536 = -5536.
  EXPECT_EQ(entries[9]["start_sector"], 60000);
  // The name is the archive's CM01, then entry 06 and picture 01, both counted from 0.
  EXPECT_EQ(entries[6]["pictures"][1]["file"], "CM010601.BMP");
  EXPECT_EQ(entries[6]["pictures"][1]["colour_count"], 16);
  EXPECT_EQ(entries[7]["pictures"][0]["width"], 24);
  EXPECT_EQ(entries[7]["pictures"][0]["height"], 6);
}

}  // namespace
