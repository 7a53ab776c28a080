/*
 * Runs extract_archive over small archives and checks the printed countdown, the BMP files and the
 * palette that carries over. Most tests go through the fixture's extract or extract_bytes, which
 * return the printed text, and then look at the files in the scratch folder. Others set the
 * archive source in the state themselves: a view of memory, a memory stream, or a stdio stream
 * whose callbacks fail at a chosen byte. The state outlives a run, so a test that extracts more
 * than once must allow for the palette and files left by the run before.
 */
#include "decoders/extract_archive.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "encoders/entries.h"
#include "image/write_bmp.h"
#include "test_support.h"

namespace {

Bytes plain_entry(const IndexedPicture& picture) {
  Bytes entry;
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand in
  // a function that returns Bytes.
  EXPECT_EQ(make_plain_entry(picture, entry).why(), "");
  return entry;
}

class ExtractArchive : public testing::Test {
 protected:
  // Must come before test, whose constructor argument is built from dir.path; the slash is added
  // because file names are appended directly.
  ScratchDir dir;
  TestState test{dir.path + "/"};
  ExtractState& state = test.state;

  std::string extract(const std::vector<Bytes>& entries, const std::string& base_name = "CM01") {
    return extract_bytes(state, make_archive(entries), base_name);
  }
  Bytes picture_file(const std::string& name) { return read_file(dir / name); }
};

TEST_F(ExtractArchive, PrintsAProgressCountdownAndTheClosingLine) {
  // The number is how many entries are still to come, padded to three places, and it counts empty
  // and skipped entries too. Three entries print 2, 1, 0; none print just the closing line.
  EXPECT_EQ(extract({Bytes{'A', 'N', 'P'}, {}, Bytes{'?'}}), "  2\r  1\r  0\r\ncompleted!\n");
  EXPECT_EQ(extract({}), "\ncompleted!\n");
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
  // An odd width, because BMP rows are padded to a multiple of 4 bytes: 511 pixels take 512 in the
  // file, and the extra byte must not reach the compared pixels.
  IndexedPicture picture = make_picture(511, 7, 256);
  std::vector<Bytes> entries(11);
  entries[10] = plain_entry(picture);
  extract(entries, "CM01");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"CM01000A.BMP"});
  Bytes bmp = picture_file("CM01000A.BMP");
  EXPECT_EQ(le32_at(bmp, 18), 511u);
  EXPECT_EQ(file_pixels(bmp), picture.pixels);
  EXPECT_EQ(file_palette(bmp), expected_palette(picture));

  extract({plain_entry(picture)}, "");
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
    // Every case would write the same file name, so each gets an empty folder; otherwise a picture
    // from an earlier case would count for a later one.
    ScratchDir out;
    state.program_directory = out.path + "/";
    Bytes entry = c.head;
    entry.resize(2048, 0);
    entry[3] = 1;  // a plain record's width 1 x height 0
    extract({entry});
    EXPECT_EQ(file_exists(out / "CM010000.BMP"), c.picture) << int{c.head[0]} << int{c.head[1]};
  }
}

TEST_F(ExtractArchive, AnEmptyRecordWithAStartIsStillEmpty) {
  Bytes archive = make_archive({plain_entry(make_picture(4, 4, 256)), {}});
  // Records are 4 bytes from offset 16 on, so record 1 is at 20 and the low byte of its start
  // sector at 21.
  archive[16 + 4 + 1] = 6;  // record 1 starts at the picture's sector but has length 0
  EXPECT_EQ(extract_bytes(state, archive, "CM01"), "  1\r  0\r\ncompleted!\n");
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"CM010000.BMP"});
}

TEST_F(ExtractArchive, RecordsBeyondTheHeadAreEmpty) {
  std::vector<Bytes> entries(3068);
  entries[3067] = plain_entry(make_picture(8, 8, 256));
  Bytes archive = make_archive(entries);
  // The head has room for (12288 - 16) / 4 = 3068 records, so indexes 3068 and 3069 are counted
  // down but yield nothing. The last real one, 3067, is BFB in hex.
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
  archive.resize(HeaderBytes + 100);
  extract_bytes(state, archive, "CUT");
  EXPECT_EQ(list_folder(dir.path), (std::vector<std::string>{"CUT0000.BMP", "FULL0000.BMP"}));
  // 100 bytes of the entry arrived: its head and 47 palette words, no pixels.
  EXPECT_EQ(file_pixels(picture_file("CUT0000.BMP")), Bytes(100 * 100, 0));
  // The 100 bytes are a 6-byte record head and 47 words of 2 bytes. The later colours must come
  // from zeros, not from the palette of the FULL run.
  IndexedPicture delivered = picture;
  delivered.palette.resize(47);
  EXPECT_EQ(file_palette(picture_file("CUT0000.BMP")), expected_palette(delivered));
}

