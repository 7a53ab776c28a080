// A whole disc through cmp-pack: archives built, unpacked together, edited,
// status, repack and verify, and cmp2bmp's pictures of the new archives;
// the progress line on a terminal, and -q.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmp-pack/tools_support.h"
#include "test_support.h"

namespace {

// A whole disc: archives made with cmp-pack build in disc/, unpacked into
// work/ together, edited in two archives, put back into out/ and checked
// with cmp2bmp, copied into bin/.
class Disc : public Extract {
 protected:
  // Builds the disc anew before each test, so one test's edits never reach the other. The bitmaps
  // have to be on disk before the build calls that name them.
  void SetUp() override {
    Extract::SetUp();
    std::filesystem::create_directories(work / "disc");
    // The modulus keeps pixel values below the size of the palette: at (5, 2) the sum is 29, which
    // gives 13 with mod 16 and 7 with mod 11. So left.bmp and right.bmp fit 4 bits and still
    // differ.
    auto pixels = [](int mod) { return [mod](int x, int y) { return (x * 3 + y * 7) % mod; }; };
    write_file(work / "disc/plain.bmp", bmp_file(40, 30, 8, 0, false, pixels(200)));
    write_file(work / "disc/wide.bmp", bmp_file(320, 20, 8, 0, false, pixels(97)));
    write_file(work / "disc/screen.bmp", bmp_file(512, 240, 8, 0, false, pixels(50)));
    write_file(work / "disc/left.bmp", bmp_file(288, 208, 4, 16, false, pixels(16)));
    write_file(work / "disc/right.bmp", bmp_file(288, 208, 4, 16, false, pixels(11)));
    write_file(work / "disc/strip.bmp", bmp_file(64, 8, 8, 0, false, pixels(31)));
    // CM01 and CM01A share a name part: their pictures take the same names.
    build("disc/CM01.CMP", {"ss:disc/plain.bmp", "lz:disc/wide.bmp", "seg:disc/screen.bmp"});
    // The "empty" item takes up an entry but yields no picture, so this archive has three entries
    // and counts 2 pictures.
    build("disc/CM01A.CMP", {"lz:disc/plain.bmp", "empty", "scb8:disc/strip.bmp"});
    // The pac item puts two bitmaps into one entry, so two entries count as 3 pictures. The disc's
    // total of 8 is 3 + 2 + 3.
    build("disc/CM02.CMP", {"ss:disc/wide.bmp", "pac:disc/left.bmp,disc/right.bmp"});
    // The name fits the CM* pattern but the seven bytes are no archive, which gives unpack
    // something to pass over.
    write_file(work / "disc/CM03.CMP", Bytes{'n', 'o', 't', ' ', 'C', 'M', 'P'});
  }

