// cmp-pack as a command: build and sample, refusals that write nothing,
// the plain listing, wrong use.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

// The cmp-pack under test.
std::string cmp_pack_words() {
  return tool_command(CMP_PACK_EXE, "CMP_PACK_E2E_EXE");
}

int exit_status(const std::string& command) {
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
  for (const std::string& item : items) {
    std::string command = "cd '" + dir.path + "' && " + cmp_pack_words() + " out.CMP ss:ok.bmp " +
                          item + " 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << item;
    EXPECT_FALSE(file_exists(dir / "out.CMP")) << item;
  }
  std::string command = "cd '" + dir.path + "' && " + cmp_pack_words() +
                        " out.CMP ss:ok.bmp lz:ok.bmp scb8:ok.bmp empty";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(file_exists(dir / "out.CMP"));
}

// The sample archive holds an entry of every kind, and the list command shows
// them; wrong use says how it is used, and an unreadable or foreign archive is
// refused, all with status 2.
TEST(CmpPackCommand, WritesTheSampleAndListsArchives) {
  ScratchDir dir;
  std::string in_dir = "cd '" + dir.path + "' && " + cmp_pack_words() + " ";
  ASSERT_EQ(exit_status(in_dir + "--sample sample.CMP"), 0);
  ASSERT_EQ(exit_status(in_dir + "list sample.CMP >listing"), 0);
  Bytes listing = read_file(dir / "listing");
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            as_written("index  start  sectors  kind\n"
                       "    0      6       32  ss    320x200\n"
                       "    1     38        4  lz    320x200\n"
                       "    2     42        3  seg   512x240\n"
                       "    3     45        5  pac   3 x 288x208\n"
                       "    4     50       17  scb8  256x128\n"
                       "    5     67        1  anp   (skipped)\n"
                       "    6      0        0  empty\n"));
  write_file(dir / "ok.bmp", bmp_file(16, 4, 8, 0, false, [](int, int) { return 1; }));
  for (const char* wrong :
       {"", "list", "list a b", "--sample", "list missing.CMP", "list ok.bmp"}) {
    EXPECT_EQ(exit_status(in_dir + wrong + " 2>/dev/null"), 2) << wrong;
  }
}

}  // namespace
