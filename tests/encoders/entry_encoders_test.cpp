// The encoders' table against the decoders': every kind that holds pictures
// has one row in each, and what a row builds or rebuilds its kind reads back.
#include "encoders/entry_encoders.h"

#include <gtest/gtest.h>

#include <map>

#include "decoders/archive_pictures.h"
#include "encoders/reencode.h"
#include "test_support.h"

namespace {

// Pictures each kind can hold, chosen here, so that a row wired to another
// kind's builder or decoder fails.
std::map<EntryKind, std::vector<IndexedPicture>> pictures_of_kinds() {
  IndexedPicture set_picture = make_picture(288, 208, 16, 4);
  IndexedPicture other_set_picture = set_picture;  // the set's palette, other pixels
  // Every third pixel moves by 5 within the 16 colours, 14 becoming 3 for example, so it always
  // changes yet still indexes the shared palette. Two pictures that differ let a set read back in
  // the wrong order, or one picture read twice, show up.
  for (std::size_t i = 0; i < other_set_picture.pixels.size(); i += 3)
    other_set_picture.pixels[i] = static_cast<std::uint8_t>((other_set_picture.pixels[i] + 5) % 16);
  // The sizes obey each kind's own limits: 512 × 240 for Seg, 288 × 208 for Pac and a width that
  // is a multiple of 8 for Scb8. Only Pac has more than one picture, which the takes_set check
  // below relies on.
  return {{EntryKind::Plain, {make_picture(24, 10, 256, 1)}},
          {EntryKind::Compressed, {make_picture(24, 10, 256, 2)}},
          {EntryKind::Seg, {make_picture(512, 240, 256, 3)}},
          {EntryKind::Pac, {set_picture, other_set_picture}},
          {EntryKind::Scb8, {make_picture(24, 10, 256, 6)}}};
}

// The pictures an archive of the one entry yields, each with its own palette entries.
std::vector<IndexedPicture> decoded(const Bytes& entry, std::int32_t& colours) {
  std::vector<IndexedPicture> pictures;
  // The decoders are reached through a whole archive, so the entry goes through the archive writer
  // and the index before its pictures are visited.
  Refusal refused =
      visit_pictures(view_of(make_archive({entry})), "T", [&](const ArchivePicture& picture) {
        // Each picture overwrites the count, so the caller sees the last one's; with no picture it
        // keeps the value it came with, which is why callers start it at 0.
        colours = picture.colours;
        pictures.push_back(indexed_picture(picture, picture.own_colours));
      });
  // An ASSERT cannot be used in a function that returns a value, so a refusal is recorded here and
  // the pictures gathered so far still go back.
  EXPECT_EQ(refused.why(), "");
  return pictures;
}

void expect_pictures(const std::vector<IndexedPicture>& got,
                     const std::vector<IndexedPicture>& expected, const std::string& what) {
  // The loop indexes both lists by got's size, so unequal sizes must stop here. This leaves only
  // the helper; the calling test goes on.
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t p = 0; p < got.size(); ++p) {
    EXPECT_EQ(got[p].width, expected[p].width) << what << " picture " << p;
    EXPECT_EQ(got[p].height, expected[p].height) << what << " picture " << p;
    EXPECT_EQ(got[p].palette, expected[p].palette) << what << " picture " << p;
    // Comparing inside EXPECT_TRUE keeps the pixel values out of the failure message, which names
    // the picture instead.
    EXPECT_TRUE(got[p].pixels == expected[p].pixels) << what << " picture " << p;
  }
}

TEST(EntryTables, EveryKindThatYieldsPicturesHasOneRowInEachDirection) {
  // The cast relies on the kinds being numbered from 0 to EntryKindCount - 1 without gaps.
  for (int k = 0; k < EntryKindCount; ++k) {
    EntryKind kind = static_cast<EntryKind>(k);
    const EntryDecoder& decoder = decoder_of(kind);
    EXPECT_EQ(decoder.kind, kind) << k;
    bool yields_pictures = decoder.decode != nullptr;
    int encoders = 0;
    // Each match adds 1, so a kind listed twice is caught as well as a missing one.
    for (const EntryEncoder& encoder : entry_encoders()) encoders += encoder.kind == kind;
    EXPECT_EQ(encoders, yields_pictures ? 1 : 0) << decoder.short_name;
    // status names every kind it can rebuild in words
    EXPECT_EQ(decoder.words != nullptr, yields_pictures) << decoder.short_name;
    if (yields_pictures) {
      // Both lookups must give the same row, compared by address.
      EXPECT_EQ(encoder_named(decoder.short_name), encoder_of(kind)) << decoder.short_name;
    } else {
      EXPECT_EQ(encoder_named(decoder.short_name), nullptr) << decoder.short_name;
    }
  }
  // Names match exactly: neither capitals nor a trailing blank are forgiven, and kinds without an
  // encoder are not found by name.
  for (const char* name : {"raw", "empty", "SS", "", "ss "})
    EXPECT_EQ(encoder_named(name), nullptr) << "'" << name << "'";
}

