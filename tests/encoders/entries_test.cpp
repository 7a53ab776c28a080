// The entry builders' limits and the archive writer's layout.
#include "encoders/entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "encoders/archive_writer.h"
#include "test_support.h"

namespace {

// Pixels no repeat can pack: the payload grows by a flag byte every eight.
IndexedPicture noise_picture(std::int32_t width, std::int32_t height) {
  // The picture comes from make_picture for its size and its 256-colour palette; its pixels are
  // all replaced below.
  IndexedPicture picture = make_picture(width, height, 256);
  // A fixed seed gives the same pixels on every run, so the refusal that rests on them cannot come
  // and go.
  std::mt19937 random(7);
  // The cast keeps the low 8 bits of each random number, so a pixel may be any of the 256 colours.
  for (std::uint8_t& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(random());
  return picture;
}

TEST(EntryBuilders, RefuseWhatTheirKindCannotHold) {
  // Same size and colour count, so the palettes are what is left for the builder to refuse.
  std::vector<IndexedPicture> odd_palette = {make_picture(288, 208, 16, 1),
                                             make_picture(288, 208, 16, 2)};
  struct Case {
    const char* what;
    std::function<std::string(Bytes&)> make;
  } cases[] = {
      {"ss beyond the pixel buffer",
       [](Bytes& e) { return make_plain_entry(make_picture(513, 512, 256), e).why(); }},
      {"lz beyond the pixel buffer",
       [](Bytes& e) { return make_compressed_entry(make_picture(512, 512, 256), e).why(); }},
      // Its length would need a top byte over 2, which no longer reads as compressed.
      {"lz packing past the payload length's limit",
       [](Bytes& e) { return make_compressed_entry(noise_picture(511, 511), e).why(); }},
      {"seg of the wrong size",
       [](Bytes& e) { return make_seg_entry(make_picture(512, 239, 256), e).why(); }},
      {"pac of the wrong size",
       [](Bytes& e) { return make_pac_entry({make_picture(288, 200, 16)}, e).why(); }},
      {"pac of 17 colours",
       [](Bytes& e) { return make_pac_entry({make_picture(288, 208, 17)}, e).why(); }},
      {"pac of two palettes", [&](Bytes& e) { return make_pac_entry(odd_palette, e).why(); }},
      {"pac of nothing", [](Bytes& e) { return make_pac_entry({}, e).why(); }},
      {"scb8 width not a multiple of 8",
       [](Bytes& e) { return make_scb8_entry(make_picture(12, 4, 256), e).why(); }},
      {"scb8 of no width",
       [](Bytes& e) { return make_scb8_entry(make_picture(0, 4, 256), e).why(); }},
      {"scb8 too high",
       [](Bytes& e) { return make_scb8_entry(make_picture(8, 256, 256), e).why(); }},
      {"scb8 too many pixels",
       [](Bytes& e) { return make_scb8_entry(make_picture(2040, 200, 256), e).why(); }},
  };
  // An accepted picture gives an empty reason, so any text at all counts as a refusal; the wording
  // is not checked here.
  for (const Case& c : cases) {
    Bytes entry;
    EXPECT_NE(c.make(entry), "") << c.what;
  }
  // The other side of the limits: 512 × 512 is 262144 pixels, which a plain entry takes and a
  // compressed one does not. The 511 × 511 picture has the size of the refused noise, so that
  // refusal depends on how the pixels pack.
  Bytes entry;
  EXPECT_EQ(make_plain_entry(make_picture(512, 512, 256), entry).why(), "");
  EXPECT_EQ(make_compressed_entry(make_picture(511, 511, 256), entry).why(), "");
  EXPECT_EQ(make_scb8_entry(make_picture(2040, 128, 256), entry).why(), "");
}

TEST(ArchiveWriter, LaysEntriesOnWholeSectorsAfterTheHead) {
  Bytes archive = make_archive({Bytes(1, 7), {}, Bytes(2049, 9)});
  // The lengths 1, 0 and 2049 take 1, 0 and 2 sectors, three in all.
  ASSERT_EQ(archive.size(), std::size_t{HeaderBytes + 3 * SectorSize});
  ByteView head = view_of(archive);
  EXPECT_TRUE(starts_with(head, "CMP"));
  EXPECT_EQ(read_be16(head, 8), 3);
  EXPECT_EQ(read_be16(head, 16), 6);
  EXPECT_EQ(read_be16(head, 18), 1);
  // An empty entry gets start 0, not the next free sector, and takes no room: the third entry
  // starts at 6 + 1 = 7.
  EXPECT_EQ(read_be16(head, 20), 0);
  EXPECT_EQ(read_be16(head, 22), 0);
  EXPECT_EQ(read_be16(head, 24), 7);
  EXPECT_EQ(read_be16(head, 26), 2);
  EXPECT_EQ(archive[HeaderBytes + 1], 0) << "padded with zeros";
}

TEST(ArchiveWriter, RefusesWhatTheHeadCannotAddress) {
  Bytes archive;
  EXPECT_NE(build_archive(std::vector<Bytes>(MaxEntries + 1), archive).why(), "");
  EXPECT_EQ(build_archive(std::vector<Bytes>(MaxEntries), archive).why(), "");
  // The sector count 65530 fits in 16 bits, but from sector 6 the entry would end at 6 + 65530 =
  // 65536, which does not.
  EXPECT_NE(build_archive({Bytes(std::size_t{65530} * SectorSize, 1)}, archive).why(), "");
}

}  // namespace
