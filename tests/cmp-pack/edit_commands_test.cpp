// cmp-pack unpack, repack and verify on disk: a round trip, refusals that
// write nothing, PNG files unpacked and taken back, each command's help.
#include <gtest/gtest.h>

#include <algorithm>

#include "cmp-pack/edit_support.h"
#include "workflow/workflow_support.h"

namespace {

TEST(EditCommands, UnpackRepackVerifyOnDisk) {
  ScratchDir dir;
  Bytes archive = sample_archive();
  write_file(dir / "CM01.CMP", archive);
  // The path is quoted because run_edit takes one command line, not a list of arguments.
  std::string folder = "'" + dir.path + "/CM01'";
  ASSERT_EQ(run_edit("unpack '" + dir.path + "/CM01.CMP' " + folder).status, 0);
  // Unpacking again into a filled folder is refused with status 2, so files already there are not
  // overwritten.
  CommandRun again = run_edit("unpack '" + dir.path + "/CM01.CMP' " + folder);
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.output.find("not empty"), std::string::npos) << again.output;

  // An archive named outright that proves not to be one is an error, and its output folder is not
  // created.
  write_file(dir / "NOT.CMP", Bytes{'B', 'M'});
  CommandRun not_cmp = run_edit("unpack '" + dir.path + "/NOT.CMP' '" + dir.path + "/NOT'");
  EXPECT_EQ(not_cmp.status, 2);
  EXPECT_NE(not_cmp.output.find("NOT.CMP: not a CMP archive"), std::string::npos) << not_cmp.output;
  EXPECT_FALSE(file_exists(dir / "NOT"));

  // Repacking a single unedited folder still writes the archive, and it must equal the original
  // byte for byte.
  CommandRun same = run_edit("repack " + folder + " '" + dir.path + "/SAME.CMP'");
  EXPECT_EQ(same.status, 0) << same.output;
  EXPECT_TRUE(read_file(dir / "SAME.CMP") == archive);
  EXPECT_EQ(run_edit("verify " + folder + " '" + dir.path + "/SAME.CMP'").output,
            as_written("verify: all agree (7 pictures and 7 unedited entries compared)\n"));

  // An archive whose entry 0 holds another picture: one line for its picture,
  // one for its bytes.
  Folder edited = unpack_in_memory(archive);
  // Only the copy in memory is changed. The folder on disk stays unedited, so verify has something
  // to disagree with.
  edited["CM010000.BMP"] = bmp_of(changed_pixel(picture_in(edited, "CM010000.BMP"), 321));
  write_file(dir / "OTHER.CMP", repack(edited).archive);
  CommandRun other = run_edit("verify " + folder + " '" + dir.path + "/OTHER.CMP'");
  // Status 1 stands for differences found, 2 for a command that was refused.
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.output.find("CM010000.BMP: pixel (1, 1) is "), std::string::npos) << other.output;
  EXPECT_NE(other.output.find("entry 0: its bytes differ from original.CMP's"), std::string::npos);
  EXPECT_NE(other.output.find("verify: 2 differences"), std::string::npos);

  // A refused repack writes nothing.
  write_file(dir / "CM01/CM010000.BMP", bmp_of(swapped(picture_in(edited, "CM010000.BMP"), 3, 5)));
  CommandRun refused = run_edit("repack " + folder + " '" + dir.path + "/NEW.CMP'");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("CM010000.BMP: palette entry 3 is"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(file_exists(dir / "NEW.CMP"));
  CommandRun both = run_edit("repack --remap --new-palette " + folder + " x.CMP");
  EXPECT_NE(both.status, 0);
  EXPECT_NE(both.output.find("excludes"), std::string::npos) << both.output;
  // The very bitmap refused above is taken once --remap allows its palette entries to be in
  // another order.
  EXPECT_EQ(run_edit("repack --remap " + folder + " '" + dir.path + "/NEW.CMP'").status, 0);
  EXPECT_TRUE(file_exists(dir / "NEW.CMP"));
}