// An archive held in memory yields what its file would: the same lines and
// pictures, zeros where a cut file delivers nothing.
TEST_F(ExtractArchive, AnArchiveInMemoryReadsAsItsFileWould) {
  Bytes whole = make_archive(
      {plain_entry(make_picture(20, 10, 256, 1)), plain_entry(make_picture(30, 5, 256, 2))});
  // Holds the entry count and record 0 but not record 1, and none of the data that record 0 points
  // to.
  Bytes cut_head(whole.begin(), whole.begin() + 20);
  // The first entry is 6 + 512 + 200 = 718 bytes, so its last 18 pixels are missing, as is the
  // whole second entry.
  Bytes cut_entry(whole.begin(), whole.begin() + HeaderBytes + 700);
  for (const Bytes& archive : {whole, cut_head, cut_entry}) {
    std::string from_file = extract_bytes(state, archive, "FILE");
    state.archive_bytes = view_of(archive);
    testing::internal::CaptureStdout();
    extract_archive(state, "MEMO");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), from_file);
    // Cleared so that extract_bytes in the next pass reads its file again and not this view.
    state.archive_bytes = {};
    for (const char* code : {"0000", "0001"}) {
      std::string file = std::string("FILE") + code + ".BMP",
                  memory = std::string("MEMO") + code + ".BMP";
      ASSERT_EQ(file_exists(dir / file), file_exists(dir / memory))
          << archive.size() << " " << code;
      if (file_exists(dir / file)) {
        EXPECT_EQ(picture_file(file), picture_file(memory)) << code;
      }
    }
    // Files left here would satisfy the existence checks of the next, shorter archive.
    for (const std::string& name : list_folder(dir.path)) std::remove((dir / name).c_str());
  }
}

TEST_F(ExtractArchive, PixelsBeyondTheLoadedEntryReadAsZero) {
  IndexedPicture picture = make_picture(64, 64, 256);
  Bytes entry = plain_entry(picture);
  entry.resize(2048);  // a record for 64 x 64 pixels in one sector
  // Eight sectors of 0x55 are loaded first, so a decoder that read past the one sector of the
  // second entry would show 0x55 where zeros belong.
  Bytes noise(8 * 2048, 0x55);
  extract({noise, entry});
  Bytes pixels = file_pixels(picture_file("CM010001.BMP"));
  ASSERT_EQ(pixels.size(), 64u * 64u);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 2048 - PlainLayout::PixelsAt,
                         picture.pixels.begin()));
  EXPECT_EQ(Bytes(pixels.begin() + 2048 - PlainLayout::PixelsAt, pixels.end()),
            Bytes(64 * 64 - (2048 - PlainLayout::PixelsAt), 0));
}

TEST_F(ExtractArchive, APlainPictureLargerThanThePixelBufferChangesNothing) {
  IndexedPicture first = make_picture(16, 16, 256, 1);
  Bytes too_large = plain_entry(make_picture(4, 4, 256, 2));
  // 513 x 512 is one column more than the 512 x 512 picture that is still written as entry 3. The
  // palette probe after it must show the first picture's colours, which proves that the refused
  // entry's palette was not taken either.
  too_large[2] = 0x02, too_large[3] = 0x01;  // 513 x 512 pixels
  too_large[4] = 0x02, too_large[5] = 0x00;
  Bytes largest = plain_entry(make_picture(512, 512, 256, 3));
  extract({plain_entry(first), too_large, palette_probe(), largest});
  EXPECT_EQ(list_folder(dir.path),
            (std::vector<std::string>{"CM010000.BMP", "CM010002.BMP", "CM010003.BMP"}));
  EXPECT_EQ(file_palette(picture_file("CM010002.BMP")), expected_palette(first));
}

TEST_F(ExtractArchive, TheCurrentPaletteCarriesOverEntriesAndArchives) {
  IndexedPicture picture = make_picture(8, 8, 256, 9);
  extract({plain_entry(picture)}, "ONE");
  extract({palette_probe()}, "TWO");
  EXPECT_EQ(file_palette(picture_file("TWO0000.BMP")), expected_palette(picture));
}

TEST_F(ExtractArchive, AnEntryTheStreamCannotSeekToReadsAsZero) {
  // A memory stream cannot seek past its end; the bytes after the head, which
  // no record names, must not be taken for the entry.
  Bytes archive = make_archive({plain_entry(make_picture(4, 4, 256))});
  archive[16] = 0x01, archive[17] = 0x00;  // record 0 starts at sector 256, past the end
  std::FILE* stream = fmemopen(archive.data(), archive.size(), "rb");
  state.archive_stream = stream;
  testing::internal::CaptureStdout();
  extract_archive(state, "CM01");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  0\r\ncompleted!\n");
  std::fclose(stream);
  state.archive_stream = nullptr;
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{});
}