  void build(const std::string& archive, std::vector<std::string> items) {
    items.insert(items.begin(), {"build", archive});
    Ran built = cmp_pack(items);
    // A failed ASSERT_EQ returns without a value, so this helper has to stay void.
    ASSERT_EQ(built.status, 0) << built.err;
  }
};

TEST_F(Disc, UnpackEditStatusRepackVerifyAndCmp2bmpAgree) {
  // The pattern takes in all four CM files, CM03.CMP too, and leaves the bitmaps out. Passing one
  // over does not change the exit status.
  Ran unpacked = cmp_pack({"unpack", "disc/CM*", "work"});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_NE(unpacked.err.find("cmp-pack: disc/CM03.CMP: not a CMP archive; passed over"),
            std::string::npos)
      << unpacked.err;
  EXPECT_NE(unpacked.err.find("cmp-pack: unpack work: 3 archives, 8 pictures in "),
            std::string::npos)
      << unpacked.err;
  EXPECT_EQ(list_folder(work / "work"),
            (std::vector<std::string>{"CM01", "CM01A", "CM02", "disc.json", "index.html"}));
  // Each folder as a one-archive unpack makes it.
  for (const char* name : {"CM01", "CM01A", "CM02"}) {
    // Unpacks the same archive by itself and compares names and contents, manifest included.
    // Nothing in a folder may therefore depend on where it stands or on its neighbours, even for
    // CM01 and CM01A.
    Ran alone =
        cmp_pack({"unpack", std::string("disc/") + name + ".CMP", std::string("one-") + name});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(folder_files(work / ("work/" + std::string(name)), ""),
              folder_files(work / ("one-" + std::string(name)), ""))
        << name;
  }
  nlohmann::json disc = nlohmann::json::parse(file_text(work / "work/disc.json"));
  EXPECT_EQ(disc["format"], 2);
  EXPECT_EQ(disc["archive_count"], 3);
  ASSERT_EQ(disc["archives"].size(), 3u);
  // Index 1 is CM01A because the archives are listed in name order.
  EXPECT_EQ(disc["archives"][1]["picture_count"], 2);
  EXPECT_EQ(disc["archives"][1]["folder"], "CM01A");
  EXPECT_EQ(disc["archives"][1]["name"], "CM01A.CMP");
  EXPECT_EQ(disc["archives"][1]["path"], "disc/CM01A.CMP");
  EXPECT_EQ(disc["archives"][1]["size"], read_file(work / "disc/CM01A.CMP").size());
  std::string sheet = file_text(work / "work/index.html");
  for (const char* said : {"href=\"CM01/index.html\">CM01.CMP</a> · 3 pictures",
                           "href=\"CM01A/index.html\">CM01A.CMP</a> · 2 pictures",
                           "href=\"CM02/index.html\">CM02.CMP</a> · 3 pictures"})
    EXPECT_NE(sheet.find(said), std::string::npos) << said << " in " << sheet;

  // With nothing edited, repack succeeds without even creating the output folder.
  Ran nothing = cmp_pack({"repack", "work", "none"});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_NE(nothing.err.find("none: no archive is edited; nothing written"), std::string::npos)
      << nothing.err;
  EXPECT_FALSE(file_exists(work / "none"));
  Ran unedited = cmp_pack({"status", "work"});
  EXPECT_EQ(unedited.status, 0) << unedited.err;
  EXPECT_EQ(unedited.out, as_written("CM01.CMP: unedited\nCM01A.CMP: unedited\nCM02.CMP: unedited\n"
                                     "status: 3 archives: 0 edited, 0 refused; nothing edited\n"));

  // These edits must come after the unedited checks above. CM01A is left alone so that later steps
  // have one unedited archive beside two edited ones.
  edit_first_pixel(work / "work/CM01/CM010001.BMP");
  edit_first_pixel(work / "work/CM02/CM020101.BMP");  // the set's second picture
  Ran status = cmp_pack({"status", "work"});
  // Status 1 here means that edits were found, not that the command failed; the unedited run above
  // gave 0.
  EXPECT_EQ(status.status, 1) << status.err;
  // The second text runs across two archives' lines and so checks their order too. The edit lines
  // are matched only up to the semicolon.
  for (const char* said :
       {"CM01.CMP: 1 picture edited\n  CM010001.BMP: entry 1 (a compressed "
        "picture): pixels changed; ",
        "CM01A.CMP: unedited\nCM02.CMP: 1 picture edited\n  CM020101.BMP: entry 1 (a "
        "picture set): pixels changed; ",
        "status: 3 archives: 2 edited, 0 refused; repack would write 2 archives"})
    EXPECT_NE(status.out.find(as_written(said)), std::string::npos) << said << " in " << status.out;

  Ran json = cmp_pack({"status", "--json", "work"});
  EXPECT_EQ(json.status, 1);
  // With exceptions turned off, bad JSON gives a discarded value, which fails the is_object check
  // and prints the output instead of throwing.
  nlohmann::json told = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(told.is_object()) << json.out;
  EXPECT_EQ(told["exit_status"], 1);
  EXPECT_EQ(told["edited_archive_count"], 2);
  ASSERT_EQ(told["archives"].size(), 3u);
  EXPECT_EQ(told["archives"][0]["state"], "edited");
  EXPECT_EQ(told["archives"][0]["edited_picture_count"], 1);
  EXPECT_EQ(told["archives"][1]["state"], "unedited");
  // Each archive has an exit status of its own: 0 for CM01A, though the whole run reports 1.
  EXPECT_EQ(told["archives"][1]["exit_status"], 0);
  const nlohmann::json& edit = told["archives"][2]["edits"][0];
  EXPECT_EQ(edit["file"], "CM020101.BMP");
  EXPECT_EQ(edit["entry_index"], 1);
  // JSON gives the kind as the word build takes, where the text output says "a picture set".
  EXPECT_EQ(edit["kind"], "pac");
  EXPECT_EQ(edit["changed"], nlohmann::json::array({"pixels"}));
  EXPECT_EQ(told["summary"],
            "status: 3 archives: 2 edited, 0 refused; repack would write 2 archives");

  Ran repacked = cmp_pack({"repack", "work", "out"});
  ASSERT_EQ(repacked.status, 0) << repacked.err;
  // Only the two edited archives are written, which is why verify has to accept that CM01A is
  // absent.
  EXPECT_EQ(list_folder(work / "out"), (std::vector<std::string>{"CM01.CMP", "CM02.CMP"}));
  Ran verified = cmp_pack({"verify", "work", "out"});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_NE(
      verified.out.find(as_written("CM01A.CMP: unedited, not there (repack --all copies it)\n")),
      std::string::npos)
      << verified.out;
  // With --all the same absence counts as a difference, so the status turns from 0 to 1.
  Ran missing = cmp_pack({"verify", "--all", "work", "out"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("CM01A.CMP: missing; repack --all writes every archive of the disc"),
            std::string::npos)
      << missing.out;

  // cmp2bmp gives the edited pictures exactly as edited, every other one as unpacked.
  for (const char* name : {"CM01", "CM02"}) {
    // Read after the edits, so the expected set holds the edited bitmaps. Once the three files
    // that are not pictures are dropped, comparing whole maps also catches a missing or extra
    // picture.
    std::map<std::string, Bytes> expected = folder_files(work / ("work/" + std::string(name)), "");
    for (const char* note : {"original.CMP", "manifest.json", "index.html"}) expected.erase(note);
    EXPECT_EQ(cmp2bmp_pictures("out/" + std::string(name) + ".CMP"), expected) << name;
  }

  Ran all = cmp_pack({"repack", "--all", "work", "all"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(list_folder(work / "all"),
            (std::vector<std::string>{"CM01.CMP", "CM01A.CMP", "CM02.CMP"}));
  // An unedited archive comes through --all byte for byte, and an edited one comes out the same
  // with or without the flag.
  EXPECT_EQ(read_file(work / "all/CM01A.CMP"), read_file(work / "disc/CM01A.CMP"));
  EXPECT_EQ(read_file(work / "all/CM01.CMP"), read_file(work / "out/CM01.CMP"));
  EXPECT_EQ(cmp_pack({"verify", "--all", "work", "all"}).status, 0);
}

TEST_F(Disc, ProgressIsDrawnOnATerminalAndQuietLeavesItAndTheSummaryOut) {
  // Comparing the whole of stderr shows that -q keeps the notice about CM03.CMP and drops the
  // rest. This unpack also makes the folder that the status runs below read.
  ASSERT_EQ(cmp_pack({"unpack", "-q", "disc/CM*", "work"}).err,
            as_written("cmp-pack: disc/CM03.CMP: not a CMP archive; passed over\n"));
  // GTEST_SKIP returns from the test, so the piped check at the end is skipped as well.
  if (!tools.launcher.empty()) GTEST_SKIP() << "a native terminal";
  for (bool quiet : {false, true}) {
    std::vector<const char*> argv = {tools.cmp_pack.c_str(), "status", "work"};
    if (quiet) argv.push_back("-q");
    OnTerminal run = run_on_terminal(work.path, argv);
    const std::string& seen = run.seen;
    EXPECT_TRUE(run.succeeded) << seen;
    EXPECT_NE(seen.find("CM01A.CMP: unedited"), std::string::npos) << seen;
    // The carriage return marks a line redrawn in place; CM01A is the second of the three
    // archives.
    bool drawn = seen.find("\rCM01A.CMP: looking at its folder (2 of 3)") != std::string::npos;
    bool summed = seen.find("cmp-pack: status work: 3 archives, 8 pictures, 0 edits in ") !=
                  std::string::npos;
    EXPECT_EQ(drawn, !quiet) << seen;
    EXPECT_EQ(summed, !quiet) << seen;
  }
  // When stderr is no terminal the progress line is left out, but the summary still comes, as the
  // very first text there.
  Ran piped = cmp_pack({"status", "work"});
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.rfind("cmp-pack: status work: 3 archives, 8 pictures, 0 edits in ", 0), 0u)
      << piped.err;
}

}  // namespace
