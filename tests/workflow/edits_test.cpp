// find_edits, through repack: which file of a picture holds its edit, what
// its palette may be under each palette flag, palette entries carried or
// borrowed from earlier pictures, records that share an entry's sectors.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "format/archive_index.h"
#include "image/write_bmp.h"
#include "workflow/verify.h"
#include "workflow/workflow_support.h"

namespace {

// A set entry of 64 bytes that claims 65,535 pictures of 288 x 208, every
// one drawn from the same zeros: 3.9 GB of pictures, were they all kept.
Bytes set_of_every_picture() {
  Bytes entry(64, 0);
  entry[0] = 'P', entry[1] = 'A', entry[2] = 'C';
  entry[19] = 32;  // the set block's offset
  entry[32] = 'C';
  entry[38] = 0xFF, entry[39] = 0xFF;  // its picture count
  return entry;
}

// Pictures whose files stand for them as the archive has them, or that are
// missing, are not kept while their entry is seen: a folder of a set that
// claims 65,535 pictures is looked at in the memory of a few.
// In a process of its own, within 512 MiB of address space: ends with 0 when
// every picture of the archive was seen and told missing.
[[noreturn]] void find_every_picture_missing(const Bytes& archive) {
  rlimit limit = {rlim_t{512} << 20, rlim_t{512} << 20};
  setrlimit(RLIMIT_AS, &limit);
  FileSource none = [](const std::string&, Bytes&) { return Refusal::because("is missing"); };
  FileNames names = {"original.CMP", "manifest.json"};
  EditFindings findings = find_edits(view_of(archive), "CM01", none, PaletteMode::Keep, &names);
  bool all = findings.pictures == 65535 && findings.problems.size() == 65535 &&
             findings.problems[0] == "CM010000.BMP: is missing";
  std::exit(all ? 0 : 1);
}

TEST(FindEdits, AnEntryOfManyPicturesIsSeenInTheMemoryOfAFew) {
  if (UnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves the address space itself";
  Bytes archive = make_archive({set_of_every_picture()});
  EXPECT_EXIT(find_every_picture_missing(archive), testing::ExitedWithCode(0), "");
}

// An archive of 3,068 index records, all naming one set of 8 pictures, with
// one picture of the first record edited: the other records follow the edit
// without a copy of the set's pictures each (3,067 copies would take 1.5 GB).
[[noreturn]] void repack_records_that_follow(const Folder& folder) {
  rlimit limit = {rlim_t{512} << 20, rlim_t{512} << 20};
  setrlimit(RLIMIT_AS, &limit);
  RepackResult result = repack(folder);
  bool rebuilt = result.problems.empty() && result.rebuilt.size() == 3068 &&
                 result.findings.entries[3067].follows == 0;
  std::exit(rebuilt ? 0 : 1);
}

TEST(FindEdits, RecordsSharingAnEditedSetHoldItsPicturesOnce) {
  if (UnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves the address space itself";
  std::vector<IndexedPicture> pictures;
  IndexedPicture first = make_picture(288, 208, 16);
  for (std::size_t p = 0; p < 8; ++p) pictures.push_back(changed_pixel(first, 1000 * p));
  HandArchive archive;
  std::int32_t start = archive.add(pac_of(pictures));
  std::int32_t sectors = archive.bytes[18] << 8 | archive.bytes[19];  // record 0's, big-endian
  for (std::int32_t r = 1; r < 3068; ++r) archive.record(start, sectors);
  Folder folder = unpack_in_memory(archive.bytes);
  folder["CM0100000000.BMP"] = bmp_of(changed_pixel(picture_in(folder, "CM0100000000.BMP"), 0));
  EXPECT_EXIT(repack_records_that_follow(folder), testing::ExitedWithCode(0), "");
}

// A set of more pictures than a rebuilt entry could hold within the 267
// sectors the extractor loads: its edit is refused at its first changed
// picture, and none of its 65,535 pictures is held for the rebuilding.
[[noreturn]] void find_an_edit_of_too_many(const Bytes& archive) {
  rlimit limit = {rlim_t{512} << 20, rlim_t{512} << 20};
  setrlimit(RLIMIT_AS, &limit);
  Bytes first;  // the set's first picture as unpack writes it
  (void)visit_pictures_while(view_of(archive), "CM01", [&](const ArchivePicture& picture) {
    encode_bmp(*picture.state, picture.colours, first);
    return false;
  });
  // Every picture's file is the first picture's: the second differs from it.
  FileSource every_as_first = [&first](const std::string&, Bytes& bytes) {
    bytes = first;
    return Refusal();
  };
  EditFindings findings = find_edits(view_of(archive), "CM01", every_as_first, PaletteMode::Keep);
  bool refused = findings.entries[0].too_many && findings.entries[0].pictures.empty() &&
                 findings.problems.size() == 1 &&
                 findings.problems[0] ==
                     "CM010001.BMP: the rebuilt entry takes at least 60160 sectors; the "
                     "extractor loads at most 267";
  std::exit(refused ? 0 : 1);
}

TEST(FindEdits, AnEditOfASetTooLargeToRebuildIsRefusedWithoutHoldingIt) {
  if (UnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves the address space itself";
  Bytes archive = make_archive({set_of_every_picture()});
  EXPECT_EXIT(find_an_edit_of_too_many(archive), testing::ExitedWithCode(0), "");
}

// The BMP file with only the first `kept` palette entries, as editors that
// drop unused colours write it.
Bytes trimmed_palette(Bytes bmp, std::uint32_t kept) {
  std::uint32_t colours = le32_at(bmp, 46);
  bmp.erase(bmp.begin() + 54 + 4 * kept, bmp.begin() + 54 + 4 * colours);
  put_le32(bmp.data() + 2, static_cast<std::uint32_t>(bmp.size()));
  put_le32(bmp.data() + 10, 54 + 4 * kept);
  put_le32(bmp.data() + 46, kept);
  return bmp;
}

// A colour the palette lacks, a step from the entry's (as anti-aliasing and
// scaling make them).
Colour15 fresh_near(const std::vector<Colour15>& palette, std::size_t entry) {
  Colour15 fresh = palette[entry];
  for (Colour15 step : {1, 32, 1024, 33}) {
    fresh = static_cast<Colour15>(palette[entry] ^ step);
    if (std::find(palette.begin(), palette.end(), fresh) == palette.end()) break;
  }
  return fresh;
}

// The picture with its first `count` pixels painted in a colour a step from
// entry 5's, which the palette lacks; for files of no palette.
IndexedPicture off_palette(IndexedPicture picture, std::size_t count) {
  picture.palette.push_back(fresh_near(picture.palette, 5));
  for (std::size_t i = 0; i < count; ++i)
    picture.pixels[i] = static_cast<std::uint8_t>(picture.palette.size() - 1);
  return picture;
}

// The picture redrawn in its first `entries` palette entries, entry 2 of a new colour.
IndexedPicture in_first_entries(IndexedPicture picture, std::uint8_t entries, Colour15 colour) {
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>(i / 7 % entries);
  picture.palette[2] = colour;
  return picture;
}

struct PaletteCase {
  const char* what;
  const char* file;
  std::function<Bytes(const IndexedPicture&)> edit;
  PaletteMode mode;
  const char* refusal;  // a part of the message, or null when it goes in
  bool rebuilt;
};

TEST(Repack, PaletteSafety) {
  PaletteCase cases[] = {
      {"a reordered palette", "CM010000.BMP", [](auto p) { return bmp_of(swapped(p, 3, 5)); },
       PaletteMode::Keep, "CM010000.BMP: palette entry 3 is #", false},
      {"the same with --remap", "CM010000.BMP", [](auto p) { return bmp_of(swapped(p, 3, 5)); },
       PaletteMode::Remap, nullptr, false},
      {"reordered and edited, --remap", "CM010000.BMP",
       [](auto p) { return bmp_of(swapped(changed_pixel(p, 0), 3, 5)); }, PaletteMode::Remap,
       nullptr, true},
      {"entries dropped", "CM010301.BMP", [](auto p) { return trimmed_palette(bmp_of(p), 8); },
       PaletteMode::Keep, "CM010301.BMP: palette entry 8 is missing", false},
      {"a colour not in the palette, --remap", "CM010000.BMP",
       [](auto p) {
         std::vector<Colour15> own = p.palette;
         Colour15 fresh = 0;
         while (std::find(own.begin(), own.end(), fresh) != own.end()) ++fresh;
         p.palette[p.pixels[0]] = fresh;
         return bmp_of(p);
       },
       PaletteMode::Remap, "(pixel (0, 0)) is not among the entry's own palette entries", false},
      {"a 24-bit picture", "CM010004.BMP", [](auto p) { return direct_bmp_of(p, 24); },
       PaletteMode::Keep, nullptr, false},
      {"a 24-bit picture edited in palette colours", "CM010004.BMP",
       [](auto p) { return direct_bmp_of(changed_pixel(p, 1, 128), 24); }, PaletteMode::Keep,
       nullptr, true},
      {"a 32-bit picture, a colour the palette lacks", "CM010301.BMP",
       [](auto p) { return direct_bmp_of(off_palette(p, 3), 32); }, PaletteMode::Keep,
       "(pixel (0, 0)) is not among the entry's own palette entries; 3 pixels in 1 colour are off "
       "the palette (with --nearest each takes the nearest palette colour)",
       false},
      {"the same, --nearest", "CM010301.BMP",
       [](auto p) { return direct_bmp_of(off_palette(p, 3), 32); }, PaletteMode::Nearest, nullptr,
       true},
      {"an entry's colour shifted off the palette, --nearest: taken back as it was",
       "CM010301.BMP",
       [](auto p) {
         p.palette[p.pixels[0]] = fresh_near(p.palette, p.pixels[0]);
         return bmp_of(swapped(p, 3, 5));
       },
       PaletteMode::Nearest, nullptr, false},
      {"a shorter palette, --new-palette", "CM010000.BMP",
       [](auto p) { return trimmed_palette(bmp_of(in_first_entries(p, 8, 0x1234)), 8); },
       PaletteMode::NewPalette, nullptr, true},
      {"a shorter palette that a pixel passes, --new-palette", "CM010000.BMP",
       [](auto p) { return trimmed_palette(bmp_of(p), 8); }, PaletteMode::NewPalette,
       "CM010000.BMP: the file's palette has 8 entries, which --new-palette takes as the entry's "
       "first, the rest kept; pixel (",
       false},
      {"a 24-bit picture, --remap", "CM010004.BMP",
       [](auto p) { return direct_bmp_of(changed_pixel(p, 1, 128), 24); }, PaletteMode::Remap,
       nullptr, true},
      {"a 32-bit picture, --remap", "CM010002.BMP", [](auto p) { return direct_bmp_of(p, 32); },
       PaletteMode::Remap, nullptr, false},
      {"an indexed PNG", "CM010001.BMP", [](auto p) { return png_of(changed_pixel(p, 2), 3, 8); },
       PaletteMode::Keep, nullptr, true},
      {"a 4-bit PNG of a set picture", "CM010302.BMP",
       [](auto p) { return png_of(changed_pixel(p, 2), 3, 4); }, PaletteMode::Keep, nullptr, true},
      {"an RGB PNG, --remap", "CM010300.BMP",
       [](auto p) { return png_of(changed_pixel(p, 9), 2, 8); }, PaletteMode::Remap, nullptr, true},
      {"an RGBA PNG, --remap", "CM010000.BMP", [](auto p) { return png_of(p, 6, 8); },
       PaletteMode::Remap, nullptr, false},
      {"a new palette", "CM010000.BMP",
       [](auto p) {
         p.palette[7] = 0x1234;
         return bmp_of(p);
       },
       PaletteMode::NewPalette, nullptr, true},
      {"a new palette for one picture of a set", "CM010300.BMP",
       [](auto p) {
         p.palette[7] = 0x1234;
         return bmp_of(p);
       },
       PaletteMode::NewPalette, "CM010301.BMP: its 16 colours differ from CM010300.BMP's", false},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = sample_archive();
    Folder folder = unpack_in_memory(archive);
    folder[c.file] = c.edit(picture_in(folder, c.file));
    RepackResult result = repack(folder, c.mode);
    std::string problems = joined(result.problems);
    if (c.refusal != nullptr) {
      EXPECT_NE(problems.find(c.refusal), std::string::npos) << problems;
      continue;
    }
    ASSERT_EQ(problems, "");
    EXPECT_EQ(result.rebuilt.size(), c.rebuilt ? 1u : 0u);
    if (!c.rebuilt) {
      EXPECT_TRUE(result.archive == archive);
    }
    VerifyReport report = verify_archive(view_of(result.archive), view_of(archive), "CM01",
                                         source_of(folder), c.mode);
    EXPECT_EQ(joined(report.differences), "");
    // verify, not told the flag, agrees too; what --nearest moved it names.
    bool nearest = c.mode == PaletteMode::Nearest;
    VerifyReport shown = verify_shown(view_of(result.archive), view_of(archive), "CM01",
                                      source_of(folder), nearest);
    EXPECT_EQ(joined(shown.differences), "");
    EXPECT_EQ(shown.notes.size(), nearest ? 1u : 0u) << joined(shown.notes);
  }
}

// What status tells of how each file was read, and a shorter palette taken
// as the entry's first entries, the rest kept.
TEST(Repack, TellsHowEachFileWasRead) {
  struct Case {
    const char* what;
    const char* file;
    std::function<Bytes(const IndexedPicture&)> edit;
    PaletteMode mode;
    const char* reading;  // the start of reading_text
  } cases[] = {
      {"indexes", "CM010000.BMP", [](auto p) { return bmp_of(changed_pixel(p, 0)); },
       PaletteMode::Remap, ""},
      {"a 24-bit picture", "CM010004.BMP",
       [](auto p) { return direct_bmp_of(changed_pixel(p, 1, 128), 24); }, PaletteMode::Keep,
       "no palette (24 bits a pixel): taken by its colours, each one of the entry's palette "
       "colours"},
      {"--nearest", "CM010301.BMP", [](auto p) { return direct_bmp_of(off_palette(p, 3), 32); },
       PaletteMode::Nearest,
       "no palette (32 bits a pixel): taken by its colours; --nearest moved 3 pixels of 1 colour "
       "to the nearest palette colour (the largest distance "},
      {"--remap", "CM010000.BMP", [](auto p) { return bmp_of(swapped(changed_pixel(p, 0), 3, 5)); },
       PaletteMode::Remap, "its palette differs: taken by its colours (--remap)"},
      {"a shorter --new-palette", "CM010000.BMP",
       [](auto p) { return trimmed_palette(bmp_of(in_first_entries(p, 8, 0x1234)), 8); },
       PaletteMode::NewPalette,
       "the file's 8 palette entries taken as entries 0 to 7, 8 to 255 kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = sample_archive();
    Folder folder = unpack_in_memory(archive);
    IndexedPicture original = picture_in(folder, c.file);
    folder[c.file] = c.edit(original);
    RepackResult result = repack(folder, c.mode);
    ASSERT_EQ(joined(result.problems), "");
    std::string told;
    for (const EntryEdit& edit : result.findings.entries) {
      for (std::size_t p = 0; p < edit.files.size(); ++p) {
        if (edit.files[p] == c.file) told = reading_text(edit.readings.at(p));
      }
    }
    EXPECT_EQ(told.substr(0, std::strlen(c.reading)), c.reading) << told;
    if (c.mode != PaletteMode::NewPalette) continue;
    IndexedPicture extracted = picture_in(cmp2bmp_pictures(result.archive), c.file);
    std::vector<Colour15> expected = original.palette;
    expected[2] = 0x1234;
    EXPECT_TRUE(extracted.palette == expected) << "entries 0 to 7 the file's, the rest kept";
  }
}

// A later picture's file shows palette entries an earlier entry set; they are
// not its entry's own, so a change there rebuilds and refuses nothing.
TEST(Repack, PaletteEntriesCarriedFromEarlierEntriesTakeNoPart) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  IndexedPicture screen = picture_in(folder, "CM010005.BMP");
  screen.palette[200] = static_cast<Colour15>(screen.palette[200] ^ 0x1F);
  folder["CM010005.BMP"] = bmp_of(screen);
  RepackResult result = repack(folder, PaletteMode::NewPalette);
  ASSERT_EQ(joined(result.problems), "");
  EXPECT_EQ(result.rebuilt, std::vector<std::int32_t>{5});
  Folder extracted = cmp2bmp_pictures(result.archive);
  EXPECT_TRUE(extracted.at("CM010005.BMP") == folder.at("CM010005.BMP"));
  // The SCB8 picture of entry 7 owns entries 0 to 15; its file's entry 200 is
  // the screen's, now changed.
  EXPECT_NE(extracted.at("CM010007.BMP"), folder.at("CM010007.BMP"));
  EXPECT_EQ(file_pixels(extracted.at("CM010007.BMP")), file_pixels(folder.at("CM010007.BMP")));
  VerifyReport report = verify_archive(view_of(result.archive), view_of(archive), "CM01",
                                       source_of(folder), PaletteMode::NewPalette);
  EXPECT_EQ(joined(report.differences), "");
}

// --- Where repack finds an edit, and what it says of it ----------------------

TEST(Repack, FindsTheEditByAnyCaseAndEitherKindOfFile) {
  Folder base = unpack_in_memory(sample_archive());
  IndexedPicture original = picture_in(base, "CM010000.BMP");
  IndexedPicture one = changed_pixel(original, 5), other = changed_pixel(original, 9);
  struct Case {
    const char* what;
    std::function<void(Folder&)> edit;
    std::size_t rebuilt;
    const char* problem;  // or empty
    const char* warning;  // or empty
    const IndexedPicture* pixels;  // what cmp2bmp extracts of CM010000 then
  } cases[] = {
      {"a PNG beside the BMP", [&](Folder& f) { f["CM010000.PNG"] = png_of(one, 3, 8); }, 1, "",
       "", &one},
      {"the BMP in lower case alone",
       [&](Folder& f) {
         f.erase("CM010000.BMP");
         f["cm010000.bmp"] = bmp_of(one);
       },
       1, "", "", &one},
      {"an untouched PNG alone",
       [&](Folder& f) {
         f.erase("CM010000.BMP");
         f["Cm010000.png"] = png_of(original, 3, 8);
       },
       0, "", "", &original},
      {"two files edited alike",
       [&](Folder& f) {
         f["CM010000.BMP"] = bmp_of(one);
         f["cm010000.PNG"] = png_of(one, 3, 8);
       },
       1, "", "", &one},
      {"two files edited differently",
       [&](Folder& f) {
         f["CM010000.BMP"] = bmp_of(one);
         f["cm010000.png"] = png_of(other, 3, 8);
       },
       0,
       "CM010000.BMP and cm010000.png: both differ from the archive's picture and from each "
       "other; keep the one that goes back",
       "", nullptr},
      {"a name that matches no picture",
       [&](Folder& f) { f["CM01000O.BMP"] = bmp_of(one); }, 0, "",
       "CM01000O.BMP: matches no picture of the archive; repack leaves it aside", &original},
      {"neither file", [&](Folder& f) { f.erase("CM010000.BMP"); }, 0,
       "CM010000.BMP: is missing from the folder", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder = base;
    c.edit(folder);
    RepackResult result = repack(folder);
    std::string problems = joined(result.problems), warnings = joined(result.findings.warnings);
    if (*c.problem == '\0') {
      EXPECT_EQ(problems, "");
    } else {
      EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    }
    if (*c.warning == '\0') {
      EXPECT_EQ(warnings, "");
    } else {
      EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    }
    if (c.pixels == nullptr) continue;
    EXPECT_EQ(result.rebuilt.size(), c.rebuilt);
    EXPECT_TRUE(picture_in(cmp2bmp_pictures(result.archive), "CM010000.BMP").pixels ==
                c.pixels->pixels);
    FileNames names = names_of(folder);
    VerifyReport report = verify_archive(view_of(result.archive), view_of(folder.at(OriginalName)),
                                         "CM01", source_of(folder), PaletteMode::Keep, &names);
    EXPECT_EQ(joined(report.differences), "");
  }
}

// An SCB8 entry owns 16 palette entries; painting with 200 and 201 borrows
// what an earlier picture left there.
TEST(Repack, PaletteEntriesBorrowedFromEarlierPicturesAreNamed) {
  Folder folder = unpack_in_memory(odd_archive());
  IndexedPicture picture = picture_in(folder, "CM010007.BMP");
  ASSERT_LT(*std::max_element(picture.pixels.begin(), picture.pixels.end()), 16);
  picture.pixels[0] = picture.pixels[1] = picture.pixels[2] = 200;
  picture.pixels[7] = 201;
  picture.pixels[8] = 15;  // its own: no word
  folder["CM010007.BMP"] = bmp_of(picture);
  RepackResult result = repack(folder);
  EXPECT_EQ(joined(result.problems), "");
  EXPECT_EQ(joined(result.findings.warnings),
            "CM010007.BMP: uses palette entries 200 (3 pixels), 201 (1 pixel), outside the "
            "entry's own 0 to 15; the game shows there whatever an earlier picture left\n");
  EXPECT_EQ(result.rebuilt.size(), 1u);
  EXPECT_TRUE(picture_in(cmp2bmp_pictures(result.archive), "CM010007.BMP").pixels ==
              picture.pixels);

  // Where the original painted with a borrowed entry already, that entry is not named.
  Folder again = unpack_in_memory(result.archive);
  IndexedPicture more = picture_in(again, "CM010007.BMP");
  more.pixels[3] = 200;
  again["CM010007.BMP"] = bmp_of(more);
  EXPECT_EQ(joined(repack(again).findings.warnings), "");
}

// Records 0 and 3 of the odd archive name one entry: an edit of either
// picture file, the other untouched, goes into both.
TEST(Repack, ARecordNamingAnEditedEntrysSectorsFollowsTheEdit) {
  for (const char* edited : {"CM010000.BMP", "CM010003.BMP"}) {
    SCOPED_TRACE(edited);
    Folder folder = unpack_in_memory(odd_archive());
    IndexedPicture picture = changed_pixel(picture_in(folder, edited), 4);
    folder[edited] = bmp_of(picture);
    RepackResult result = repack(folder);
    ASSERT_EQ(joined(result.problems), "");
    EXPECT_EQ(result.rebuilt.size(), 2u) << "both records, one entry";
    Folder pictures = cmp2bmp_pictures(result.archive);
    EXPECT_TRUE(picture_in(pictures, "CM010000.BMP").pixels == picture.pixels);
    EXPECT_TRUE(picture_in(pictures, "CM010003.BMP").pixels == picture.pixels);
    std::vector<IndexRecord> records;
    read_index(view_of(result.archive), records);
    EXPECT_TRUE(records[0].same_sectors(records[3]));
    FileNames names = names_of(folder);
    EXPECT_EQ(joined(verify_archive(view_of(result.archive), view_of(folder.at(OriginalName)),
                                    "CM01", source_of(folder), PaletteMode::Keep, &names)
                         .differences),
              "");
    EXPECT_EQ(joined(verify_shown(view_of(result.archive), view_of(folder.at(OriginalName)),
                                  "CM01", source_of(folder), false, &names)
                         .differences),
              "")
        << "verify's own reading: the untouched record shows the edit it follows";
  }
}

}  // namespace
