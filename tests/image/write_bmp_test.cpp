#include "image/write_bmp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace {

TEST(Colour15Conversion, ShiftsEachComponentLeftByThree) {
  struct Case {
    Colour15 word;
    std::uint32_t blue, green, red;
  } cases[] = {
      {0x7FFF, 248, 248, 248}, {0x001F, 0, 0, 248}, {0x03E0, 0, 248, 0},
      {0x7C00, 248, 0, 0},     {0x8000, 0, 0, 0},   {0x0421, 8, 8, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bgr0_from_colour15(c.word), c.blue | c.green << 8 | c.red << 16) << c.word;
  }
}

struct Layout {
  std::int32_t width, height, colours;
  std::uint32_t row_bytes, pad;
};

class BmpLayout : public testing::TestWithParam<Layout> {};

TEST_P(BmpLayout, HeadersRowsAndPadsFollowTheFormat) {
  const Layout& layout = GetParam();
  ScratchDir dir;
  TestState test(dir.path + "/");
  ExtractState& state = test.state;
  state.width = layout.width;
  state.height = layout.height;
  for (std::int32_t i = 0; i < PaletteEntries; ++i)
    state.palette[i] = static_cast<Colour15>(i * 129);
  for (std::int32_t i = 0; i < PixelBytes; ++i)
    state.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  write_bmp(state, "PIC", layout.colours);

  Bytes file = read_file(dir / "PIC.BMP");
  std::uint32_t colours = static_cast<std::uint32_t>(layout.colours);
  std::uint32_t height = static_cast<std::uint32_t>(layout.height);
  std::uint32_t pixels_at = 54 + 4 * colours;
  ASSERT_EQ(file.size(), pixels_at + (layout.row_bytes + layout.pad) * height);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(le32_at(file, 2), file.size());
  EXPECT_EQ(le32_at(file, 6), 0u);
  EXPECT_EQ(le32_at(file, 10), pixels_at);
  EXPECT_EQ(le32_at(file, 14), 40u);
  EXPECT_EQ(le32_at(file, 18), static_cast<std::uint32_t>(layout.width));
  EXPECT_EQ(le32_at(file, 22), height);
  EXPECT_EQ(le16_at(file, 26), 1u);
  EXPECT_EQ(le16_at(file, 28), colours == 256 ? 8u : 4u);
  for (std::size_t field = 30; field < 46; field += 4) EXPECT_EQ(le32_at(file, field), 0u);
  EXPECT_EQ(le32_at(file, 46), colours);
  EXPECT_EQ(le32_at(file, 50), 0u);
  for (std::uint32_t i = 0; i < colours; ++i) {
    EXPECT_EQ(le32_at(file, 54 + 4 * i), bgr0_from_colour15(state.palette[i]));
  }
  // Bottom row first; pads are zero.
  for (std::uint32_t row = 0; row < height; ++row) {
    std::size_t at = pixels_at + (height - 1 - row) * (layout.row_bytes + layout.pad);
    ASSERT_TRUE(std::equal(file.begin() + static_cast<long>(at),
                           file.begin() + static_cast<long>(at + layout.row_bytes),
                           state.pixels.get() + row * layout.row_bytes))
        << "row " << row;
    for (std::uint32_t p = 0; p < layout.pad; ++p) EXPECT_EQ(file[at + layout.row_bytes + p], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpLayout,
                         testing::Values(Layout{511, 3, 256, 511, 1}, Layout{510, 2, 256, 510, 2},
                                         Layout{509, 2, 256, 509, 3}, Layout{512, 240, 256, 512, 0},
                                         Layout{1, 1, 256, 1, 3}, Layout{320, 0, 256, 320, 0},
                                         Layout{288, 208, 16, 144, 0}, Layout{6, 5, 16, 3, 1},
                                         Layout{4096, 64, 256, 4096, 0}));

TEST(WriteBmp, SixteenColourPixelsStartAt118) {
  ScratchDir dir;
  TestState test(dir.path + "/");
  test.state.width = 288;
  test.state.height = 208;
  write_bmp(test.state, "SET", 16);
  EXPECT_EQ(le32_at(read_file(dir / "SET.BMP"), 10), 118u);
}

TEST(WriteBmp, LongProgramDirectoriesAreNoLimit) {
  ScratchDir dir;
  std::string deep = dir.path;
  for (int level = 0; level < 8; ++level) {
    deep += "/a-long-folder-name-" + std::to_string(level);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  TestState test(deep + "/");
  test.state.width = 2;
  test.state.height = 2;
  write_bmp(test.state, "CM010000", 256);
  EXPECT_TRUE(file_exists(deep + "/CM010000.BMP"));
}

TEST(WriteBmpDeathTest, AFileThatCannotBeCreatedEndsTheRun) {
  ScratchDir dir;
  TestState test(dir.path + "/missing/");
  EXPECT_EXIT(write_bmp(test.state, "CM010000", 256), testing::ExitedWithCode(1),
              "missing/CM010000.BMP: No such file or directory");
}

// A picture that cannot be written whole leaves what was there before as it
// was, and no temporary file.
TEST(WriteBmpDeathTest, AFileThatCannotBeWrittenWholeLeavesTheOldOneAndEndsTheRun) {
  ScratchDir dir;
  TestState test(dir.path + "/");
  test.state.width = 4;
  test.state.height = 4;
  write_bmp(test.state, "CM010000", 256);
  Bytes good = read_file(dir / "CM010000.BMP");
  test.state.width = 64;
  test.state.height = 64;
  auto write_past_the_size_limit = [&test] {
    signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit bound = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &bound);
    write_bmp(test.state, "CM010000", 256);
  };
  EXPECT_EXIT(write_past_the_size_limit(), testing::ExitedWithCode(1),
              "CM010000.BMP: File too large");
  EXPECT_EQ(read_file(dir / "CM010000.BMP"), good);
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"CM010000.BMP"});
}

TEST(WriteBmp, ReplacesALinkInsteadOfWritingThroughIt) {
  ScratchDir dir;
  write_file(dir / "target", Bytes{1, 2, 3});
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "CM010000.BMP").c_str()), 0);
  TestState test(dir.path + "/");
  test.state.width = 4;
  test.state.height = 4;
  write_bmp(test.state, "CM010000", 256);
  EXPECT_EQ(read_file(dir / "target"), (Bytes{1, 2, 3}));
  struct stat link_or_file;
  ASSERT_EQ(lstat((dir / "CM010000.BMP").c_str(), &link_or_file), 0);
  EXPECT_TRUE(S_ISREG(link_or_file.st_mode));
}

}  // namespace
