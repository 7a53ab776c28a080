// cmp-pack: its BMP reader, its entry builders' limits, its archive layout and listing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "archive/extract_archive.h"
#include "cmp-pack/archive_writer.h"
#include "cmp-pack/entries.h"
#include "cmp-pack/listing.h"
#include "cmp-pack/lz_compress.h"
#include "test_support.h"

namespace {

// Checks cmp-pack in layers: the BMP reader, the entry builders, the archive writer, the listing,
// and last the built program run through a shell. The library calls tested for refusals return an
// error text, with an empty string for success, so those tests compare against "". Inputs come
// from bmp_file, which builds a BMP byte by byte with put_le, or from make_picture. The listing
// test feeds builder output through make_archive into list_archive, while the command tests work
// in a scratch directory and judge exit status, files and printed text.
void put_le(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP file as other programs write them: 4 or 8 bits, `colours` palette
// entries (0 for the full count), bottom-up unless top_down.
Bytes bmp_file(std::int32_t width, std::int32_t height, int bits, std::uint32_t colours,
               bool top_down, const std::function<int(int, int)>& index) {
  std::uint32_t entries = colours == 0 ? 1u << bits : colours;
  // Rows are padded to whole groups of 4 bytes. At width 13, 4 bits give (52 + 31) / 32 * 4 = 8
  // bytes and 8 bits give (104 + 31) / 32 * 4 = 16.
  std::uint32_t stride = static_cast<std::uint32_t>((width * bits + 31) / 32 * 4);
  std::uint32_t offset = 54 + 4 * entries;
  // The zero fill matters: the compression field at byte 30 is left at 0 for uncompressed, row
  // padding stays 0, and the 4-bit branch below ORs its pixels into bytes that must start out
  // clear.
  Bytes file(offset + stride * static_cast<std::uint32_t>(height), 0);
  file[0] = 'B', file[1] = 'M';
  put_le(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  put_le(file, 10, offset, 4);
  put_le(file, 14, 40, 4);
  put_le(file, 18, static_cast<std::uint32_t>(width), 4);
  // A negative height, stored in two's complement, is how a BMP says its rows run from the top
  // down.
  put_le(file, 22, static_cast<std::uint32_t>(top_down ? -height : height), 4);
  put_le(file, 26, 1, 2);
  put_le(file, 28, static_cast<std::uint32_t>(bits), 2);
  // Written as passed, so 0 stays 0 in the file and the reader has to work out the full count from
  // the bit depth itself.
  put_le(file, 46, colours, 4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // The three formulas differ so that swapped components show. Blue is cut to a byte and repeats
    // every 32 entries: entry 32 gives 263, stored as 7.
    file[54 + 4 * i] = static_cast<std::uint8_t>(i * 8 + 7);           // blue
    file[54 + 4 * i + 1] = static_cast<std::uint8_t>(255 - i);         // green
    file[54 + 4 * i + 2] = static_cast<std::uint8_t>((i * 37) & 255);  // red
  }
  for (int y = 0; y < height; ++y) {
    // In a bottom-up file of height 5, picture row 0 lands in file row 4 and row 4 in file row 0.
    std::size_t row = offset + stride * static_cast<std::uint32_t>(top_down ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      int v = index(x, y);
      // With 4 bits, two pixels share a byte and the even x takes the high half. The value must
      // then be below 16, or it would spill into its neighbour.
      if (bits == 8)
        file[row + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
      else
        file[row + static_cast<std::size_t>(x / 2)] |=
            static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
    }
  }
  return file;
}

TEST(BmpReader, ReadsBothRowOrdersAndDepths) {
  // Values stay below 16 so that the same picture fits both depths, and neighbouring rows differ,
  // so a picture read upside down fails.
  auto shade = [](int x, int y) { return (x * 3 + y * 5) % 16; };
  for (int bits : {4, 8}) {
    for (bool top_down : {false, true}) {
      IndexedPicture picture;
      // Width 13 leaves padding at both depths, 1 byte of 8 and 3 bytes of 16, so a reader that
      // takes rows as contiguous fails from the second row on.
      ASSERT_EQ(read_bmp(view_of(bmp_file(13, 5, bits, 0, top_down, shade)), picture), "");
      EXPECT_EQ(picture.width, 13);
      EXPECT_EQ(picture.height, 5);
      EXPECT_EQ(picture.palette.size(), bits == 4 ? 16u : 256u);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 13; ++x)
          ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * 13 + x)], shade(x, y));
      }
      // Low three bits of each component dropped: blue 2*8+7, green 253, red 74.
      EXPECT_EQ(picture.palette[2], colour15_from_rgb(74, 253, 23));
      // Works out the packing by hand, so the check does not rest on colour15_from_rgb alone: 9 |
      // 31 << 5 | 2 << 10 = 3049, with red in the lowest bits.
      EXPECT_EQ(picture.palette[2], (74 >> 3) | (253 >> 3) << 5 | (23 >> 3) << 10);
    }
  }
  IndexedPicture short_palette;
  ASSERT_EQ(
      read_bmp(view_of(bmp_file(4, 4, 8, 3, false, [](int, int) { return 2; })), short_palette),
      "");
  // A palette shorter than the depth allows keeps its own length and is not filled up to 256. The
  // pixels use index 2, the last one that exists.
  EXPECT_EQ(short_palette.palette.size(), 3u);
}

