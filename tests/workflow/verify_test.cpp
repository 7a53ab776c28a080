// verify_archive: an archive against an unpacked folder, every picture
// extracted and compared with its file, every entry the folder does not edit
// with original.CMP's bytes and sectors; each difference one line.
#include "workflow/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "format/big_endian.h"
#include "format/layouts.h"
#include "workflow/workflow_support.h"

namespace {

// cmp-pack's sample: entry 0 a plain picture from sector 6, 5 a skipped ANP
// entry of one sector at 67, 6 an empty one; 7 pictures in all.
constexpr std::size_t PlainPixels = 6 * SectorSize + 518, AnpByte = 67 * SectorSize + 5;

// Each case unpacks the sample, alters either the archive under test or the folder, and compares
// the report with the expected lines and counts. The untouched sample is passed as original.CMP,
// so a damaged pixel shows up twice: flipping the lowest bit of 188 makes 189, reported once for
// CM010000.BMP and once for entry 0.
TEST(Verify, EachDifferenceIsOneLine) {
  const Bytes original = sample_archive();
  // Works on a copy, so one case's damage does not reach the next.
  auto changed = [&](std::function<void(Bytes&)> change) {
    Bytes archive = original;
    change(archive);
    return archive;
  };
  struct Case {
    const char* what;
    Bytes archive;
    std::function<void(Folder&)> edit;  // of the folder unpacked from original
    std::vector<std::string> differences;
    // pictures counts what the archive yields, even a picture the folder lacks: 8 when record 6
    // names sectors 6+32. entries counts those compared with original.CMP, so it is 6 when the
    // folder edits entry 0, and 0 when the record counts differ or the archive is no CMP archive.
    std::int32_t pictures, entries;
  } cases[] = {
      {"the archive unpacked", original, [](Folder&) {}, {}, 7, 7},
      {"a byte no picture shows", changed([](Bytes& a) { a[AnpByte] ^= 1; }), [](Folder&) {},
       {"entry 5: its bytes differ from original.CMP's"}, 7, 7},
      {"a pixel", changed([](Bytes& a) { a[PlainPixels] ^= 1; }), [](Folder&) {},
       {"CM010000.BMP: pixel (0, 0) is 188, the archive's 189",
        "entry 0: its bytes differ from original.CMP's"},
       7, 7},
      {"an empty entry's record naming the skipped entry's sectors",
       changed([](Bytes& a) { put_be16(a, 16 + 4 * 6, 67), put_be16(a, 18 + 4 * 6, 1); }),
       [](Folder&) {}, {"entry 6: its index record names sectors 67+1, original.CMP's 0+0"}, 7, 7},
      {"an empty entry's record naming a picture's sectors",
       changed([](Bytes& a) { put_be16(a, 16 + 4 * 6, 6), put_be16(a, 18 + 4 * 6, 32); }),
       [](Folder&) {},
       {"CM010006.BMP: the archive yields it, the folder has no such picture",
        "entry 6: its index record names sectors 6+32, original.CMP's 0+0"},
       8, 7},
      {"one index record more", changed([](Bytes& a) { put_be16(a, 8, 8); }), [](Folder&) {},
       {"the archive has 8 index records, original.CMP 7"}, 7, 0},
      {"no CMP archive", changed([](Bytes& a) { a[0] = 'X'; }), [](Folder&) {},
       {"CM010000.BMP: the archive yields no such picture",
        "CM010001.BMP: the archive yields no such picture",
        "CM010002.BMP: the archive yields no such picture",
        "CM010004.BMP: the archive yields no such picture",
        "CM010300.BMP: the archive yields no such picture",
        "CM010301.BMP: the archive yields no such picture",
        "CM010302.BMP: the archive yields no such picture", "the archive is no CMP archive"},
       0, 0},
      {"a folder edited, the archive not", original,
       [](Folder& f) { f["CM010000.BMP"] = bmp_of(changed_pixel(picture_in(f, "CM010000.BMP"), 0)); },
       {"CM010000.BMP: pixel (0, 0) is 189, the archive's 188"}, 7, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unpacked anew for each case because edit changes the folder; the names are collected after
    // the edit so that they match what verify reads.
    Folder folder = unpack_in_memory(original);
    c.edit(folder);
    FileNames names = names_of(folder);
    VerifyReport report = verify_archive(view_of(c.archive), view_of(original), "CM01",
                                         source_of(folder), PaletteMode::Keep, &names);
    // Comparing joined text makes the number, wording and order of the lines count, and a failure
    // prints them all.
    EXPECT_EQ(joined(report.differences), joined(c.differences));
    EXPECT_EQ(report.pictures, c.pictures);
    EXPECT_EQ(report.entries, c.entries);
  }
}

// verify's own reading, not told repack's flag: files of no palette or of
// another palette by colour; what --nearest moved named, agreeing only with
// nearest.
TEST(Verify, ComparesByColourWhereTheFilesPaletteIsNotTheEntrys) {
  const Bytes original = sample_archive();
  Folder unpacked = unpack_in_memory(original);
  IndexedPicture set_picture = picture_in(unpacked, "CM010301.BMP");
  IndexedPicture moved = set_picture;  // pixels 0 and 1 a step off entry 5's colour
  // Index 16, one past the set's 16 colours, differs from colour 5 in its lowest bit alone. A
  // direct-colour file stores colours rather than indexes, so the extra index never reaches a
  // 16-colour entry.
  moved.palette.push_back(static_cast<Colour15>(moved.palette[5] ^ 1));
  moved.pixels[0] = moved.pixels[1] = 16;
  // If the flipped colour were already in the palette, the file would have an exact match and
  // --nearest would have nothing to move.
  ASSERT_EQ(std::count(set_picture.palette.begin(), set_picture.palette.end(), moved.palette[16]),
            0);
  IndexedPicture near = set_picture;  // as --nearest takes it
  near.pixels[0] = near.pixels[1] = 5;
  // archived goes through repack to make the archive; file goes into a separate copy of the
  // unpacked folder. Where the file still shows the original's colours, entry 3 counts as
  // unedited, so the third case reports its changed bytes too. In the --nearest cases the file
  // itself is an edit, and only the moved pixels are named.
  struct Case {
    const char* what;
    IndexedPicture archived;  // CM010301 as the archive holds it
    Bytes file;               // CM010301's file in the folder
    bool nearest;
    std::vector<std::string> differences, notes;
  } cases[] = {
      {"a 32-bit file of the same colours", set_picture, direct_bmp_of(set_picture, 32), false,
       {}, {}},
      {"the palette reordered", set_picture, bmp_of(swapped(set_picture, 3, 5)), false, {}, {}},
      {"a colour the archive does not show", changed_pixel(set_picture, 2),
       direct_bmp_of(set_picture, 24), false,
       {"CM010301.BMP: pixel (2, 0) is " + colour_text(set_picture.palette[set_picture.pixels[2]]) +
        ", the archive's " +
        colour_text(set_picture.palette[changed_pixel(set_picture, 2).pixels[2]]),
        "entry 3: its bytes differ from original.CMP's"},
       {}},
      {"taken with --nearest", near, direct_bmp_of(moved, 24), false,
       {"CM010301.BMP: taken with --nearest: 2 pixels moved; verify --nearest counts it as "
        "agreeing"},
       {}},
      {"taken with --nearest, verify --nearest", near, direct_bmp_of(moved, 24), true, {},
       {"CM010301.BMP: taken with --nearest: 2 pixels moved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder archived = unpacked;
    archived["CM010301.BMP"] = bmp_of(c.archived);
    RepackResult made = repack(archived);
    // An archive that repack had problems with would make the comparison below meaningless.
    ASSERT_EQ(joined(made.problems), "");
    Folder folder = unpacked;
    folder["CM010301.BMP"] = c.file;
    FileNames names = names_of(folder);
    // The last two cases differ in nearest alone: it turns the same two moved pixels from a
    // difference into a note.
    VerifyReport report = verify_shown(view_of(made.archive), view_of(original), "CM01",
                                       source_of(folder), c.nearest, &names);
    EXPECT_EQ(joined(report.differences), joined(c.differences));
    EXPECT_EQ(joined(report.notes), joined(c.notes));
  }
}

// The reports are filled by hand, so no archive is needed. A count of 1 takes the singular, 0 and
// larger ones the plural, and no differences at all reads as "all agree".
TEST(Verify, TheSummaryCountsWhatWasCompared) {
  struct Case {
    std::size_t differences;
    std::int32_t pictures, entries;
    const char* summary;
  } cases[] = {
      {0, 7, 7, "verify: all agree (7 pictures and 7 unedited entries compared)"},
      {0, 1, 1, "verify: all agree (1 picture and 1 unedited entry compared)"},
      {1, 0, 0, "verify: 1 difference (0 pictures and 0 unedited entries compared)"},
      {2, 7, 6, "verify: 2 differences (7 pictures and 6 unedited entries compared)"},
  };
  VerifyReport nearest;
  nearest.pictures = 7;
  nearest.entries = 7;
  // A note is no difference: the report still agrees, and the summary counts the one picture
  // named, not its three pixels.
  nearest.notes = {"CM010000.BMP: taken with --nearest: 3 pixels moved"};
  EXPECT_EQ(nearest.summary(),
            "verify: all agree (7 pictures and 7 unedited entries compared; 1 picture taken with "
            "--nearest)");
  for (const Case& c : cases) {
    VerifyReport report;
    report.differences.assign(c.differences, "a difference");
    report.pictures = c.pictures;
    report.entries = c.entries;
    EXPECT_EQ(report.summary(), c.summary);
  }
}

}  // namespace
