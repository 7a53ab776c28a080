// Temporary files left by runs that were killed: only those of a process gone
// and an hour old go.
#include "system/stale_temporaries.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "system/fatal.h"
#include "system/platform.h"

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended (and been waited for): no process has it now.
unsigned long ended_process() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<unsigned long>(child);
}

TEST(StaleTemporaries, RemovesOnlyAnHourOldFileOfAProcessGone) {
  const char* program = ProgramName;
  ProgramName = "cmp-pack";
  fs::path dir = fs::temp_directory_path() / ("stale-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string gone = std::to_string(ended_process());
  std::string running = std::to_string(getpid());
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  struct Case {
    std::string name;
    bool hour_old, removed;
  } cases[] = {
      {".cmp-pack-" + gone + "-1.tmp", true, true},
      {".cmp-pack-" + gone + "-27.tmp", true, true},
      {".cmp-pack-" + gone + "-2.tmp", false, false},     // written this hour
      {".cmp-pack-" + running + "-1.tmp", true, false},  // its process runs
      {".cmp2bmp-" + gone + "-1.tmp", true, false},      // another program's
      {".cmp-pack-" + gone + "-1.tmp.bak", true, false},
      {".cmp-pack-" + gone + ".tmp", true, false},
      {".cmp-pack-x" + gone + "-1.tmp", true, false},
      {"cmp-pack-" + gone + "-1.tmp", true, false},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / c.name) << "part of an archive";
    if (c.hour_old) fs::last_write_time(dir / c.name, old);
  }
  // A folder and a link of the name are no temporary file of a run.
  fs::create_directory(dir / (".cmp-pack-" + gone + "-3.tmp"));
  fs::create_symlink(dir / cases[2].name, dir / (".cmp-pack-" + gone + "-4.tmp"));

  std::vector<std::string> removed = remove_stale_temporaries(dir.string() + "/");
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{cases[0].name, cases[1].name}));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / (".cmp-pack-" + gone + "-3.tmp")));
  EXPECT_TRUE(fs::is_symlink(dir / (".cmp-pack-" + gone + "-4.tmp")));
  EXPECT_TRUE(remove_stale_temporaries((dir / "missing/").string()).empty());
  fs::remove_all(dir);
  ProgramName = program;
}

TEST(StaleTemporaries, TellsARunningProcessFromOneGone) {
  EXPECT_TRUE(process_is_running(static_cast<unsigned long>(getpid())));
  EXPECT_TRUE(process_is_running(1));  // init: running, though no signal of ours may reach it
  EXPECT_FALSE(process_is_running(ended_process()));
  EXPECT_FALSE(process_is_running(0));
  EXPECT_FALSE(process_is_running(0xFFFFFFFFul));
}

}  // namespace
