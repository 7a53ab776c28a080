// What cmp-pack reads and writes are regular files: read whole within the
// bytes their role can need, and nothing else read or written over.
#include "system/regular_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

// What stands at dir/"it" for each case.
using Plant = std::function<void(const ScratchDir&)>;

TEST(RegularFiles, EachKindOfFileIsReadOrRefusedWithItsReason) {
  // Filled with 7s, which differ from the 1 and 2 already in the buffer when the read begins.
  auto file_of = [](std::size_t size) {
    return [size](const ScratchDir& dir) { write_file(dir / "it", Bytes(size, 7)); };
  };
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever; the
  // refusal has to come without one.
  auto fifo = [](const ScratchDir& dir) { ASSERT_EQ(mkfifo((dir / "it").c_str(), 0600), 0); };
  auto folder = [](const ScratchDir& dir) { ASSERT_EQ(mkdir((dir / "it").c_str(), 0700), 0); };
  // Works with any other plant: the target is made as "it", renamed to "target", and a relative
  // link takes its place, so the link resolves inside the scratch folder.
  auto link_to = [](Plant target) {
    return [target](const ScratchDir& dir) {
      target(dir);
      std::filesystem::rename(dir / "it", dir / "target");
      ASSERT_EQ(symlink("target", (dir / "it").c_str()), 0);
    };
  };
  auto nothing = [](const ScratchDir&) {};
  // The byte limit is inclusive: 100 bytes are read, 101 refused. Only the read looks at size, and
  // only the read fails on a missing file or a dangling link; the other two refuse what exists and
  // is of the wrong kind, so they stay empty there.
  struct Case {
    const char* what;
    Plant plant;
    std::string read;    // read_regular_file's refusal within 100 bytes, or empty
    std::string kind;    // kind_refusal's
    std::string output;  // output_refusal's
  } cases[] = {
      {"an empty file", file_of(0), "", "", ""},
      {"a file of the most bytes", file_of(100), "", "", ""},
      {"a byte more", file_of(101), "is 101 bytes; a test file is at most 100 bytes", "", ""},
      {"a FIFO", fifo, "is a FIFO, not a regular file", "is a FIFO, not a regular file",
       "exists and is a FIFO, not a regular file; it is left alone"},
      {"a folder", folder, "is a folder, not a regular file", "is a folder, not a regular file",
       "exists and is a folder, not a regular file; it is left alone"},
      {"a link to a file", link_to(file_of(3)), "", "", ""},
      {"a link to a FIFO", link_to(fifo), "is a FIFO, not a regular file",
       "is a FIFO, not a regular file",
       "exists and is a FIFO, not a regular file; it is left alone"},
      {"a link that leads nowhere",
       [](const ScratchDir& dir) { ASSERT_EQ(symlink("nowhere", (dir / "it").c_str()), 0); },
       "No such file or directory", "", ""},
      {"nothing", nothing, "No such file or directory", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.plant(dir);
    // Old contents that a successful read must replace, not append to.
    Bytes bytes = {1, 2};
    EXPECT_EQ(read_regular_file(dir / "it", 100, "a test file", bytes).why(), c.read);
    // After a refusal the contents of the buffer are left unchecked.
    if (c.read.empty()) {
      EXPECT_EQ(bytes, Bytes(bytes.size(), 7)) << "the file's bytes alone";
    }
    EXPECT_EQ(kind_refusal(dir / "it").why(), c.kind);
    EXPECT_EQ(output_refusal(dir / "it").why(), c.output);
  }
}

}  // namespace
