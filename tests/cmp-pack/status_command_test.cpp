// cmp-pack status: what repack would do with a folder, as lines, as JSON and
// as its exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmp-pack/edit_support.h"
#include "workflow/workflow_support.h"

namespace {

TEST(EditCommands, StatusTellsWhatRepackWouldDoAndExitsByIt) {
  ScratchDir dir;
  write_file(dir / "CM01.CMP", sample_archive());
  std::string work = shell_word(dir / "work");
  ASSERT_EQ(run_edit("unpack " + shell_word(dir / "CM01") + " " + work).status, 0)
      << ".CMP supplied";
  CommandRun clean = run_edit("status " + work);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.output,
            as_written("status: nothing edited; repack would write original.CMP again\n"));

  Folder folder;
  for (const std::string& name : list_folder(dir / "work")) folder[name] = read_file(dir / ("work/" + name));
  IndexedPicture one = changed_pixel(picture_in(folder, "CM010000.BMP"), 5);
  write_file(dir / "work/CM010000.BMP", bmp_of(one));
  write_file(dir / "work/CM01000O.BMP", bmp_of(one));
  CommandRun edited = run_edit("status " + work);
  EXPECT_EQ(edited.status, 1) << edited.output;
  EXPECT_NE(edited.output.find(as_written(
                "CM010000.BMP: entry 0 (a plain picture): pixels changed; in place, 32 sectors "
                "from sector 6\n")),
            std::string::npos)
      << edited.output;
  EXPECT_NE(edited.output.find("cmp-pack: warning: CM01000O.BMP: matches no picture"),
            std::string::npos);
  EXPECT_NE(edited.output.find("status: 1 picture edited; repack would rebuild 1 entry and "
                               "write the archive; verify: all agree (7 pictures and 6 unedited "
                               "entries compared)"),
            std::string::npos)
      << edited.output;
  CommandRun json = run_edit("status --json " + work + " 2>/dev/null");
  EXPECT_EQ(json.status, 1);
  nlohmann::json parsed = nlohmann::json::parse(json.output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.output;
  EXPECT_EQ(parsed["status"], 1);
  EXPECT_EQ(parsed["edited"][0]["file"], "CM010000.BMP");
  EXPECT_EQ(parsed["edited"][0]["changed"], "pixels");
  EXPECT_EQ(parsed["edited"][0]["placed"]["where"], "in place");
  EXPECT_EQ(parsed["warnings"].size(), 1u);

  // A palette the entry does not have: status gives repack's refusal, word for word.
  write_file(dir / "work/CM010000.BMP", bmp_of(swapped(one, 3, 5)));
  CommandRun refused = run_edit("status " + work);
  EXPECT_EQ(refused.status, 2);
  CommandRun repacked = run_edit("repack " + work + " " + shell_word(dir / "NEW.CMP"));
  EXPECT_EQ(repacked.status, 2);
  std::string refusal = repacked.output.substr(0, repacked.output.find("cmp-pack: " + dir.path));
  EXPECT_NE(refusal.find("CM010000.BMP: palette entry 3 is"), std::string::npos) << refusal;
  EXPECT_NE(refused.output.find(refusal), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("status: repack would refuse this folder"), std::string::npos);
  EXPECT_FALSE(file_exists(dir / "NEW.CMP"));
  EXPECT_EQ(run_edit("status --remap " + work).status, 1) << "the colours are there, swapped";
}

}  // namespace