TEST(BmpReader, RefusesWhatItCannotRead) {
  auto zero = [](int, int) { return 0; };
  // Valid as it stands: 1078 bytes of heads and palette, then 8 rows of 8 bytes without padding.
  // Dropping the last byte therefore loses a real pixel. Each lambda below damages its own copy,
  // so the cases do not affect one another.
  Bytes good = bmp_file(8, 8, 8, 0, false, zero);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"not BM",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       }()},
      {"24-bit",
       [&] {
         Bytes b = good;
         put_le(b, 28, 24, 2);
         return b;
       }()},
      {"RLE",
       [&] {
         Bytes b = good;
         // Byte 30 holds the compression method, and 1 means run-length coding of 8-bit pixels.
         put_le(b, 30, 1, 4);
         return b;
       }()},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"palette past the end",
       [&] {
         Bytes b = good;
         // Leaves the 54 bytes of heads and 6 bytes of palette, one and a half of the 256 entries.
         b.resize(60);
         return b;
       }()},
      {"too many colours",
       [&] {
         Bytes b = good;
         put_le(b, 46, 257, 4);
         return b;
       }()},
      {"negative width",
       [&] {
         Bytes b = good;
         // Read as a signed number this is -8; read as unsigned it is a huge width.
         put_le(b, 18, 0xFFFFFFF8, 4);
         return b;
       }()},
      {"huge",
       [&] {
         Bytes b = good;
         // The width is positive, but width * 8 no longer fits 32 bits, so a careless stride
         // calculation could wrap to a small number and pass the length check.
         put_le(b, 18, 0x7FFFFFFF, 4);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    IndexedPicture picture;
    EXPECT_NE(read_bmp(view_of(c.file), picture), "") << c.what;
  }
}

TEST(EntryBuilders, RefuseWhatTheirKindCannotHold) {
  // The two differ only in the last argument of make_picture. The listing test packs two pictures
  // with equal last arguments without complaint, so what is refused here is the mismatch.
  std::vector<IndexedPicture> odd_palette = {make_picture(288, 208, 16, 1),
                                             make_picture(288, 208, 16, 2)};
  struct Case {
    const char* what;
    std::function<std::string(Bytes&)> make;
  } cases[] = {
      {"ss beyond the pixel buffer",
       [](Bytes& e) { return make_plain_entry(make_picture(513, 512, 256), e); }},
      {"lz beyond the pixel buffer",
       [](Bytes& e) { return make_compressed_entry(make_picture(512, 512, 256), e); }},
      {"seg of the wrong size",
       [](Bytes& e) { return make_seg_entry(make_picture(512, 239, 256), e); }},
      {"pac of the wrong size",
       [](Bytes& e) { return make_pac_entry({make_picture(288, 200, 16)}, e); }},
      {"pac of 17 colours",
       [](Bytes& e) { return make_pac_entry({make_picture(288, 208, 17)}, e); }},
      {"pac of two palettes", [&](Bytes& e) { return make_pac_entry(odd_palette, e); }},
      {"pac of nothing", [](Bytes& e) { return make_pac_entry({}, e); }},
      {"scb8 width not a multiple of 8",
       [](Bytes& e) { return make_scb8_entry(make_picture(12, 4, 256), e); }},
      {"scb8 of no width", [](Bytes& e) { return make_scb8_entry(make_picture(0, 4, 256), e); }},
      {"scb8 too high", [](Bytes& e) { return make_scb8_entry(make_picture(8, 256, 256), e); }},
      {"scb8 too many pixels",
       [](Bytes& e) { return make_scb8_entry(make_picture(2040, 200, 256), e); }},
  };
  for (const Case& c : cases) {
    Bytes entry;
    EXPECT_NE(c.make(entry), "") << c.what;
  }
  // The other side of the limits. A plain entry takes 512 x 512 pixels but not 513 x 512; a
  // compressed one takes 511 x 511 but not 512 x 512. The SCB8 picture has 261120 pixels, at the
  // same width as the refused one of 408000.
  Bytes entry;
  EXPECT_EQ(make_plain_entry(make_picture(512, 512, 256), entry), "");
  EXPECT_EQ(make_compressed_entry(make_picture(511, 511, 256), entry), "");
  EXPECT_EQ(make_scb8_entry(make_picture(2040, 128, 256), entry), "");
}

