/*
 * These tests build archives in memory, run the extraction over them, and check both the progress
 * text printed and the BMP files left in a scratch folder. The fixture holds one ExtractState for
 * a whole test, so whatever an extraction leaves in it, the current palette above all, is there
 * for the next one. Several tests rest on that: they extract one archive first and then look for
 * its palette or leftover bytes in a second. Damaged archives are made by patching or cutting the
 * bytes of a good one.
 */
#include "archive/extract_archive.h"

#include <gtest/gtest.h>

#include "bmp/write_bmp.h"
#include "cmp-pack/entries.h"
#include "test_support.h"

namespace {

// A refusal by make_plain_entry fails the test without ending it, so the caller goes on with
// whatever entry then holds.
Bytes plain_entry(const IndexedPicture& picture) {
  Bytes entry;
  EXPECT_EQ(make_plain_entry(picture, entry), "");
  return entry;
}

class ExtractArchive : public testing::Test {
 protected:
  // Must stay ahead of test, whose initialiser reads dir.path: members are initialised in the
  // order they are declared.
  ScratchDir dir;
  TestState test{dir.path + "/"};
  ExtractState& state = test.state;

  std::string extract(const std::vector<Bytes>& entries, const std::string& base_name = "CM01") {
    return extract_bytes(state, make_archive(entries), base_name);
  }
  Bytes picture_file(const std::string& name) { return read_file(dir / name); }
};

TEST_F(ExtractArchive, PrintsAProgressCountdownAndTheClosingLine) {
  EXPECT_EQ(extract({Bytes{'A', 'N', 'P'}, {}, Bytes{'?'}}), "  2\r  1\r  0\r\ncompleted!\n");
  EXPECT_EQ(extract({}), "\ncompleted!\n");
  // With 1001 entries the countdown starts at 1000, a digit wider than the three-place padding.
  // The first 13 characters are 5 for "1000\r" and 4 each for "999\r" and "998\r".
  std::vector<Bytes> many(1001);
  std::string printed = extract(many);
  EXPECT_EQ(printed.substr(0, 13), "1000\r999\r998\r");
  EXPECT_EQ(printed.substr(printed.size() - 24), "  2\r  1\r  0\r\ncompleted!\n");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{});
}

TEST_F(ExtractArchive, AFileThatIsNoArchiveYieldsNothing) {
  Bytes archive = make_archive({plain_entry(make_picture(4, 4, 256))});
  archive[2] = 'Q';
  EXPECT_EQ(extract_bytes(state, archive, "CM01"), "");
  EXPECT_EQ(extract_bytes(state, {}, "CM01"), "");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{});
}

TEST_F(ExtractArchive, WritesPlainPicturesNamedByArchiveAndIndex) {
  IndexedPicture picture = make_picture(511, 7, 256);
  std::vector<Bytes> entries(11);
  // Index 10 appears in the file name as the hex digits 000A; the ten empty entries before it
  // write no files.
  entries[10] = plain_entry(picture);
  extract(entries, "CM01");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"CM01000A.BMP"});
  Bytes bmp = picture_file("CM01000A.BMP");
  // Offset 18 is the width field of a BMP header. An odd width such as 511 makes each 8-bit row
  // end in a padding byte, which must not turn up among the pixels.
  EXPECT_EQ(le32_at(bmp, 18), 511u);
  EXPECT_EQ(file_pixels(bmp), picture.pixels);
  EXPECT_EQ(file_palette(bmp), expected_palette(picture));

  // A base name is cut to four characters, and an empty one leaves just the index.
  extract({plain_entry(picture)}, "ABCDEFG");
  extract({plain_entry(picture)}, "");
  EXPECT_TRUE(file_exists(dir / "ABCD0000.BMP"));
  EXPECT_TRUE(file_exists(dir / "0000.BMP"));
}

TEST_F(ExtractArchive, RecognisesKindsByTheirFirstBytes) {
  struct Case {
    Bytes head;
    bool picture;
  } cases[] = {
      {{'S', 'S', 0}, true},       {{'S', 'S', 'X'}, true},     {{'S', 'C', 'B', '7'}, false},
      {{'A', 'N', 'P', 0}, false}, {{0x00, 0x03, 0, 0}, false}, {{'X', 0, 0, 0}, false},
      {{0x00, 0x02, 0, 0}, false},  // compressed, but it expands to no plain picture
  };
  for (const Case& c : cases) {
    ScratchDir out;
    state.program_directory = out.path + "/";
    Bytes entry = c.head;
    entry.resize(2048, 0);
    // The height stays 0, so the pixel count is 0 even for the head "SSX", whose width reads as
    // 0x5801.
    entry[3] = 1;  // a plain record's width 1 x height 0
    extract({entry});
    EXPECT_EQ(file_exists(out / "CM010000.BMP"), c.picture) << int{c.head[0]} << int{c.head[1]};
  }
}

TEST_F(ExtractArchive, AnEmptyRecordWithAStartIsStillEmpty) {
  Bytes archive = make_archive({plain_entry(make_picture(4, 4, 256)), {}});
  // Records start at offset 16 and take 4 bytes each, the start sector first with its high byte
  // leading; 16 + 4 + 1 is the low byte of record 1's start.
  archive[16 + 4 + 1] = 6;  // record 1 starts at the picture's sector but has length 0
  EXPECT_EQ(extract_bytes(state, archive, "CM01"), "  1\r  0\r\ncompleted!\n");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"CM010000.BMP"});
}

