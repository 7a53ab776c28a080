// cmp-pack as a command: build and sample, refusals that write nothing,
// the plain listing, wrong use.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// A command writing into a folder first removes the temporary files that
// cmp-pack runs ended by force left there: of a process no longer running,
// over an hour old; nothing else. It says so in one line.
TEST(CmpPackCommand, AWritingCommandRemovesWhatRunsEndedByForceLeftThere) {
  ScratchDir dir;
  std::string in_dir = "cd '" + dir.path + "' && " + cmp_pack_words() + " ";
  ASSERT_EQ(exit_status(in_dir + "sample S.CMP && " + cmp_pack_words() + " unpack S.CMP work"),
            0);
  bool windows = std::getenv("CMP_PACK_E2E_EXE") != nullptr;
  // No process has id 999999999 here, on Linux or on Windows.
  const std::string gone = ".cmp-pack-999999999-", removed = gone + "1.tmp";
  std::string kept[] = {gone + "2.tmp", ".cmp2bmp-999999999-1.tmp", gone + "x.tmp",
                        ".cmp-pack-" + std::to_string(getpid()) + "-1.tmp"};
  for (const char* command : {"sample out/N.CMP", "extract -q -o out S.CMP",
                              "repack work out/N.CMP", "build out/N.CMP empty"}) {
    SCOPED_TRACE(command);
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directories(dir / "out");
    auto hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(3);
    for (const std::string& name : {removed, kept[0], kept[1], kept[2], kept[3]}) {
      if (windows && name == kept[3]) continue;  // the test's own id is no Windows process's
      write_file(dir / ("out/" + name), Bytes{1, 2, 3});
      if (name != kept[0]) std::filesystem::last_write_time(dir / ("out/" + name), hours_ago);
    }
    CommandRun run = run_shell(in_dir + command + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // "out/", or "out\\" where extract gives Windows' separator.
    EXPECT_EQ(run.output.find("cmp-pack: out"), 0u) << run.output;
    EXPECT_NE(run.output.find(": removed 1 temporary file left by runs ended by force: " + removed),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(file_exists(dir / ("out/" + removed)));
    for (const std::string& name : kept) {
      if (windows && name == kept[3]) continue;
      EXPECT_TRUE(file_exists(dir / ("out/" + name))) << name;
    }
  }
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
