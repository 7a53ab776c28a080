// cmp-pack status: what repack would do with a folder, as lines, as JSON and
// as its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "cmp-pack/edit_support.h"
#include "workflow/unpack.h"
#include "workflow/workflow_support.h"

namespace {

// Drives cmp-pack status over work folders that are unpacked, edited on purpose and then compared
// with what the command reports. The path is the same throughout: an archive is written to a
// scratch folder and unpacked into work, a picture is decoded, altered and written back under its
// own name, and status is run on the result. Exit status 0 stands for nothing edited, 1 for edits
// that repack would carry out, 2 for a refusal. The table tests unpack a new folder for each case,
// because an edit overwrites the picture it starts from.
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

  // The whole folder is read before anything is written to it, so the edited picture below starts
  // from the pixels unpack wrote.
  Folder folder;
  for (const std::string& name : list_folder(dir / "work")) folder[name] = read_file(dir / ("work/" + name));
  IndexedPicture one = changed_pixel(picture_in(folder, "CM010000.BMP"), 5);
  write_file(dir / "work/CM010000.BMP", bmp_of(one));
  // The last character before the dot is the letter O, not a zero. The same valid picture
  // therefore lies under a name that belongs to no entry, and must bring a warning without being
  // counted as a second edit.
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
  // The count ties up with the archive: 1 entry rebuilt and 6 left alone make its 7 entries.
  EXPECT_NE(edited.output.find("status: 1 picture edited; repack would rebuild 1 entry and "
                               "write the archive; verify: all agree (7 pictures and 6 unedited "
                               "entries compared)"),
            std::string::npos)
      << edited.output;
  CommandRun json = run_edit("status --json " + work + " 2>/dev/null");
  EXPECT_EQ(json.status, 1);
  // With exceptions turned off, text that is not JSON gives a discarded value instead of a throw,
  // so the next line can fail with the output itself in the message.
  nlohmann::json parsed = nlohmann::json::parse(json.output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.output;
  EXPECT_EQ(schema_faults(json.output, "status"), "");
  EXPECT_EQ(parsed["exit_status"], 1);
  EXPECT_EQ(parsed["state"], "edited");
  EXPECT_EQ(parsed["edits"][0]["file"], "CM010000.BMP");
  EXPECT_EQ(parsed["edits"][0]["changed"], nlohmann::json::array({"pixels"}));
  EXPECT_EQ(parsed["edits"][0]["placed"]["where"], "in_place");
  EXPECT_EQ(parsed["warnings"].size(), 1u);

  // A palette the entry does not have: status gives repack's refusal, word for word.
  write_file(dir / "work/CM010000.BMP", bmp_of(swapped(one, 3, 5)));
  CommandRun refused = run_edit("status " + work);
  EXPECT_EQ(refused.status, 2);
  CommandRun repacked = run_edit("repack " + work + " " + shell_word(dir / "NEW.CMP"));
  EXPECT_EQ(repacked.status, 2);
  // Keeps what repack says before the first cmp-pack line that begins with the scratch path, as
  // status has no reason to print such a line. If there is none, find gives npos and the whole
  // output is kept.
  std::string refusal = repacked.output.substr(0, repacked.output.find("cmp-pack: " + dir.path));
  // Also guards the search that follows: an empty refusal would be found in any output, and the
  // comparison would then prove nothing.
  EXPECT_NE(refusal.find("CM010000.BMP: palette entry 3 is"), std::string::npos) << refusal;
  EXPECT_NE(refused.output.find(refusal), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("status: repack would refuse this folder"), std::string::npos);
  // A refused repack must not leave the archive it was asked for.
  EXPECT_FALSE(file_exists(dir / "NEW.CMP"));
  // The status is 1 and not 0 because the picture still carries the changed pixel from above;
  // --remap settles only the order of the palette. A picture with nothing but a reordered palette
  // ends with 0, as a case further down shows.
  EXPECT_EQ(run_edit("status --remap " + work).status, 1) << "the colours are there, swapped";
}

// status run in dir on its work folder: its exit status and each stream.
struct StatusRun {
  int status;
  std::string out, err;
};

// Keeps every byte, line ends and NULs included, since the results are compared byte for byte.
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

StatusRun status_in(const ScratchDir& dir, const std::string& arguments) {
  // Running from the scratch folder lets the arguments name the work folder simply as work. The
  // two streams go to separate files, so a message on the wrong stream shows up, and the files lie
  // beside work, not in it, where status would meet them among the pictures.
  CommandRun run = run_shell("cd " + shell_word(dir.path) + " && " +
                             tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") + " status " +
                             arguments + " >out.txt 2>err.txt");
  StatusRun ran = {run.status, text_of(read_file(dir / "out.txt")),
                   text_of(read_file(dir / "err.txt"))};
  std::remove((dir / "out.txt").c_str());
  std::remove((dir / "err.txt").c_str());
  return ran;
}

// The odd archive unpacked into dir/work, here (the Windows run tests
// status, not unpack); records 0 and 3 of it name one entry.
void unpack_odd_archive(const ScratchDir& dir) {
  write_file(dir / "CM01.CMP", odd_archive());
  // An empty why() means that nothing was refused. ASSERT_EQ returns from the function it stands
  // in and so compiles only where that function returns void, which is why this helper and
  // edit_picture hand nothing back.
  ASSERT_EQ(unpack_to_folder(dir / "CM01.CMP", dir / "work").why(), "");
  EXPECT_EQ(work_folder_faults(dir / "work"), "");
}

// A picture of the work folder as cmp2bmp wrote it, edited and written back.
void edit_picture(const ScratchDir& dir, const std::string& file,
                  const std::function<Bytes(const IndexedPicture&)>& edit) {
  std::string path = dir / ("work/" + file);
  IndexedPicture picture;
  ASSERT_EQ(read_bmp(view_of(read_file(path)), picture).why(), "") << file;
  // The edit returns a complete file, not a picture, so each one also chooses how its result is
  // encoded. The name stays the same, as it is what ties the file to its entry.
  write_file(path, edit(picture));
}

// Every way status ends on one folder, each stream byte for byte: the lines
// of the edited pictures and the summary on standard output, warnings and
// repack's refusal on standard error, the exit status 0, 1 or 2.
TEST(StatusCommand, TellsEachEditOnItsStreamsByteForByte) {
  auto pixel = [](const IndexedPicture& p) { return bmp_of(changed_pixel(p, 5)); };
  // The new size needs 2 sectors, more than the entry can take in place, so this edit brings out
  // the appended placement.
  auto larger = [](const IndexedPicture& p) { return bmp_of(redrawn(p, 64, 48)); };
  // Takes its picture by value because it writes to the palette. Changing a pixel and a colour
  // together makes status name both, as "pixels, palette changed".
  auto new_colour = [](IndexedPicture p) {
    p = changed_pixel(p, 9);
    p.palette[7] = 0x1234;
    return bmp_of(p);
  };
  // Exchanges palette entries 3 and 5 and leaves the look of the picture as it was, so the same
  // edit is refused without a flag and counts as no edit at all with --remap.
  auto reordered = [](const IndexedPicture& p) { return bmp_of(swapped(p, 3, 5)); };
  struct Case {
    const char* what;
    // An empty list leaves the folder just as it was unpacked.
    std::vector<std::pair<const char*, std::function<Bytes(const IndexedPicture&)>>> edits;
    const char* stray;  // a file that matches no picture, or null
    // A flag must end in a space, because the folder's name is joined straight on to it: "--remap
    // " and "work" give "--remap work".
    std::string flags;
    int status;
    // The totals in the summaries hang together: rebuilt and unedited entries add up to 10, as 2 +
    // 8 where the twin follows its record and as 1 + 9 where one entry is rebuilt.
    std::string out, err;
  } cases[] = {
      {"nothing edited", {}, nullptr, "", 0,
       "status: nothing edited; repack would write original.CMP again\n", ""},
      {"one picture, its record's twin following", {{"CM010000.BMP", pixel}}, nullptr, "", 1,
       "CM010000.BMP: entry 0 (a plain picture): pixels changed; in place, 1 sector from sector 8\n"
       "CM010003.BMP: entry 3 (a plain picture): follows the edit of entry 0, whose sectors its "
       "index record names; in place, 1 sector from sector 8\n"
       "status: 1 picture edited; repack would rebuild 2 entries and write the archive; verify: "
       "all agree (7 pictures and 8 unedited entries compared)\n",
       ""},
      {"a picture grown out of its sectors, and a stray file", {{"CM010002.BMP", larger}},
       "CM01000O.BMP", "", 1,
       "CM010002.BMP: entry 2 (a compressed picture): size changed; appended, 2 sectors from "
       "sector 60003\n"
       "status: 1 picture edited; repack would rebuild 1 entry and write the archive; verify: "
       "all agree (7 pictures and 9 unedited entries compared)\n",
       "cmp-pack: warning: CM01000O.BMP: matches no picture of the archive; repack leaves it "
       "aside\n"},
      {"a new colour and a pixel, --new-palette", {{"CM010005.BMP", new_colour}}, nullptr,
       "--new-palette ", 1,
       "CM010005.BMP: entry 5 (a tiled screen): pixels, palette changed; in place, 63 sectors "
       "from sector 12\n"
       "status: 1 picture edited; repack would rebuild 1 entry and write the archive; verify: "
       "all agree (7 pictures and 9 unedited entries compared)\n",
       ""},
      {"a reordered palette: repack's refusal", {{"CM010005.BMP", reordered}}, nullptr, "", 2,
       "status: repack would refuse this folder\n",
       "cmp-pack: CM010005.BMP: palette entry 3 is #8850b0, the entry's own is #7878c8; an "
       "edited picture keeps its entry's palette (or repack with --remap or --new-palette)\n"},
      {"the same with --remap: the same look", {{"CM010005.BMP", reordered}}, nullptr, "--remap ",
       0, "status: nothing edited; repack would write original.CMP again\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    unpack_odd_archive(dir);
    for (const auto& edit : c.edits) edit_picture(dir, edit.first, edit.second);
    // Two bytes are no whole bitmap, yet only a warning is expected: the name alone sets the file
    // aside.
    if (c.stray != nullptr) write_file(dir / ("work/" + std::string(c.stray)), Bytes{'B', 'M'});
    StatusRun run = status_in(dir, c.flags + "work");
    // These checks do not stop the test, so one failing case shows its status and both streams
    // together.
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, as_written(c.out));
    EXPECT_EQ(run.err, as_written(c.err));
  }
}

// --json: the same findings as one document on standard output, nothing on
// standard error; repack's refusal and the warnings in it with cmp-pack's
// own prefix, as they would be printed.
TEST(StatusCommand, JsonHoldsTheLinesTheWarningsAndTheRefusal) {
  auto pixel = [](const IndexedPicture& p) { return bmp_of(changed_pixel(p, 5)); };
  auto reordered = [](const IndexedPicture& p) { return bmp_of(swapped(p, 3, 5)); };
  struct Case {
    const char* what;
    const char* file;
    std::function<Bytes(const IndexedPicture&)> edit;
    // Must equal the "exit_status" inside the expected document, which states the same number a
    // second time.
    int status;
    // Compared as text, so key order, indentation and the newline before the closing delimiter all
    // count.
    std::string json;
  } cases[] = {
      {"an edit and its record's twin, and a stray file", "CM010000.BMP", pixel, 1,
       R"json({
  "format": 2,
  "state": "edited",
  "exit_status": 1,
  "picture_count": 7,
  "edited_picture_count": 1,
  "rebuilt_entry_count": 2,
  "edits": [
    {
      "file": "CM010000.BMP",
      "entry_index": 0,
      "kind": "ss",
      "changed": [
        "pixels"
      ],
      "placed": {
        "where": "in_place",
        "start_sector": 8,
        "sector_count": 1
      }
    },
    {
      "file": "CM010003.BMP",
      "entry_index": 3,
      "kind": "ss",
      "follows_entry_index": 0,
      "placed": {
        "where": "in_place",
        "start_sector": 8,
        "sector_count": 1
      }
    }
  ],
  "warnings": [
    "cmp-pack: warning: CM01000O.BMP: matches no picture of the archive; repack leaves it aside"
  ],
  "refusals": [],
  "summary": "status: 1 picture edited; repack would rebuild 2 entries and write the archive; verify: all agree (7 pictures and 8 unedited entries compared)"
}
)json"},
      {"a refusal", "CM010005.BMP", reordered, 2,
       R"json({
  "format": 2,
  "state": "refused",
  "exit_status": 2,
  "picture_count": 7,
  "edited_picture_count": 0,
  "rebuilt_entry_count": 0,
  "edits": [],
  "warnings": [
    "cmp-pack: warning: CM01000O.BMP: matches no picture of the archive; repack leaves it aside"
  ],
  "refusals": [
    "cmp-pack: CM010005.BMP: palette entry 3 is #8850b0, the entry's own is #7878c8; an edited picture keeps its entry's palette (or repack with --remap or --new-palette)"
  ],
  "summary": "status: repack would refuse this folder"
}
)json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    unpack_odd_archive(dir);
    edit_picture(dir, c.file, c.edit);
    // Written in both cases, so the refused document has to carry the warning beside its refusal,
    // while its edits stay empty and its edit counts stay 0.
    write_file(dir / "work/CM01000O.BMP", Bytes{'B', 'M'});
    StatusRun run = status_in(dir, "--json work");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, as_written(c.json));
    // The text already matches at this point if all is well; this catches an expected document
    // that has drifted away from the schema.
    EXPECT_EQ(schema_faults(run.out, "status"), "");
    EXPECT_EQ(run.err, "");
  }
}