// A stream that delivers the archive's bytes up to fail_at, then fails with EIO.
struct FailingArchive {
  Bytes bytes;
  std::int64_t fail_at;
  std::int64_t position = 0;
};

// Read callback for fopencookie: returns the bytes delivered, or -1 with errno set. A request that
// crosses fail_at is cut short, and the error comes with the next call. fail_at must not exceed
// the size of bytes, since nothing else bounds the copy.
ssize_t read_failing(void* cookie, char* out, std::size_t size) {
  auto* archive = static_cast<FailingArchive*>(cookie);
  if (archive->position >= archive->fail_at) {
    errno = EIO;
    return -1;
  }
  std::int64_t count =
      std::min<std::int64_t>(static_cast<std::int64_t>(size), archive->fail_at - archive->position);
  std::copy_n(archive->bytes.begin() + archive->position, count, out);
  archive->position += count;
  return count;
}

// Seeks from the start are the one kind supported, so the offset passed in is already the new
// position that the callback has to leave in it. Seeking to or past fail_at succeeds; the read
// after it fails.
int seek_failing(void* cookie, off64_t* offset, int whence) {
  auto* archive = static_cast<FailingArchive*>(cookie);
  if (whence != SEEK_SET) return -1;
  archive->position = *offset;
  return 0;
}

struct Failure {
  std::string message, reason;
};
// Kept outside the test because record_failure is handed the state but nothing of the test. It has
// to be cleared before each case.
std::vector<Failure> failures;

void record_failure(ExtractState&, const char* format, const std::string& path,
                    const std::string& reason) {
  char message[256];
  std::snprintf(message, sizeof message, format, path.c_str());
  failures.push_back({message, reason});
}

TEST_F(ExtractArchive, AReadErrorIsAFailureOfTheRun) {
  Bytes archive =
      make_archive({plain_entry(make_picture(4, 4, 256)), plain_entry(make_picture(4, 4, 256))});
  // An error in the head prints nothing at all. At 12288 + 2048 the first entry is complete and
  // its picture stays, the countdown has already shown 0 for the second, and the closing line is
  // missing.
  struct Case {
    std::int64_t fail_at;
    std::string printed;
    std::vector<std::string> pictures;
  } cases[] = {
      {0, "", {}},                                                 // in the head
      {HeaderBytes + SectorSize, "  1\r  0\r", {"CM010000.BMP"}},  // in the second entry
  };
  // A copy of the usual hooks, so pictures are still written as BMP files and just the reaction to
  // a failure changes.
  RunHooks hooks = BmpFileHooks;
  hooks.failure = record_failure;
  state.hooks = &hooks;
  state.archive_path = "data/CM01.CMP";
  for (const Case& c : cases) {
    failures.clear();
    for (const std::string& name : list_folder(dir.path)) std::remove((dir / name).c_str());
    FailingArchive failing{archive, c.fail_at};
    state.archive_stream =
        fopencookie(&failing, "rb", {read_failing, nullptr, seek_failing, nullptr});
    testing::internal::CaptureStdout();
    extract_archive(state, "CM01");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.fail_at;
    std::fclose(state.archive_stream);
    ASSERT_EQ(failures.size(), 1u) << c.fail_at;
    EXPECT_EQ(failures[0].message, "file read error![data/CM01.CMP]\n");
    EXPECT_EQ(failures[0].reason, "Input/output error");
    EXPECT_EQ(list_folder(dir.path), c.pictures) << c.fail_at;
  }
  state.archive_stream = nullptr;
}

TEST(ExtractArchiveDeathTest, AReadErrorEndsCmp2bmpsRun) {
  TestState test;
  FailingArchive failing{make_archive({}), 0};
  test.state.archive_stream =
      fopencookie(&failing, "rb", {read_failing, nullptr, seek_failing, nullptr});
  test.state.archive_path = "CM01.CMP";
  // The run ends the process, so gtest performs it in a child and compares that child's exit code
  // and error output.
  EXPECT_EXIT(extract_archive(test.state, "CM01"), testing::ExitedWithCode(1),
              "cmp2bmp: CM01.CMP: Input/output error");
}

TEST(ReadBlock, ZeroFillsWhatTheFileDoesNotDeliver) {
  std::FILE* file = std::tmpfile();
  std::fputs("CMP", file);
  std::rewind(file);
  Bytes buffer(16, 0xAA);
  read_block(file, buffer.data(), 16);
  std::fclose(file);
  EXPECT_EQ(buffer, (Bytes{'C', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