TEST(EntryTables, WhatEachRowBuildsItsKindReadsBack) {
  std::map<EntryKind, std::vector<IndexedPicture>> pictures = pictures_of_kinds();
  for (const EntryEncoder& encoder : entry_encoders()) {
    const EntryDecoder& decoder = decoder_of(encoder.kind);
    // Checked before the lookup below, since operator[] would quietly add an empty list for a kind
    // missing from the map.
    ASSERT_EQ(pictures.count(encoder.kind), 1u) << decoder.short_name << ": no pictures here";
    const std::vector<IndexedPicture>& sources = pictures[encoder.kind];
    // A row takes a set exactly when its kind was given several pictures above.
    EXPECT_EQ(encoder.takes_set, sources.size() > 1) << decoder.short_name;
    Bytes entry;
    ASSERT_EQ(encoder.build(sources, entry).why(), "") << decoder.short_name;
    EXPECT_EQ(recognise_entry(view_of(entry)), encoder.kind) << decoder.short_name;
    std::int32_t colours = 0;
    expect_pictures(decoded(entry, colours), sources, decoder.short_name);
    EXPECT_EQ(colours, decoder.colours) << decoder.short_name;
  }
}

TEST(EntryTables, EachRowRebuildsItsKindAroundEditedPictures) {
  std::map<EntryKind, std::vector<IndexedPicture>> pictures = pictures_of_kinds();
  for (const EntryEncoder& encoder : entry_encoders()) {
    const char* name = decoder_of(encoder.kind).short_name;
    std::vector<IndexedPicture> sources = pictures[encoder.kind];
    Bytes entry, rebuilt;
    ASSERT_EQ(encoder.build(sources, entry).why(), "") << name;
    std::vector<IndexedPicture> edited = sources;
    // The new value is below 16, so it fits the 16-colour kinds too, and it always differs from
    // the old one: 15 becomes 0, and 200 becomes 9.
    for (IndexedPicture& picture : edited)
      picture.pixels[0] = static_cast<std::uint8_t>((picture.pixels[0] + 1) % 16);
    // One file name for each picture, as the rebuild takes the two lists side by side.
    std::vector<std::string> files(edited.size(), std::string(name) + ".BMP");
    ASSERT_EQ(reencode_entry(view_of(entry), edited, files, rebuilt).why(), "") << name;
    EXPECT_EQ(recognise_entry(view_of(rebuilt)), encoder.kind) << name;
    std::int32_t colours = 0;
    // The comparison is with the edited pictures, so a rebuild that merely copied the old entry
    // would fail.
    expect_pictures(decoded(rebuilt, colours), edited, name);
  }
}

// Refusals name the picture's file once, whichever row refuses.
TEST(EntryTables, ARebuildRefusedNamesThePicturesFile) {
  std::map<EntryKind, std::vector<IndexedPicture>> pictures = pictures_of_kinds();
  Bytes seg, pac;
  // Real entries are needed here, so that the rebuild recognises the kind and gets as far as the
  // picture's size.
  ASSERT_EQ(encoder_of(EntryKind::Seg)->build(pictures[EntryKind::Seg], seg).why(), "");
  ASSERT_EQ(encoder_of(EntryKind::Pac)->build(pictures[EntryKind::Pac], pac).why(), "");
  // At 16 × 8 it fits neither a Seg nor a Pac entry. In the Pac case it comes second, after a
  // picture that fits, so the refusal has to name p2.bmp and not the first file.
  IndexedPicture small = make_picture(16, 8, 16, 9);
  struct Case {
    Bytes entry;
    std::vector<IndexedPicture> pictures;
    std::vector<std::string> files;
    std::string why;
  } cases[] = {
      {{'A', 'N', 'P', 0}, {small}, {"a.bmp"}, "a.bmp: its entry holds no picture to put back"},
      {{'S', 'C', 'B', '9'}, {small}, {"b.bmp"}, "b.bmp: its entry holds no picture to put back"},
      {seg, {small}, {"s.bmp"}, "s.bmp: is 16 × 8; a tiled screen holds 512 × 240 only"},
      {pac,
       {pictures[EntryKind::Pac][0], small},
       {"p1.bmp", "p2.bmp"},
       "p2.bmp: is 16 × 8; a set picture holds 288 × 208 only"},
  };
  for (const Case& c : cases) {
    Bytes out;
    // The whole text is compared, so a file name put in twice, by the row and again by its caller,
    // would fail.
    EXPECT_EQ(reencode_entry(view_of(c.entry), c.pictures, c.files, out).why(), c.why);
  }
}

}  // namespace