// A whole disc's work folder: each archive's line, then its warnings on
// standard error, then its indented lines, in the disc's order, as they
// reach one terminal.
TEST(StatusCommand, ADiscFolderTellsEachArchiveInTurn) {
  ScratchDir dir;
  write_file(dir / "CM01.CMP", sample_archive());
  write_file(dir / "CM02.CMP", odd_archive());
  ASSERT_EQ(run_edit("unpack " + shell_word(dir / "CM01.CMP") + " " + shell_word(dir / "CM02.CMP") +
                     " " + shell_word(dir / "work"))
                .status,
            0);
  std::string path = dir / "work/CM02/CM020000.BMP";
  IndexedPicture picture;
  ASSERT_EQ(read_bmp(view_of(read_file(path)), picture).why(), "");
  // One changed file gives two lines below, as record 3 names the sectors of entry 0, but it is
  // still counted as 1 edit.
  write_file(path, bmp_of(changed_pixel(picture, 5)));
  // The stray file goes into the first archive and the edit into the second, so a warning held
  // back to the end would land after the lines of CM02.CMP and fail the comparison.
  write_file(dir / "work/CM01/CM01000O.BMP", Bytes{'B', 'M'});
  // Both streams share one pipe here, unlike in status_in, because their order is under test:
  // ordinary lines still buffered when the warning is written would come out after it.
  CommandRun run = run_shell("cd " + shell_word(dir.path) + " && " +
                             tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") +
                             " status work 2>&1");
  EXPECT_EQ(run.status, 1);
  // The last line, the run's summary, ends with its time.
  std::string timed = as_written("cmp-pack: status work: 2 archives, 14 pictures, 1 edit in ");
  // The 14 pictures are 7 from each archive. The search runs from the end and stops short of the
  // time, which differs from run to run, so everything before this line can be compared exactly.
  std::size_t last = run.output.rfind(timed);
  ASSERT_NE(last, std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(0, last),
            as_written("CM01.CMP: unedited\n"
                       "cmp-pack: warning: CM01000O.BMP: matches no picture of the archive; "
                       "repack leaves it aside\n"
                       "CM02.CMP: 1 picture edited\n"
                       "  CM020000.BMP: entry 0 (a plain picture): pixels changed; in place, 1 "
                       "sector from sector 8\n"
                       "  CM020003.BMP: entry 3 (a plain picture): follows the edit of entry 0, "
                       "whose sectors its index record names; in place, 1 sector from sector 8\n"
                       "  status: 1 picture edited; repack would rebuild 2 entries and write the "
                       "archive; verify: all agree (7 pictures and 8 unedited entries compared)\n"
                       "status: 2 archives: 1 edited, 0 refused; repack would write 1 archive\n"));
  EXPECT_EQ(run.output.find('\n', last), run.output.size() - 1) << "one line, the last";
}

}  // namespace
