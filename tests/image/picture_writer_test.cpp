// The writer pool on its own: files queued from one thread land whole, in
// order, and a failure that does not end the run drops what comes after it
// until the next drain.
#include "image/picture_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "system/safe_save.h"
#include "test_support.h"

namespace {

// The bytes of the file numbered n: its size and contents tell it apart.
Bytes file_bytes(int n) {
  return Bytes(static_cast<std::size_t>(1000 + 97 * n), static_cast<std::uint8_t>(n));
}

std::string name_of(int n) {
  return "F" + std::to_string(100 + n);
}

TEST(PictureWriter, AFailureDropsTheFilesAfterItUntilTheNextDrain) {
  ScratchDir work;
  std::string folder = work.path + "/";
  std::filesystem::create_directories(folder + name_of(5));  // in file 5's place
  WriterSetup setup;
  setup.failure_ends_the_run = false;
  setup.writers = 3;
  start_picture_writer(setup, true);
  for (int n = 0; n < 30; ++n) {
    Bytes bytes = file_bytes(n);
    save_file_in_order(folder, folder + name_of(n), {bytes.data(), std::int64_t(bytes.size())});
  }
  WriterOutcome failed = drain_picture_writer();
  EXPECT_FALSE(picture_writer_failed());
  for (int n = 30; n < 40; ++n) {
    Bytes bytes = file_bytes(n);
    save_file_in_order(folder, folder + name_of(n), {bytes.data(), std::int64_t(bytes.size())});
  }
  WriterOutcome after = drain_picture_writer();
  finish_picture_writer();

  EXPECT_EQ(failed.written, 5);
  EXPECT_TRUE(failed.failure);
  EXPECT_EQ(failed.failed_path, folder + name_of(5));
  EXPECT_EQ(after.written, 10);
  EXPECT_FALSE(after.failure);
  std::vector<std::string> expected;
  for (int n = 0; n < 40; ++n) {
    if (n < 5 || n >= 30) {
      EXPECT_EQ(read_file(folder + name_of(n)), file_bytes(n)) << n;
      expected.push_back(name_of(n));
    }
  }
  expected.insert(expected.begin() + 5, name_of(5));  // the folder, sorted among them
  EXPECT_EQ(list_folder(work.path), expected);        // and no temporary file
}

}  // namespace
