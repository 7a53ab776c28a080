// Damaged and unusual entries through the walker: what each yields, and that
// the current picture carries over only as it should.
#include <gtest/gtest.h>

#include <functional>

#include "encoders/entries.h"
#include "encoders/lz_compress.h"
#include "format/big_endian.h"
#include "image/write_bmp.h"
#include "test_support.h"

namespace {

Bytes plain(const IndexedPicture& picture) {
  Bytes entry;
  EXPECT_EQ(make_plain_entry(picture, entry).why(), "");
  return entry;
}

Bytes compressed(const Bytes& record) {
  return make_compressed_bytes(lz_compress(record.data(), record.size()));
}

// Takes the bytes by value and returns them, so calls can be nested to set several offsets in one
// expression.
Bytes set24(Bytes bytes, std::size_t at, std::uint32_t value) {
  put_be24(bytes, at, value);
  return bytes;
}

Bytes scb8(const IndexedPicture& picture) {
  Bytes entry;
  EXPECT_EQ(make_scb8_entry(picture, entry).why(), "");
  return entry;
}

// The usual first entry: its palette and pixels are what a damaged entry after it would show if
// old state came through.
const IndexedPicture First = make_picture(16, 16, 256, 11);

// An archive to build, the pictures it must leave and an optional look into them. The names may
// stand in any order; a null check means that they say enough.
struct Scenario {
  const char* what;
  std::vector<Bytes> entries;
  std::vector<std::string> files;
  // Checks the files, read by name.
  std::function<void(const std::function<Bytes(const std::string&)>&)> check;
};

std::vector<Scenario> scenarios() {
  std::vector<Scenario> all;
  {
    // A compressed record that ends after its palette's tenth word.
    Bytes record = plain(make_picture(4, 4, 256, 5));
    // 6 header bytes and 10 palette words of 2 bytes; the other 246 words and the 16 pixels are
    // cut off.
    record.resize(6 + 20);
    // Captured by value below, since the checks run after this function has returned.
    IndexedPicture ten = make_picture(4, 4, 256, 5);
    ten.palette.resize(10);
    all.push_back({"a short compressed record: the rest is zeros, not leftovers",
                   {plain(First), compressed(record)},
                   {"CM010000.BMP", "CM010001.BMP"},
                   [ten](auto file) {
                     EXPECT_EQ(file_palette(file("CM010001.BMP")), expected_palette(ten));
                     EXPECT_EQ(file_pixels(file("CM010001.BMP")), Bytes(16, 0));
                   }});
  }
  {
    IndexedPicture starts_ss = First;
    // The second entry expands to nothing; the third, with flag byte 0x80, to a single 'S'. The
    // earlier pixels begin with SS so that looking for that mark in leftover bytes would find it.
    starts_ss.pixels[0] = 'S', starts_ss.pixels[1] = 'S';
    all.push_back({"an empty expansion is no picture, whatever the buffer held",
                   {plain(starts_ss), Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 1, 0x80, 'S'}},
                   {"CM010000.BMP"},
                   nullptr});
  }
  {
    Bytes record = plain(make_picture(4, 4, 256, 6));
    // The size now asks for 518 + 262,144 = 262,662 bytes, although the record holds 16 pixels.
    // The probe at entry 2 must still come out in First's palette, so the record has to be refused
    // before its own palette is taken.
    record[2] = 0x02, record[3] = 0x00, record[4] = 0x02, record[5] = 0x00;  // 512 x 512
    all.push_back({"a compressed record too large for the pixel buffer changes nothing",
                   {plain(First), compressed(record), palette_probe()},
                   {"CM010000.BMP", "CM010002.BMP"},
                   [](auto file) {
                     EXPECT_EQ(file_palette(file("CM010002.BMP")), expected_palette(First));
                   }});
  }
  {
    Bytes record = plain(make_picture(511, 511, 256, 7));  // 518 + 261,121 bytes: fits
    all.push_back({"the largest compressed record that fits",
                   {compressed(record)},
                   {"CM010000.BMP"},
                   nullptr});
  }
  // The length field says 0x2FFFF, yet the loaded payload ends after flag byte 0xFC and six
  // literals: SS and a size of 4 x 4. Palette and pixels have to come out as zeros, although the
  // entry before was a larger picture.
  all.push_back(
      {"a payload length past the loaded entry: zeros, not what the buffer held",
       {plain(make_picture(100, 100, 256, 9)), Bytes{0, 2, 0xFF, 0xFF, 0xFC, 'S', 'S', 0, 4, 0, 4}},
       {"CM010000.BMP", "CM010001.BMP"},
       [](auto file) {
         Bytes bmp = file("CM010001.BMP");
         EXPECT_EQ(file_pixels(bmp), Bytes(16, 0));
         EXPECT_EQ(file_palette(bmp), std::vector<std::uint32_t>(256, 0));
       }});
  {
    Bytes seg = {'S', 'E', 'G'};
    seg.resize(80, 0);
    // Three 24-bit offsets, at 33, 49 and 65, point far past the 80 bytes.
    seg = set24(set24(set24(seg, 33, 0xFFFFFF), 49, 0xFFFFFF), 65, 0xFFFFFF);
    all.push_back({"SEG offsets past the entry give a screen of zeros",
                   {plain(First), seg},
                   {"CM010000.BMP", "CM010001.BMP"},
                   [](auto file) {
                     Bytes bmp = file("CM010001.BMP");
                     EXPECT_EQ(file_pixels(bmp), Bytes(512 * 240, 0));
                     EXPECT_EQ(file_palette(bmp), std::vector<std::uint32_t>(256, 0));
                   }});
  }
  {
    Bytes pac = set24(Bytes{'P', 'A', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 17,
                      0xFFFFFF);
    all.push_back({"a PAC set block past the entry is no set", {pac}, {}, nullptr});
  }
  {
    std::vector<IndexedPicture> set(2, make_picture(288, 208, 16, 3));
    Bytes pac;
    EXPECT_EQ(make_pac_entry(set, pac).why(), "");
    all.push_back({"a PAC set replaces palette entries 0 to 15 only",
                   {plain(First), pac, palette_probe()},
                   {"CM010000.BMP", "CM010100.BMP", "CM010101.BMP", "CM010002.BMP"},
                   [set](auto file) {
                     // The set's 16 colours lie over First's palette, and entries 16 to 255 show
                     // through in the probe. The set's own files carry 16 colours alone.
                     std::vector<std::uint32_t> expected = expected_palette(First);
                     for (std::size_t i = 0; i < 16; ++i)
                       expected[i] = bgr0_from_colour15(set[0].palette[i]);
                     EXPECT_EQ(file_palette(file("CM010002.BMP")), expected);
                     EXPECT_EQ(file_palette(file("CM010100.BMP")),
                               std::vector<std::uint32_t>(expected.begin(), expected.begin() + 16));
                   }});
  }
  {
    // In the scenario above, a set's files take two digits for the entry and two for the picture.
    // For entry 0 that would give CM010000 to CM010002, the names of single entries 0 to 2, so
    // here each part takes four digits.
    std::vector<IndexedPicture> set(3, make_picture(288, 208, 16, 3));
    Bytes pac;
    EXPECT_EQ(make_pac_entry(set, pac).why(), "");
    all.push_back({"a set at entry 0 beside single pictures: no name is taken twice",
                   {pac, plain(First), plain(First), plain(First)},
                   {"CM0100000000.BMP", "CM0100000001.BMP", "CM0100000002.BMP", "CM010001.BMP",
                    "CM010002.BMP", "CM010003.BMP"},
                   nullptr});
  }
  {
    IndexedPicture sixteen = make_picture(24, 4, 16, 4);
    all.push_back({"an SCB8 picture of 16 colours keeps the earlier entries 16 to 255",
                   {plain(First), scb8(sixteen)},
                   {"CM010000.BMP", "CM010001.BMP"},
                   [sixteen](auto file) {
                     std::vector<std::uint32_t> expected = expected_palette(First);
                     for (std::size_t i = 0; i < 16; ++i)
                       expected[i] = bgr0_from_colour15(sixteen.palette[i]);
                     EXPECT_EQ(file_palette(file("CM010001.BMP")), expected);
                     EXPECT_EQ(file_pixels(file("CM010001.BMP")), sixteen.pixels);
                   }});
  }
  {
    Bytes too_large = scb8(make_picture(8, 1, 256, 8));
    // The bytes at 552 and 553 turn the 8 x 1 picture into one of 520,200 pixels. Its palette is
    // expected to take effect all the same, as the probe shows.
    too_large[32 + 512 + 4 + 4] = 255, too_large[32 + 512 + 4 + 5] = 255;  // 2040 x 255
    IndexedPicture taken = make_picture(8, 1, 256, 8);
    all.push_back({"an SCB8 picture too large: no file, its palette still taken",
                   {plain(First), too_large, palette_probe()},
                   {"CM010000.BMP", "CM010002.BMP"},
                   [taken](auto file) {
                     EXPECT_EQ(file_palette(file("CM010002.BMP")), expected_palette(taken));
                   }});
  }
  {
    Bytes probe = palette_probe();
    // 65,535 words would be 131,070 bytes. The entry is given up whole, so the probe's own picture
    // is missing from the list.
    probe[28] = 0xFF, probe[29] = 0xFF;  // 65,535 palette words, all past the entry
    all.push_back(
        {"an SCB8 palette count past the entry", {plain(First), probe}, {"CM010000.BMP"}, nullptr});
  }
  return all;
}

TEST(MalformedEntries, EachYieldsWhatItHolds) {
  for (const Scenario& scenario : scenarios()) {
    ScratchDir dir;
    TestState test(dir.path + "/");
    extract_bytes(test.state, make_archive(scenario.entries), "CM01");
    std::vector<std::string> expected = scenario.files;
    // The lists above follow the entries, not the alphabet: CM010002 sorts before CM010100.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_folder(dir.path), expected) << scenario.what;
    if (scenario.check) {
      SCOPED_TRACE(scenario.what);
      scenario.check([&](const std::string& name) { return read_file(dir / name); });
    }
  }
}

TEST(MalformedEntries, EachCompressedEntryStartsWithAFreshWindow) {
  ScratchDir dir;
  TestState test(dir.path + "/");
  IndexedPicture picture = make_picture(40, 30, 256, 12);
  Bytes record = plain(picture);
  // Both entries hold the same bytes. A window kept from the first could change the second, so the
  // files are compared with each other and then with the source picture.
  extract_bytes(test.state, make_archive({compressed(record), compressed(record)}), "CM01");
  EXPECT_EQ(read_file(dir / "CM010000.BMP"), read_file(dir / "CM010001.BMP"));
  EXPECT_EQ(file_pixels(read_file(dir / "CM010001.BMP")), picture.pixels);
}

}  // namespace
