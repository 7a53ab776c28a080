// repack_archive: an untouched folder gives its archive again, an edit of
// each kind goes in and leaves the rest alone, and what no kind or archive
// can hold is refused.
#include <gtest/gtest.h>

#include <functional>

#include "encoders/entries.h"
#include "format/archive_index.h"
#include "format/big_endian.h"
#include "format/layouts.h"
#include "image/write_bmp.h"
#include "workflow/verify.h"
#include "workflow/workflow_support.h"

namespace {

// Looks the entry up through the index of the archive it is given, so it finds an entry that
// repacking has moved. A record number beyond the index makes at() throw, which fails the test
// instead of reading stray bytes.
Bytes entry_at(const Bytes& archive, std::int32_t index) {
  std::vector<IndexRecord> records;
  read_index(view_of(archive), records);
  return load_entry(view_of(archive), records.at(static_cast<std::size_t>(index)));
}

// The last case gives a count of 2 in bytes 8 and 9 but ends at byte 18, two bytes into its first
// record. Even an archive whose index is cut off must come back unchanged.
TEST(Repack, UntouchedFolderGivesTheSameBytes) {
  struct Case {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"cmp-pack's sample", sample_archive()},
      {"odd layouts", odd_archive()},
      {"no entries", make_archive({})},
      {"head only, cut short", Bytes{'C', 'M', 'P', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder = unpack_in_memory(c.archive);
    RepackResult result = repack(folder);
    EXPECT_EQ(joined(result.problems), "");
    // Equal bytes could also come from encoding an entry again with the same result. An empty list
    // shows that no entry was rebuilt at all.
    EXPECT_TRUE(result.rebuilt.empty());
    EXPECT_TRUE(result.archive == c.archive);
    VerifyReport report = verify_archive(view_of(result.archive), view_of(c.archive), "CM01",
                                         source_of(folder), PaletteMode::Keep);
    EXPECT_EQ(joined(report.differences), "");
  }
}

// Each edit starts from the picture as unpacked. An entry that still fits goes back into its old
// sectors and the archive keeps its length; one that needs more is appended. A tiled screen can
// grow without changing size, since a new drawing of 512 × 240 may need more room than the old
// one.
TEST(Repack, EachKindTakesAnEditedPictureAndLeavesTheRestAlone) {
  struct Case {
    const char* what;
    bool odd;  // the hand-made archive, else cmp-pack's sample
    std::vector<std::string> files;
    std::function<IndexedPicture(const IndexedPicture&)> edit;
    bool grows;  // appended, not in its old sectors
  } cases[] = {
      {"ss pixels", false, {"CM010000.BMP"}, [](auto p) { return changed_pixel(p, 5); }, false},
      {"ss larger", false, {"CM010000.BMP"}, [](auto p) { return redrawn(p, 400, 300); }, true},
      {"ss smaller", false, {"CM010000.BMP"}, [](auto p) { return redrawn(p, 99, 7); }, false},
      {"lz pixels", false, {"CM010001.BMP"}, [](auto p) { return changed_pixel(p, 0); }, false},
      {"lz larger", false, {"CM010001.BMP"}, [](auto p) { return redrawn(p, 500, 400); }, true},
      {"seg pixels", false, {"CM010002.BMP"}, [](auto p) { return redrawn(p, 512, 240); }, true},
      {"pac one picture",
       false,
       {"CM010301.BMP"},
       [](auto p) { return redrawn(p, 288, 208); },
       false},
      {"scb8 pixels", false, {"CM010004.BMP"}, [](auto p) { return changed_pixel(p, 77); }, false},
      {"scb8 size", false, {"CM010004.BMP"}, [](auto p) { return redrawn(p, 64, 32); }, false},
      {"scb8 of two records",
       true,
       {"CM010007.BMP"},
       [](auto p) { return redrawn(p, 16, 3); },
       false},
      {"one entry named twice, edited alike",
       true,
       {"CM010000.BMP", "CM010003.BMP"},
       [](auto p) { return redrawn(p, 60, 40); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = c.odd ? odd_archive() : sample_archive();
    Folder folder = unpack_in_memory(archive);
    for (const std::string& file : c.files) folder[file] = bmp_of(c.edit(picture_in(folder, file)));
    RepackResult result = repack(folder);
    ASSERT_EQ(joined(result.problems), "");
    // Counted by index record, not by stored entry: the two files of the entry named twice give 2
    // here.
    EXPECT_EQ(result.rebuilt.size(), c.files.size());
    // Compares all pictures of the folder, not just the edited ones, so damage to a neighbouring
    // entry shows up as well.
    EXPECT_TRUE(cmp2bmp_pictures(result.archive) == pictures_only(folder));
    EXPECT_EQ(result.archive.size() > archive.size(), c.grows);
    VerifyReport report = verify_archive(view_of(result.archive), view_of(archive), "CM01",
                                         source_of(folder), PaletteMode::Keep);
    EXPECT_EQ(joined(report.differences), "");
  }
}

// Rebuilding an entry has to carry over bytes that have no counterpart in the picture files, or
// they would be lost with the first edit. Entry 7 checks this for SCB8 and entry 5 for a tiled
// screen.
TEST(Repack, KeepsTheBytesTheExtractorDoesNotRead) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  folder["CM010007.BMP"] = bmp_of(redrawn(picture_in(folder, "CM010007.BMP"), 16, 3));
  folder["CM010005.BMP"] = bmp_of(redrawn(picture_in(folder, "CM010005.BMP"), 512, 240));
  RepackResult result = repack(folder);
  ASSERT_EQ(joined(result.problems), "");
  Bytes before = entry_at(archive, 7), after = entry_at(result.archive, 7);
  using namespace Scb8Layout;
  // Steps over the palette of 16 two-byte colours, the sub-head and the first record to reach the
  // second record's first byte.
  std::size_t second_record = PaletteAt + 2 * 16 + SubHeadBytes + RecordBytes;
  for (std::size_t i : {std::size_t{4}, std::size_t{27}, second_record, second_record + 7})
    EXPECT_EQ(after[i], before[i]) << "SCB8 byte " << i;
  Bytes seg_before = entry_at(archive, 5), seg_after = entry_at(result.archive, 5);
  EXPECT_TRUE(std::equal(seg_before.begin() + 3, seg_before.begin() + 33, seg_after.begin() + 3));
  // Head, gaps and trailing bytes as they were.
  EXPECT_TRUE(
      std::equal(archive.begin() + 24, archive.begin() + HeaderBytes, result.archive.begin() + 24));
  // The old tail is looked for at its old offset, not at the end of the result, so the check stays
  // right even if something is appended behind it.
  EXPECT_TRUE(std::equal(archive.end() - 15, archive.end(),
                         result.archive.begin() + static_cast<long>(archive.size()) - 15));
}

// The pictures of a set share one palette, so the new colour is put into all three files. They
// belong to one entry, which is why rebuilt holds just the 3.
TEST(Repack, ANewPaletteTheWholeSetAgreesOnGoesIn) {
  Bytes archive = sample_archive();
  Folder folder = unpack_in_memory(archive);
  for (const char* file : {"CM010300.BMP", "CM010301.BMP", "CM010302.BMP"}) {
    IndexedPicture picture = picture_in(folder, file);
    // The top five of the 15 colour bits are blue, so 0x7C00 is blue 31 with no green or red.
    picture.palette[15] = 0x7C00;
    folder[file] = bmp_of(picture);
  }
  RepackResult result = repack(folder, PaletteMode::NewPalette);
  ASSERT_EQ(joined(result.problems), "");
  EXPECT_EQ(result.rebuilt, std::vector<std::int32_t>{3});
  Folder extracted = cmp2bmp_pictures(result.archive);
  EXPECT_TRUE(extracted.at("CM010301.BMP") == folder.at("CM010301.BMP"));
  // The colour table follows 54 bytes of BMP headers, 4 bytes an entry in the order blue, green,
  // red, unused. Entry 15 is thus at byte 114, and blue 31 becomes 31 × 8 = 248, read as 0x0000F8.
  EXPECT_EQ(le32_at(extracted.at("CM010302.BMP"), 54 + 4 * 15), 0x0000F8u) << "blue";
}

// A picture of noise: every tile of it distinct.
IndexedPicture noise(IndexedPicture picture, std::uint32_t seed) {
  // The colour count follows the picture's depth, so no pixel points past a palette of 16 or 256.
  std::uint32_t colours = picture.bits == 4 ? 16 : 256, state = seed;
  for (std::uint8_t& pixel : picture.pixels) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same noise on every run. The pixel
    // comes from the upper half because the low bits of such a generator repeat quickly. Seed 1
    // gives state 1103527590, whose upper half is 16838: pixel 198 of 256 colours, or 6 of 16.
    state = state * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>((state >> 16) % colours);
  }
  return picture;
}

// The twenty pictures start out identical, so their tiles can be shared and the entry stays small
// until the test fills them with noise.
Bytes set_of_twenty() {
  return make_archive({pac_of(std::vector<IndexedPicture>(20, make_picture(288, 208, 16, 3)))});
}

Bytes plain_before_a_far_record() {
  HandArchive a;
  a.add(entry_of(make_plain_entry, make_picture(16, 16, 256, 1)));
  // This record ends at sector 65532. A picture that outgrows its place must go behind it, and the
  // 20 sectors of the 200 × 200 picture then make 65552.
  a.record(65530, 2);
  return a.bytes;
}

// The sample with one more record, naming every sector from the archive's first.
Bytes sample_with_a_record_over_the_head() {
  Bytes archive = sample_archive();
  // Raises the record count from 7 to 8, then sets the sector count of the new record 7, the
  // second half of its four bytes at 16 + 4 × 7. Since that record covers the head, moving any
  // entry would change the index and so the bytes record 7 reads. The test's noise on the tiled
  // screen forces such a move.
  put_be16(archive, 8, 8);
  put_be16(archive, 16 + 4 * 7 + 2, static_cast<std::uint32_t>(archive.size() / SectorSize));
  return archive;
}

// Most sizes here lie just past a limit, so that the limit itself is tested. Archives are given as
// functions and built only when their case runs.
TEST(Repack, RefusesWhatTheKindOrTheArchiveCannotHold) {
  struct Case {
    const char* what;
    std::function<Bytes()> archive;
    std::function<void(Folder&)> edit;
    const char* refusal;
  } cases[] = {
      {"ss beyond the pixel buffer", sample_archive,
       [](Folder& f) {
         // 513 × 512 is 262656 pixels, one column more than the 262144 allowed.
         f["CM010000.BMP"] = bmp_of(redrawn(picture_in(f, "CM010000.BMP"), 513, 512));
       },
       "CM010000.BMP: is 513 x 512; a picture has 1 to 65535 pixels a side and at most 262144 "
       "pixels; the archive's picture is 320 x 200"},
      {"lz beyond the pixel buffer", sample_archive,
       [](Folder& f) {
         // 512 × 512 is exactly the 262144 pixels a picture may have, so it passes the general
         // limit and meets the lower one for compressed pictures.
         f["CM010001.BMP"] = bmp_of(redrawn(picture_in(f, "CM010001.BMP"), 512, 512));
       },
       "CM010001.BMP: is 512 × 512, more than the 261626 pixels a compressed picture holds"},
      {"lz that packs to more than its length field holds", sample_archive,
       [](Folder& f) {
         // 250000 pixels are within the 261626 allowed, so only the packed length can refuse this
         // one; noise hardly compresses. The expected text stops before the number, which depends
         // on the packer.
         f["CM010001.BMP"] = bmp_of(noise(redrawn(picture_in(f, "CM010001.BMP"), 500, 500), 5));
       },
       "CM010001.BMP: packs to "},
      {"seg of another size", sample_archive,
       [](Folder& f) {
         f["CM010002.BMP"] = bmp_of(redrawn(picture_in(f, "CM010002.BMP"), 512, 239));
       },
       "CM010002.BMP: is 512 × 239; a tiled screen holds 512 × 240 only"},
      {"pac of another size", sample_archive,
       [](Folder& f) {
         f["CM010301.BMP"] = bmp_of(redrawn(picture_in(f, "CM010301.BMP"), 288, 200));
       },
       "CM010301.BMP: is 288 × 200; a set picture holds 288 × 208 only"},
      {"pac picture of a 17th colour", sample_archive,
       [](Folder& f) {
         IndexedPicture p = picture_in(f, "CM010301.BMP");
         // Four bits cannot hold index 16, the 17th colour counted from 0, so the picture is made
         // 8-bit first.
         p.bits = 8;
         p.pixels[4] = 16;
         f["CM010301.BMP"] = bmp_of(p);
       },
       "CM010301.BMP: uses palette entry 16; a picture set has 16 colours"},
      {"scb8 width not a multiple of 8", sample_archive,
       [](Folder& f) { f["CM010004.BMP"] = bmp_of(redrawn(picture_in(f, "CM010004.BMP"), 12, 4)); },
       "CM010004.BMP: is 12 wide; SCB8 widths are multiples of 8 up to 2040"},
      {"scb8 too high", sample_archive,
       [](Folder& f) {
         f["CM010004.BMP"] = bmp_of(redrawn(picture_in(f, "CM010004.BMP"), 8, 256));
       },
       "CM010004.BMP: is 256 high; SCB8 heights are 1 to 255"},
      {"two records naming one entry, edited differently", odd_archive,
       [](Folder& f) {
         // Different pixels are changed in the two files, so they disagree about the one entry
         // they share. Edited alike, such a pair goes in, as the test of each kind shows.
         f["CM010000.BMP"] = bmp_of(changed_pixel(picture_in(f, "CM010000.BMP"), 1));
         f["CM010003.BMP"] = bmp_of(changed_pixel(picture_in(f, "CM010003.BMP"), 0));
       },
       "CM010003.BMP: index records 0 and 3 name the same sectors, so CM010000.BMP and "
       "CM010003.BMP are one entry: edit them alike"},
      {"an entry over 267 sectors", set_of_twenty,
       [](Folder& f) {
         for (int p = 0; p < 20; ++p) {
           // The picture number is two hex digits: p = 15 gives CM01000F.BMP and p = 16 gives
           // CM010010.BMP.
           std::string file =
               "CM01" + std::string(p < 16 ? "000" : "001") + "0123456789ABCDEF"[p % 16] + ".BMP";
           // A seed of its own for each picture keeps them from sharing tiles. At half a byte a
           // pixel, 288 × 208 takes 29952 bytes, so twenty come to 599040.
           f[file] = bmp_of(noise(picture_in(f, file), static_cast<std::uint32_t>(p + 1)));
         }
       },
       "sectors; the extractor loads at most 267"},
      {"an archive over 65535 sectors", plain_before_a_far_record,
       [](Folder& f) {
         f["CM010000.BMP"] = bmp_of(redrawn(picture_in(f, "CM010000.BMP"), 200, 200));
       },
       "makes the archive 65552 sectors; at most 65535 can be addressed"},
      {"an entry moved while another record reads the head", sample_with_a_record_over_the_head,
       [](Folder& f) { f["CM010002.BMP"] = bmp_of(noise(picture_in(f, "CM010002.BMP"), 1)); },
       "CM010002.BMP: the rebuilt entry must move, which changes the index records, and index "
       "record 7 reads them"},
      {"a picture missing from the folder", sample_archive,
       [](Folder& f) { f.erase("CM010002.BMP"); }, "CM010002.BMP: is missing from the folder"},
      {"a file that is no picture", sample_archive,
       [](Folder& f) {
         // It has the BMP signature but ends long before a header would, so the signature alone
         // must not be enough.
         f["CM010002.BMP"] = Bytes{'B', 'M', 1};
       },
       "CM010002.BMP: not a BMP file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder = unpack_in_memory(c.archive());
    c.edit(folder);
    std::string problems = joined(repack(folder).problems);
    // Looks for the reason within the joined problems, since some expected texts are only the
    // fixed part of a message with varying numbers.
    EXPECT_NE(problems.find(c.refusal), std::string::npos) << problems;
  }
}

// A one-pixel edit would fit in the old sectors, but record 1 reads one of them. Writing there
// could change that record's bytes, so the rebuilt entry goes to the end and the old sectors stay
// as they were.
TEST(Repack, AnEntryOthersReadIntoMovesAndLeavesThemTheirBytes) {
  HandArchive a;
  std::int32_t start = a.add(entry_of(make_plain_entry, make_picture(100, 60, 256, 7)));
  a.record(start + 1, 1);  // reads the middle of the picture's sectors
  Bytes archive = a.bytes;
  Folder folder = unpack_in_memory(archive);
  folder["CM010000.BMP"] = bmp_of(changed_pixel(picture_in(folder, "CM010000.BMP"), 0));
  RepackResult result = repack(folder);
  ASSERT_EQ(joined(result.problems), "");
  EXPECT_GT(result.archive.size(), archive.size()) << "appended, not written over";
  // Each side is read through its own index, so this holds only if record 1 still leads to the
  // same bytes.
  EXPECT_TRUE(entry_at(result.archive, 1) == entry_at(archive, 1));
  EXPECT_TRUE(cmp2bmp_pictures(result.archive) == pictures_only(folder));
}

}  // namespace
