// disc.json, the list of a disc's archives in its work folder: read back as
// written, and read as a hostile file.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "workflow/disc.h"

namespace {

const std::string Digest(64, 'a');

std::string disc_text(const std::string& archives) {
  return "{\"archives\": [" + archives + "]}";
}

std::string archive_text(const std::string& folder, const std::string& name,
                         const std::string& more = "") {
  return "{\"folder\": \"" + folder + "\", \"name\": \"" + name +
         "\", \"path\": \"d/x\", \"size\": 2048, \"sha256\": \"" + Digest + "\"" + more + "}";
}

// The picture count under its name of each format; a format this build does
// not know refused, naming it.
TEST(DiscJson, ReadsEachFormatByItsOwnNames) {
  struct Case {
    std::string text;
    std::int64_t pictures;
    std::string refusal;
  } cases[] = {
      {disc_text(archive_text("A", "A.CMP", ", \"pictures\": 7")), 7, ""},
      {"{\"format\": 1, \"archives\": [" + archive_text("A", "A.CMP", ", \"pictures\": 7") + "]}",
       7, ""},
      {"{\"format\": 2, \"archives\": [" +
           archive_text("A", "A.CMP", ", \"picture_count\": 7") + "]}",
       7, ""},
      {"{\"format\": 2, \"archives\": [" +
           archive_text("A", "A.CMP", ", \"picture_count\": -7") + "]}",
       0, "gives archive 1 a picture count that is no count"},
      {"{\"format\": 9, \"archives\": []}", 0,
       "gives format 9, which this cmp-pack does not read (it reads formats 1 to 2)"},
      {"{\"format\": null, \"archives\": []}", 0,
       "gives a format that is no version number (this cmp-pack reads formats 1 to 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Disc read;
    EXPECT_EQ(read_disc_json(c.text, read).why(), c.refusal);
    if (c.refusal.empty()) {
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].pictures, c.pictures);
    }
  }
}

TEST(DiscJson, ReadsWhatItWritesAndRefusesNamesThatLeadElsewhere) {
  Disc disc = {{"CM01", "CM01.CMP", "data/CM01.CMP", 4096, Digest, 7},
               {"CM\xE9", "CM\xE9.CMP", "data/CM\xE9.CMP", 0, std::string(64, '0'), 0}};
  Disc again;
  ASSERT_FALSE(read_disc_json(make_disc_json(disc), again));
  EXPECT_EQ(schema_faults(make_disc_json(disc), "disc"), "");
  ASSERT_EQ(again.size(), 2u);
  for (std::size_t i = 0; i < disc.size(); ++i) {
    EXPECT_EQ(again[i].folder, disc[i].folder);
    EXPECT_EQ(again[i].name, disc[i].name);
    EXPECT_EQ(again[i].path, disc[i].path);
    EXPECT_EQ(again[i].size, disc[i].size);
    EXPECT_EQ(again[i].sha256, disc[i].sha256);
    EXPECT_EQ(again[i].pictures, disc[i].pictures);
  }

  std::string too_many;
  for (std::size_t i = 0; i <= MaxDiscArchives; ++i)
    too_many += (i ? "," : "") + archive_text("F" + std::to_string(i), std::to_string(i) + ".CMP");
  struct Case {
    std::string text, refusal;
  } cases[] = {
      {"[1, 2]", "is no JSON document of a disc folder"},
      {"{\"archives\": 3}", "gives no list of archives"},
      {disc_text(""), "names no archive"},
      {disc_text(too_many), "names 1001 archives; a disc folder holds at most 1000"},
      {disc_text(archive_text("..", "CM01.CMP")),
       "the folder \"..\" (of d/x) is .., no name of its own"},
      {disc_text(archive_text(".", "CM01.CMP")),
       "the folder \".\" (of d/x) is ., no name of its own"},
      {disc_text(archive_text("", "CM01.CMP")), "the folder \"\" (of d/x) is empty"},
      {disc_text(archive_text("../CM01", "CM01.CMP")), "holds a separator"},
      {disc_text(archive_text("/etc", "CM01.CMP")), "holds a separator"},
      {disc_text(archive_text("..\\\\CM01", "CM01.CMP")), "holds a separator"},
      {disc_text(archive_text("C:", "CM01.CMP")), "holds ':'"},
      {disc_text(archive_text("CM01", "C:CM01.CMP")),
       "the archive name \"C:CM01.CMP\" (of d/x) holds ':'"},
      {disc_text(archive_text("CM01", "..")), "the archive name \"..\" (of d/x) is .."},
      {disc_text(archive_text("CM01", "x/../../CM01.CMP")), "holds a separator"},
      {disc_text(archive_text("CM01\\n", "CM01.CMP")), "holds a control character"},
      {disc_text(archive_text("CM01.", "CM01.CMP")), "ends in '.' or ' '"},
      {disc_text(archive_text("con", "CM01.CMP")), "names a device on Windows"},
      {disc_text(archive_text("CM01", "LPT1.CMP")), "names a device on Windows"},
      {disc_text(archive_text("CM01", "conout$.CMP")), "names a device on Windows"},
      {disc_text(archive_text("CONIN$", "CM01.CMP")), "names a device on Windows"},
      {disc_text(archive_text("CM01", std::string(252, 'N') + ".CMP")),
       "the archive name \"" + std::string(252, 'N') + ".CMP\" (of d/x) is 256 bytes long; a name "
       "has at most 255"},
      {disc_text(archive_text("CM01?", "CM01.CMP")), "holds '?', which Windows refuses in a name"},
      {disc_text(archive_text("CM01", "CM01|.CMP")), "holds '|', which Windows refuses"},
      {disc_text(archive_text("CM01", "\\\"CM01.CMP")), "holds '\"', which Windows refuses"},
      {disc_text(archive_text("x", "y", ", \"folder_hex\": \"2e2e\"")), "is .., no name"},
      {disc_text(archive_text("CM01", "A.CMP") + "," + archive_text("cm01", "B.CMP")),
       "would both unpack into the folder CM01"},
      {disc_text(archive_text("A", "CM01.CMP") + "," + archive_text("B", "cm01.cmp")),
       "would both be written as CM01.CMP"},
      {disc_text(archive_text("Disc.json", "CM01.CMP")), "a file of the disc folder's own"},
      {disc_text("{\"folder\": \"A\", \"name\": \"A.CMP\", \"path\": \"p\", \"size\": 1}"),
       "gives archive 1 no SHA-256"},
      {disc_text(archive_text("A", "A.CMP", ", \"sha256\": \"" + std::string(64, 'G') + "\"")),
       "no SHA-256 of 64 hexadecimal digits"},
      {disc_text("{\"folder\": \"A\", \"name\": \"A.CMP\", \"path\": \"p\", \"size\": -1}"),
       "no size that an archive can have"},
      {disc_text("{\"folder\": \"A\", \"name\": \"A.CMP\", \"path\": \"p\", \"size\": 1e99}"),
       "no size that an archive can have"},
      {disc_text("{\"folder\": \"A\", \"name\": \"A.CMP\", \"size\": 1}"), "no path"},
      {disc_text("7"), "gives archive 1 in no known form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    Disc read;
    Refusal refused = read_disc_json(c.text, read);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused.why().find(c.refusal), std::string::npos) << refused.why();
  }
}

}  // namespace