TEST(EditCommands, UnpackWritesPngFilesThatRepackTakesBack) {
  ScratchDir dir;
  Bytes archive = sample_archive();
  write_file(dir / "CM01.CMP", archive);
  std::string work = shell_word(dir / "work");
  ASSERT_EQ(run_edit("unpack --png " + shell_word(dir / "CM01.CMP") + " " + work).status, 0);
  EXPECT_TRUE(file_exists(dir / "work/CM010000.PNG"));
  EXPECT_FALSE(file_exists(dir / "work/CM010000.BMP"));
  Bytes manifest_bytes = read_file(dir / "work/manifest.json");
  std::string manifest(manifest_bytes.begin(), manifest_bytes.end());
  // The manifest has to name the PNG file, since the folder holds no BMP of that picture.
  EXPECT_NE(manifest.find("\"file\": \"CM010302.PNG\""), std::string::npos);
  EXPECT_EQ(run_edit("status " + work).status, 0);
  // The same pixels deflated otherwise, as an earlier unpack or an editor
  // saving without a change writes them, are no edit.
  write_file(dir / "work/CM010302.PNG",
             png_of(picture_in(unpack_in_memory(archive), "CM010302.BMP"), 3, 4));
  CommandRun same = run_edit("status " + work);
  EXPECT_EQ(same.status, 0) << same.output;
  // Because the rewritten PNG counts as no edit, the new archive must still match the original
  // exactly.
  ASSERT_EQ(run_edit("repack " + work + " " + shell_word(dir / "SAME.CMP")).status, 0);
  EXPECT_TRUE(read_file(dir / "SAME.CMP") == archive);

  IndexedPicture one = changed_pixel(picture_in(unpack_in_memory(archive), "CM010301.BMP"), 17);
  write_file(dir / "work/CM010301.PNG", png_of(one, 3, 4));
  EXPECT_EQ(run_edit("status " + work).status, 1);
  CommandRun repacked = run_edit("repack " + work + " " + shell_word(dir / "NEW.CMP"));
  ASSERT_EQ(repacked.status, 0) << repacked.output;
  EXPECT_EQ(run_edit("verify " + work + " " + shell_word(dir / "NEW.CMP")).status, 0);
  // Reads the archive back through cmp2bmp's pictures, which are named .BMP even though the edit
  // was made in a PNG. Only the pixels are compared.
  EXPECT_TRUE(picture_in(cmp2bmp_pictures(read_file(dir / "NEW.CMP")), "CM010301.BMP").pixels ==
              one.pixels);

  // No file of this name was written, so nothing matches and unpack ends with status 2.
  CommandRun missing = run_edit("unpack " + shell_word(dir / "CM02") + " " + shell_word(dir / "two"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("no archive matches"), std::string::npos) << missing.output;
}

// verify is not told the flag repack was given: it agrees with what each
// took; pictures --nearest moved it names, and takes as agreeing only when
// given --nearest.
TEST(EditCommands, VerifyAgreesWithRepackUntoldItsFlag) {
  IndexedPicture set = picture_in(unpack_in_memory(sample_archive()), "CM010301.BMP");
  IndexedPicture off = set;  // pixels 0 to 2 a step off entry 5's colour, which the palette lacks
  // Flipping the lowest bit gives a neighbouring colour, for example 0x0010 becomes 0x0011. It
  // lands at index 16, behind the set's sixteen colours, and three pixels are then pointed at it.
  off.palette.push_back(static_cast<Colour15>(set.palette[5] ^ 1));
  off.pixels[0] = off.pixels[1] = off.pixels[2] = 16;
  // If the set already held this colour, the pixels would match exactly and --nearest would have
  // nothing to move.
  ASSERT_EQ(std::count(set.palette.begin(), set.palette.end(), off.palette[16]), 0);
  // An empty file selects the palette edit of CM010000, and a null with_nearest marks a case where
  // plain verify must already agree.
  struct Case {
    const char* flag;
    Bytes file;  // CM010301's, or with a new palette CM010000's
    const char* without, *with_nearest;  // what verify says without a flag, and with --nearest
  } cases[] = {
      {"", direct_bmp_of(changed_pixel(set, 0), 24), "verify: all agree", nullptr},
      {"--remap", bmp_of(swapped(changed_pixel(set, 0), 3, 5)), "verify: all agree", nullptr},
      {"--new-palette", {}, "verify: all agree", nullptr},
      {"--nearest", direct_bmp_of(off, 32),
       "CM010301.BMP: taken with --nearest: 3 pixels moved; verify --nearest counts it as "
       "agreeing\nverify: 1 difference (7 pictures and 6 unedited entries compared)",
       "CM010301.BMP: taken with --nearest: 3 pixels moved\nverify: all agree (7 pictures and 6 "
       "unedited entries compared; 1 picture taken with --nearest)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    // A new folder for each case keeps one case's edit from counting in the next.
    ScratchDir dir;
    write_file(dir / "CM01.CMP", sample_archive());
    std::string work = shell_word(dir / "work"), archive = shell_word(dir / "NEW.CMP");
    ASSERT_EQ(run_edit("unpack " + shell_word(dir / "CM01.CMP") + " " + work).status, 0);
    if (c.file.empty()) {  // a plain picture's palette entry 7 of a new colour
      IndexedPicture plain = picture_in(unpack_in_memory(sample_archive()), "CM010000.BMP");
      // Only the colour changes and the pixels stay as they were, so the edit lies wholly in the
      // palette.
      plain.palette[7] = 0x1234;
      write_file(dir / "work/CM010000.BMP", bmp_of(plain));
    } else {
      write_file(dir / "work/CM010301.BMP", c.file);
    }
    CommandRun repacked = run_edit("repack " + std::string(c.flag) + " " + work + " " + archive);
    ASSERT_EQ(repacked.status, 0) << repacked.output;
    // Verify gets no flag here, so what repack did has to be worked out from the folder and the
    // archive.
    CommandRun untold = run_edit("verify " + work + " " + archive);
    EXPECT_EQ(untold.status, c.with_nearest == nullptr ? 0 : 1);
    EXPECT_NE(untold.output.find(as_written(c.without)), std::string::npos) << untold.output;
    if (c.with_nearest == nullptr) continue;
    CommandRun told = run_edit("verify --nearest " + work + " " + archive);
    EXPECT_EQ(told.status, 0);
    // The whole output is compared this time, so a line too many fails the case; the check without
    // the flag only searches for its text.
    EXPECT_EQ(told.output, as_written(std::string(c.with_nearest) + "\n"));
  }
}

TEST(EditCommands, EachCommandsHelpEndsWithItsExample) {
  for (const char* command :
       {"build", "sample", "list", "extract", "unpack", "status", "repack", "verify"}) {
    SCOPED_TRACE(command);
    CommandRun help = run_edit(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0);
    std::string text = help.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // If the help were a single line, rfind would give npos, and adding 1 wraps to 0, so the whole
    // text is taken.
    std::string last = text.substr(text.rfind('\n') + 1);
    // Searching backwards from position 0 tests for a prefix. The space after the command makes
    // sure that the whole word matches.
    EXPECT_EQ(last.rfind("Example: cmp-pack " + std::string(command) + " ", 0), 0u) << last;
  }
}

}  // namespace
