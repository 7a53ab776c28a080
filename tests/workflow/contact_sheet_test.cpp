// The contact sheet unpack writes beside the pictures.
#include <gtest/gtest.h>

#include "workflow/disc.h"
#include "workflow/unpack.h"
#include "workflow/workflow_support.h"

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(Unpack, ContactSheetShowsEveryPictureAndEveryEmptyEntry) {
  Folder folder = unpack_in_memory(odd_archive());
  const Bytes& bytes = folder.at(ContactSheetName);
  std::string html(bytes.begin(), bytes.end());
  for (const auto& file : pictures_only(folder))
    EXPECT_NE(html.find("<img src=\"" + file.first + "\""), std::string::npos) << file.first;
  EXPECT_NE(html.find("entry 4 · anp: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 1 · empty: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 6 · pac · 2 of 2 · "), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from the network";
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// An entry of one picture with the given size and palette.
EntryNote entry_of(std::int32_t index, std::int32_t width, std::int32_t height,
                   const std::vector<Colour15>& palette, const std::string& file) {
  EntryNote note;
  note.record.index = index;
  note.kind = "ss";
  note.own_colours = static_cast<std::int32_t>(palette.size());
  note.palette = palette;
  note.pictures.push_back({file, width, height, 256});
  return note;
}

TEST(ContactSheet, FitsEachShapeToItsBoxEnlargingSmallOnesAndCuttingStrips) {
  struct Case {
    std::int32_t width, height;
    const char* shown;  // the thumbnail's width and height attributes
    bool cropped;
  };
  const Case cases[] = {
      {16, 16, "width=\"160\" height=\"160\"", false},    // enlarged ten times
      {100, 60, "width=\"100\" height=\"60\"", false},    // a whole factor only: once
      {320, 200, "width=\"160\" height=\"100\"", false},  // fitted
      {2040, 8, "width=\"8160\" height=\"32\"", true},    // its start, 32 high
      {8, 240, "width=\"32\" height=\"960\"", true},      // its top, 32 wide
      {640, 48, "width=\"426\" height=\"32\"", true},     // fitting would leave 12 high
      {0, 0, "width=\"0\" height=\"0\"", false},          // no pixels: an empty box
      {0, 300, "width=\"0\" height=\"0\"", false},
  };
  for (const Case& c : cases) {
    ArchiveNotes notes;
    notes.name = "CM01.CMP";
    notes.entries.push_back(entry_of(0, c.width, c.height, {1, 2, 3}, "CM010000.BMP"));
    std::string html = make_contact_sheet(notes);
    std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
    EXPECT_NE(html.find(c.shown), std::string::npos) << what;
    EXPECT_EQ(html.find("class=\"box crop\"") != std::string::npos, c.cropped) << what;
  }
}

TEST(ContactSheet, ShowsEachDistinctPaletteOnceAndEveryEntryReferringToIt) {
  ArchiveNotes notes;
  notes.name = "CM01.CMP";
  std::vector<Colour15> grey(256, 0x4210), ramp(256);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<Colour15>(i);
  for (std::int32_t i = 0; i < 6; ++i)
    notes.entries.push_back(
        entry_of(i, 8, 8, i % 3 == 0 ? ramp : grey, "CM01000" + std::to_string(i) + ".BMP"));
  std::string html = make_contact_sheet(notes);
  EXPECT_EQ(occurrences(html, "data:image/png;base64,"), 2u);
  EXPECT_EQ(occurrences(html, "<span"), 0u) << "no element per palette entry";
  EXPECT_EQ(occurrences(html, "href=\"#palette-1\""), 2u) << "entries 0 and 3";
  EXPECT_EQ(occurrences(html, "href=\"#palette-2\""), 4u);
  EXPECT_NE(html.find("title=\"entries 0, 3\">palette 1 · 2 entries"), std::string::npos);
}

TEST(ContactSheet, EscapesNamesAndSpellsFilesAsRelativeUrls) {
  ArchiveNotes notes;
  notes.name = "<b>&\".CMP";
  notes.entries.push_back(entry_of(0, 8, 8, {1}, "A B#<i>.BMP"));
  std::string html = make_contact_sheet(notes);
  EXPECT_NE(html.find("<title>&lt;b&gt;&amp;&quot;.CMP</title>"), std::string::npos);
  EXPECT_NE(html.find("src=\"A%20B%23%3Ci%3E.BMP\""), std::string::npos);
  EXPECT_NE(html.find("alt=\"A B#&lt;i&gt;.BMP\""), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
}

TEST(ContactSheet, TheDiscsSheetShowsEachArchivesFirstPictures) {
  Disc disc(2);
  disc[0].folder = "CM01";
  disc[0].name = "CM01.CMP";
  disc[0].pictures = 9;
  disc[0].firsts = {"CM010000.BMP", "CM010001.BMP"};
  disc[1].folder = "C M";
  disc[1].name = "C M.CMP";
  std::string html = make_disc_sheet(disc);
  EXPECT_NE(html.find("<a href=\"CM01/index.html\">CM01.CMP</a> · 9 pictures"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"CM01/CM010001.BMP\" loading=\"lazy\""), std::string::npos);
  EXPECT_NE(html.find("<a href=\"C%20M/index.html\">C M.CMP</a> · 0 pictures"), std::string::npos);
  EXPECT_EQ(occurrences(html, "<img"), 2u);
}

}  // namespace