TEST_F(ExtractArchive, RecordsBeyondTheHeadAreEmpty) {
  std::vector<Bytes> entries(3068);
  // 3067 is 0xBFB, the last record the head has room for, hence the name CM010BFB.BMP.
  entries[3067] = plain_entry(make_picture(8, 8, 256));
  Bytes archive = make_archive(entries);
  archive[8] = 0x0B, archive[9] = 0xFE;  // 3070 entries: the last two have no record in the head
  std::string printed = extract_bytes(state, archive, "CM01");
  EXPECT_EQ(printed.substr(0, 5), "3069\r");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"CM010BFB.BMP"});
}

TEST_F(ExtractArchive, BytesTheFileDoesNotDeliverReadAsZero) {
  // A full 100 x 100 picture first, then the same archive cut after its head:
  // the cut entry reads as zeros, not as the bytes the first one left behind.
  IndexedPicture picture = make_picture(100, 100, 256);
  Bytes archive = make_archive({plain_entry(picture)});
  extract_bytes(state, archive, "FULL");
  // Of the 100 bytes kept after the head, 6 are the entry's mark, width and height, and 94 are 47
  // palette words of 2 bytes.
  archive.resize(HeaderBytes + 100);
  extract_bytes(state, archive, "CUT");
  EXPECT_EQ(list_folder(dir.path), (std::vector<std::string>{"CUT0000.BMP", "FULL0000.BMP"}));
  // 100 bytes of the entry arrived: its head and 47 palette words, no pixels.
  EXPECT_EQ(file_pixels(picture_file("CUT0000.BMP")), Bytes(100 * 100, 0));
  IndexedPicture delivered = picture;
  delivered.palette.resize(47);
  EXPECT_EQ(file_palette(picture_file("CUT0000.BMP")), expected_palette(delivered));
}

TEST_F(ExtractArchive, PixelsBeyondTheLoadedEntryReadAsZero) {
  IndexedPicture picture = make_picture(64, 64, 256);
  Bytes entry = plain_entry(picture);
  entry.resize(2048);  // a record for 64 x 64 pixels in one sector
  // Fills the load buffer with 0x55 first, so bytes left over from this entry would show up in the
  // next picture's missing pixels.
  Bytes noise(8 * 2048, 0x55);
  extract({noise, entry});
  Bytes pixels = file_pixels(picture_file("CM010001.BMP"));
  ASSERT_EQ(pixels.size(), 64u * 64u);
  EXPECT_TRUE(
      std::equal(pixels.begin(), pixels.begin() + 2048 - PlainRecordHead, picture.pixels.begin()));
  EXPECT_EQ(Bytes(pixels.begin() + 2048 - PlainRecordHead, pixels.end()),
            Bytes(64 * 64 - (2048 - PlainRecordHead), 0));
}

TEST_F(ExtractArchive, APlainPictureLargerThanThePixelBufferChangesNothing) {
  IndexedPicture first = make_picture(16, 16, 256, 1);
  Bytes too_large = plain_entry(make_picture(4, 4, 256, 2));
  // One column more than the 512 x 512 picture that must still be written, so the two entries
  // stand on either side of the limit.
  too_large[2] = 0x02, too_large[3] = 0x01;  // 513 x 512 pixels
  too_large[4] = 0x02, too_large[5] = 0x00;
  Bytes largest = plain_entry(make_picture(512, 512, 256, 3));
  // The probe comes straight after the refused entry: its file must carry the first picture's
  // palette, which shows that too_large did not replace it.
  extract({plain_entry(first), too_large, palette_probe(), largest});
  EXPECT_EQ(list_folder(dir.path),
            (std::vector<std::string>{"CM010000.BMP", "CM010002.BMP", "CM010003.BMP"}));
  EXPECT_EQ(file_palette(picture_file("CM010002.BMP")), expected_palette(first));
}

TEST_F(ExtractArchive, TheCurrentPaletteCarriesOverEntriesAndArchives) {
  IndexedPicture picture = make_picture(8, 8, 256, 9);
  // Nothing resets the state between the two calls, so the probe in the second archive is written
  // with the first archive's palette.
  extract({plain_entry(picture)}, "ONE");
  extract({palette_probe()}, "TWO");
  EXPECT_EQ(file_palette(picture_file("TWO0000.BMP")), expected_palette(picture));
}

TEST_F(ExtractArchive, AnEntryTheStreamCannotSeekToReadsAsZero) {
  // A memory stream cannot seek past its end; the bytes after the head, which
  // no record names, must not be taken for the entry.
  Bytes archive = make_archive({plain_entry(make_picture(4, 4, 256))});
  archive[16] = 0x01, archive[17] = 0x00;  // record 0 starts at sector 256, past the end
  // The stream reads archive's own memory, so archive must stay unchanged in size and alive until
  // fclose.
  std::FILE* stream = fmemopen(archive.data(), archive.size(), "rb");
  state.archive_stream = stream;
  testing::internal::CaptureStdout();
  extract_archive(state, "CM01");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  0\r\ncompleted!\n");
  std::fclose(stream);
  // The fixture's state outlives the closed stream and must not keep pointing at it.
  state.archive_stream = nullptr;
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{});
}

TEST(ReadBlock, ZeroFillsWhatTheFileDoesNotDeliver) {
  std::FILE* file = std::tmpfile();
  std::fputs("CMP", file);
  std::rewind(file);
  // Starting from 0xAA shows that the 13 bytes after "CMP" are really written as zeros and not
  // merely left alone.
  Bytes buffer(16, 0xAA);
  read_block(file, buffer.data(), 16);
  std::fclose(file);
  EXPECT_EQ(buffer, (Bytes{'C', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