TEST(ArchiveWriter, LaysEntriesOnWholeSectorsAfterTheHead) {
  // One byte takes a whole sector, nothing takes none, and 2049 bytes take two, which makes the
  // three sectors expected after the head.
  Bytes archive = make_archive({Bytes(1, 7), {}, Bytes(2049, 9)});
  ASSERT_EQ(archive.size(), std::size_t{HeaderBytes + 3 * SectorSize});
  ByteView head = view_of(archive);
  EXPECT_TRUE(starts_with(head, "CMP"));
  // The head is big-endian: the entry count at byte 8, then from byte 16 four bytes for each
  // entry, its start sector and its sector count. The empty entry is recorded as 0, 0 and uses no
  // space, so the third starts at 7, right behind the first.
  EXPECT_EQ(read_be16(head, 8), 3);
  EXPECT_EQ(read_be16(head, 16), 6);
  EXPECT_EQ(read_be16(head, 18), 1);
  EXPECT_EQ(read_be16(head, 20), 0);
  EXPECT_EQ(read_be16(head, 22), 0);
  EXPECT_EQ(read_be16(head, 24), 7);
  EXPECT_EQ(read_be16(head, 26), 2);
  EXPECT_EQ(archive[HeaderBytes + 1], 0) << "padded with zeros";
}

TEST(ArchiveWriter, RefusesWhatTheHeadCannotAddress) {
  Bytes archive;
  EXPECT_NE(build_archive(std::vector<Bytes>(MaxEntries + 1), archive), "");
  EXPECT_EQ(build_archive(std::vector<Bytes>(MaxEntries), archive), "");
  // The entry would start at sector 6 and end at 6 + 65530 = 65536. Start and length each fit a
  // 16-bit field, but their sum does not.
  EXPECT_NE(build_archive({Bytes(std::size_t{65530} * SectorSize, 1)}, archive), "");
}

// The listing tells what the extractor makes of each entry: a picture of a
// size, a set of so many pictures, or none.
TEST(Listing, TellsEachEntrysKindAndSize) {
  Bytes ss, seg, scb8, lz, pac;
  ASSERT_EQ(make_plain_entry(make_picture(320, 200, 256), ss), "");
  ASSERT_EQ(make_seg_entry(make_picture(512, 240, 256), seg), "");
  ASSERT_EQ(make_scb8_entry(make_picture(64, 10, 256), scb8), "");
  ASSERT_EQ(make_compressed_entry(make_picture(40, 30, 256), lz), "");
  ASSERT_EQ(make_pac_entry({make_picture(288, 208, 16, 1), make_picture(288, 208, 16, 1)}, pac),
            "");
  Bytes too_large(PlainLayout::PixelsAt, 0);  // a record head for 512 x 512 pixels, no pixels
  // Bytes 2 and 4 are the high halves of big-endian words, so each size reads as 2 * 256 = 512.
  // The record is compressed directly because make_compressed_entry refuses this size.
  too_large[0] = 'S', too_large[1] = 'S', too_large[2] = 2, too_large[4] = 2;
  Bytes no_record = {'N', 'O'};
  Bytes archive =
      make_archive({ss,
                    {},
                    seg,
                    scb8,
                    Bytes{'A', 'N', 'P'},
                    Bytes{'Z'},
                    lz,
                    make_compressed_bytes(lz_compress(too_large.data(), too_large.size())),
                    make_compressed_bytes(lz_compress(no_record.data(), no_record.size())),
                    pac,
                    Bytes{'P', 'A', 'C', 0},
                    Bytes{'S', 'C', 'B', '7'}});
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(list_archive(view_of(archive), out));
  // A stream opened for both writing and reading must be repositioned before the direction
  // changes.
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  // Each start is the previous start plus its sectors, 6 + 32 = 38 and 38 + 63 = 101, with the
  // empty entry passed over. A known tag alone does not make a picture: the bare PAC head is
  // listed as pac, but without a set.
  EXPECT_EQ(text,
            "index  start  sectors  kind\n"
            "    0      6       32  ss    320x200\n"
            "    1      0        0  empty\n"
            "    2     38       63  seg   512x240\n"
            "    3    101        1  scb8  64x10\n"
            "    4    102        1  anp   (skipped)\n"
            "    5    103        1  other (skipped)\n"
            "    6    104        1  lz    40x30\n"
            "    7    105        1  lz    512x512 (too large: no picture)\n"
            "    8    106        1  lz    (no picture)\n"
            "    9    107       17  pac   2 x 288x208\n"
            "   10    124        1  pac   (no set: no pictures)\n"
            "   11    125        1  scb   (skipped)\n");
  EXPECT_FALSE(list_archive(view_of(Bytes{'B', 'M'}), out));
}

