// save_whole: a file appears whole or not at all, under its name in its own
// folder, replacing what stood there (a link too) unless told to keep it.
#include "system/safe_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "test_support.h"

namespace {

// save_whole takes the folder with its closing '/' and the full path of the file, so both are
// built from the same folder here.
SaveOutcome save_in(const std::string& folder, const std::string& name, const Bytes& bytes,
                    bool keep_existing = false) {
  return save_whole(folder + "/", folder + "/" + name, view_of(bytes), keep_existing);
}

TEST(SafeSave, TheFileReplacesWhatStoodThereUnlessKept) {
  const Bytes old_bytes{1, 2, 3}, new_bytes{'B', 'M', 9, 9};
  auto nothing = [](const ScratchDir&) {};
  auto older_file = [&](const ScratchDir& dir) { write_file(dir / "CM010000.BMP", old_bytes); };
  auto link_to_a_file = [&](const ScratchDir& dir) {
    write_file(dir / "target", old_bytes);
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "CM010000.BMP").c_str()), 0);
  };
  // kept reports what happened, not what was asked for: with nothing there, keep_existing is true
  // but the new file is written and kept is false.
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> before;
    bool keep_existing;
    Bytes left;
    bool kept;
  } cases[] = {
      {"nothing there", nothing, false, new_bytes, false},
      {"nothing there, kept", nothing, true, new_bytes, false},
      {"an older file", older_file, false, new_bytes, false},
      {"an older file, kept", older_file, true, old_bytes, true},
      {"a link, replaced instead of written through", link_to_a_file, false, new_bytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.before(dir);
    SaveOutcome saved = save_in(dir.path, "CM010000.BMP", new_bytes, c.keep_existing);
    EXPECT_EQ(saved.refusal.why(), "");
    EXPECT_EQ(saved.kept, c.kept);
    struct stat status;
    // lstat looks at the name itself. stat would follow a link that was still there and report its
    // target as a regular file.
    ASSERT_EQ(lstat((dir / "CM010000.BMP").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(read_file(dir / "CM010000.BMP"), c.left);
    // Only the link case has a target; its old bytes show that the save did not go through the
    // link.
    if (file_exists(dir / "target")) {
      EXPECT_EQ(read_file(dir / "target"), old_bytes);
    }
    for (const std::string& name : list_folder(dir.path))
      EXPECT_TRUE(name == "CM010000.BMP" || name == "target") << name << ": left behind";
  }
}

TEST(SafeSave, LongFoldersAreNoLimit) {
  ScratchDir dir;
  std::string deep = dir.path;
  // Each level adds 21 characters, so the folder's path grows by 168 before the file name is
  // joined to it.
  for (int level = 0; level < 8; ++level) {
    deep += "/a-long-folder-name-" + std::to_string(level);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  EXPECT_EQ(save_in(deep, "CM010000.BMP", Bytes(70, 1)).refusal.why(), "");
  EXPECT_TRUE(file_exists(deep + "/CM010000.BMP"));
}

TEST(SafeSave, AFileOfAMissingFolderIsNotCreated) {
  ScratchDir dir;
  SaveOutcome saved = save_in(dir / "missing", "CM010000.BMP", Bytes(70, 1));
  EXPECT_EQ(saved.refusal.why(), "No such file or directory");
  // Separates a file that could not be started from one that failed while being written; the
  // size-limit test below expects false.
  EXPECT_TRUE(saved.not_created);
  EXPECT_TRUE(list_folder(dir.path).empty());
}

// A file that cannot be written whole leaves what was there before as it
// was, and no temporary file.
TEST(SafeSave, AFileThatCannotBeWrittenWholeLeavesTheOldOne) {
  ScratchDir dir;
  const Bytes good(100, 7);
  ASSERT_EQ(save_in(dir.path, "CM010000.BMP", good).refusal.why(), "");
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit bound = before;
  // Only the soft limit drops, since a process may raise it again up to the hard one. The file
  // saved below has 64 * 64 + 1078 = 5174 bytes, so writing starts and then fails at 4096.
  bound.rlim_cur = 4096;
  // By default this signal ends the process; ignored, it lets the write return the error whose
  // text is "File too large".
  auto* disposition = signal(SIGXFSZ, SIG_IGN);  // the write fails instead
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &bound), 0);
  SaveOutcome saved = save_in(dir.path, "CM010000.BMP", Bytes(64 * 64 + 1078, 1));
  // Lifted before the expectations, so the limit cannot cut off a test log that goes to a file.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, disposition);
  EXPECT_EQ(saved.refusal.why(), "File too large");
  EXPECT_FALSE(saved.not_created);
  EXPECT_EQ(read_file(dir / "CM010000.BMP"), good);
  // The folder must hold this one name, which also rules out a partly written temporary file.
  EXPECT_EQ(list_folder(dir.path), std::vector<std::string>{"CM010000.BMP"});
}

}  // namespace