int exit_status(const std::string& command) {
  // std::system returns a wait status, not the exit code. A command that did not exit normally
  // becomes -1, which no exit code can equal.
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command itself: a refused item leaves no output file and exits with 2.
TEST(CmpPackCommand, RefusalsExitWithTwoAndWriteNothing) {
  ScratchDir dir;
  write_file(dir / "wide.bmp", bmp_file(12, 4, 8, 0, false, [](int, int) { return 1; }));
  write_file(dir / "ok.bmp", bmp_file(16, 4, 8, 0, false, [](int, int) { return 1; }));
  // 300 pictures of a set take 300 tile maps: more than the 267 sectors loaded.
  write_file(dir / "frame.bmp",
             bmp_file(288, 208, 4, 16, false, [](int x, int) { return x % 16; }));
  std::string many_frames = "pac:frame.bmp";
  for (int i = 1; i < 300; ++i) many_frames += ",frame.bmp";
  std::string items[] = {"scb8:wide.bmp", "ss:missing.bmp",  "bogus:ok.bmp", "nothing",
                         "seg:ok.bmp",    "raw:missing.bin", many_frames};
  // Each bad item follows a good ss:ok.bmp, so the test also shows that entries already built do
  // not reach the disk when a later one fails.
  for (const std::string& item : items) {
    // The cd lets items use bare file names, so CMP_PACK_EXE must be a path that still holds from
    // inside the scratch directory.
    std::string command =
        "cd '" + dir.path + "' && '" CMP_PACK_EXE "' out.CMP ss:ok.bmp " + item + " 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << item;
    EXPECT_FALSE(file_exists(dir / "out.CMP")) << item;
  }
  // The same ok.bmp is accepted by three kinds, so the refusals of bogus: and seg: above do not
  // come from a broken picture.
  std::string command =
      "cd '" + dir.path + "' && '" CMP_PACK_EXE "' out.CMP ss:ok.bmp lz:ok.bmp scb8:ok.bmp empty";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(file_exists(dir / "out.CMP"));
}

// The sample archive holds an entry of every kind, and the list command shows
// them; wrong use prints the usage, and an unreadable or foreign archive is
// refused, all with status 2.
TEST(CmpPackCommand, WritesTheSampleAndListsArchives) {
  ScratchDir dir;
  std::string in_dir = "cd '" + dir.path + "' && '" CMP_PACK_EXE "' ";
  ASSERT_EQ(exit_status(in_dir + "--sample sample.CMP"), 0);
  ASSERT_EQ(exit_status(in_dir + "list sample.CMP >listing"), 0);
  Bytes listing = read_file(dir / "listing");
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            "index  start  sectors  kind\n"
            "    0      6       32  ss    320x200\n"
            "    1     38        4  lz    320x200\n"
            "    2     42        3  seg   512x240\n"
            "    3     45        5  pac   3 x 288x208\n"
            "    4     50       17  scb8  256x128\n"
            "    5     67        1  anp   (skipped)\n"
            "    6      0        0  empty\n");
  write_file(dir / "ok.bmp", bmp_file(16, 4, 8, 0, false, [](int, int) { return 1; }));
  // Asking for --help counts as wrong use here and also ends with 2. The last two arguments are
  // well-formed commands that fail on the file: one is missing, the other is a BMP.
  for (const char* wrong :
       {"", "--help", "list", "list a b", "--sample", "list missing.CMP", "list ok.bmp"}) {
    EXPECT_EQ(exit_status(in_dir + wrong + " 2>/dev/null"), 2) << wrong;
  }
}

}  // namespace
