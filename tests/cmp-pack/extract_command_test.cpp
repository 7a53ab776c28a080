// cmp-pack extract against cmp2bmp: the same pictures in one folder and
// their PNG files, what is there kept or replaced, failures named, help and
// bad usage, the progress line on a terminal only.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "cmp-pack/tools_support.h"
#include "png_check.h"
#include "test_support.h"

namespace {

// For each case cmp-pack runs twice, plain and then with --png, and the files it leaves are split
// by extension and held against the pictures cmp2bmp gives for the matching argument.
TEST_F(Extract, GivesCmp2bmpsPicturesInOneFolderAndTheirPngs) {
  struct Case {
    const char* what;
    std::vector<std::string> archives;
    std::string cmp2bmp_argument;
    std::string folder;  // empty: the current folder
  } cases[] = {
      {"one archive", {"data/CM01.CMP"}, "data/CM01.CMP", "out"},
      {"archives one by one", {"data/CM01", "data/cm02", "data/CM03.BMP"}, "data/CM*", "out"},
      {"a pattern, any case", {"data/cm0?"}, "data/CM*", "deep/er/"},
      {"a pattern and the current folder", {"data/*"}, "data/*", ""},
  };
  for (const Case& c : cases) {
    std::map<std::string, Bytes> expected = cmp2bmp_pictures(c.cmp2bmp_argument);
    ASSERT_FALSE(expected.empty()) << c.what;
    std::string here = work / "here";
    // Cleared once a case and not between the two runs, so that the BMPs and PNGs are collected
    // from the same folder; leftovers of the previous case would break the exact comparison.
    std::filesystem::remove_all(here);
    // Only this folder is made beforehand: out, and both levels of deep/er/, have to be created by
    // cmp-pack itself.
    std::filesystem::create_directories(here);
    for (bool png : {false, true}) {
      std::vector<std::string> args = {"extract", "-q"};
      if (png) args.push_back("--png");
      if (!c.folder.empty()) args.insert(args.end(), {"-o", c.folder});
      for (const std::string& archive : c.archives) args.push_back("../" + archive);
      Ran ran = cmp_pack(args, here);
      EXPECT_EQ(ran.status, 0) << c.what << ": " << ran.err;
      EXPECT_EQ(ran.out + ran.err, "") << c.what;
    }
    std::map<std::string, Bytes> bmps, pngs;
    // Both formats are keyed by the BMP name, so CM010000.PNG is filed in pngs as CM010000.BMP and
    // can be looked up by cmp2bmp's name. Whatever doesn't end in .PNG lands in bmps, where a
    // stray file makes the comparison fail.
    for (auto& [name, bytes] : folder_files(c.folder.empty() ? here : here + "/" + c.folder, "")) {
      std::string base = name.substr(0, name.size() - 4), extension = name.substr(base.size());
      (extension == ".PNG" ? pngs : bmps)[base + ".BMP"] = bytes;
    }
    EXPECT_EQ(bmps, expected) << c.what;
    ASSERT_EQ(pngs.size(), expected.size()) << c.what;
    for (const auto& [name, bmp] : expected) {
      // Checked before pngs[name] below, which would otherwise insert an empty picture for a
      // missing name. Together with the equal sizes this proves that both maps hold the same
      // names.
      ASSERT_EQ(pngs.count(name), 1u) << c.what << ": " << name;
      expect_png_matches_bmp(pngs[name], bmp, std::string(c.what) + ": " + name);
    }
  }
}

// Three bytes that are no picture stand in for an existing file, so a kept file and a rewritten
// one can't be confused. A kept picture is no failure: the status stays 0.
TEST_F(Extract, NoClobberKeepsWhatIsThereAndTheDefaultReplacesIt) {
  std::map<std::string, Bytes> expected = cmp2bmp_pictures("data/CM03");
  std::string out = work / "out";
  std::filesystem::create_directories(out);
  write_file(out + "/CM030001.BMP", Bytes{'o', 'l', 'd'});
  Ran kept = cmp_pack({"extract", "--no-clobber", "-o", "out", "data/CM03"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("1 picture written (1 kept) from 1 archive into out"), std::string::npos)
      << kept.err;
  EXPECT_EQ(read_file(out + "/CM030001.BMP"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(read_file(out + "/CM030000.BMP"), expected["CM030000.BMP"]);

  // Runs into the same folder, where CM030001.BMP still holds the three bytes. Comparing the whole
  // folder shows that they were replaced and that nothing else was left behind.
  Ran replaced = cmp_pack({"extract", "-q", "-o", "out", "data/CM03"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(folder_files(out, ""), expected);

  // A kept picture first: the ones written after it count as written.
  std::filesystem::create_directories(work / "first");
  write_file(work / "first/CM010000.BMP", Bytes{'o', 'l', 'd'});
  Ran first = cmp_pack({"extract", "--no-clobber", "-o", "first", "data/CM01"});
  EXPECT_NE(first.err.find("6 pictures written (1 kept) from 1 archive"), std::string::npos)
      << first.err;
}

// Three arguments fail in different ways: CM00 is no archive, a folder blocks CM01's first
// picture, and CM77 doesn't exist. CM03 comes last, so its pictures appear only if the run
// outlives all three.
TEST_F(Extract, AFailedArchiveOrPictureIsNamedAndTheRunGoesOn) {
  write_file(data + "/CM00.CMP", Bytes{'N', 'O', 'T'});
  std::filesystem::create_directories(work / "out/CM010000.BMP");  // in a picture's place
  Ran ran = cmp_pack({"extract", "-o", "out", "data/CM00", "data/CM01", "data/CM77", "data/CM03"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  for (const char* said : {"CM00.CMP: not a CMP archive", "CM010000.BMP: ",
                           "CM01.CMP: left unfinished; going on with the next archive",
                           "no archive matches data/CM77.CMP", "3 failures"}) {
    EXPECT_NE(ran.err.find(said), std::string::npos) << said << " in " << ran.err;
  }
  EXPECT_TRUE(file_exists(work / "out/CM030000.BMP"));
  EXPECT_TRUE(file_exists(work / "out/CM030001.BMP"));
  EXPECT_FALSE(file_exists(work / "out/CM010001.BMP")) << "CM01 is left at its failure";

  // The output folder is named after an existing file, so it can't be created. Searching backwards
  // from position 0 matches only at the start, so this message must be the first thing on standard
  // error.
  Ran no_folder = cmp_pack({"extract", "-o", "data/CM03.CMP", "data/CM03"});
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_EQ(no_folder.err.rfind("cmp-pack: data/CM03.CMP: ", 0), 0u) << no_folder.err;
}

// cmd passes single quotes on as part of an argument: the Windows build's
// examples quote as cmd does, with its paths' backslashes.
TEST_F(Extract, HelpExamplesQuoteAsTheShellDoes) {
  // A launcher is set only for the Windows build, and that decides which of the two quotings the
  // help must show.
  bool windows = !tools.launcher.empty();
  struct Case {
    std::vector<std::string> args;
    std::string posix, cmd;  // in the help
  } cases[] = {
      {{"--help"}, "'data/CM*'", "\"data\\CM*\""},
      {{"extract", "--help"}, "'data/CM*'", "\"data\\CM*\""},
      {{"unpack", "--help"}, "unpack 'data/CM*' disc-work", "unpack \"data\\CM*\" disc-work"},
      {{"build", "--help"}, "'cmp-pack OUTPUT.CMP ITEM...'", "\"cmp-pack OUTPUT.CMP ITEM...\""},
  };
  for (const Case& c : cases) {
    Ran ran = cmp_pack(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(ran.status, 0);
    EXPECT_NE(ran.out.find(windows ? c.cmd : c.posix), std::string::npos) << ran.out;
    // Finding the cmd form isn't enough, since the help could show both; these searches rule out a
    // single-quoted example beside it.
    if (windows) {
      EXPECT_EQ(ran.out.find("'data"), std::string::npos) << ran.out;
      EXPECT_EQ(ran.out.find("'cmp-pack"), std::string::npos) << ran.out;
    }
  }
}

TEST_F(Extract, HelpVersionAndBadUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // in standard output for status 0, standard error otherwise
  } cases[] = {
      {{"--help"}, 0, "extract"},
      {{"--help"}, 0, "--no-clobber"},
      {{"--help"}, 0, "--json"},
      {{"extract", "--help"}, 0, "--png"},
      {{"list", "--help"}, 0, "--json"},
      {{"build", "--help"}, 0, "pac:P1.BMP,P2.BMP"},
      {{"sample", "--help"}, 0, "OUTPUT.CMP"},
      {{"--version"}, 0, "cmp-pack " CMP2BMP_VERSION},
      {{}, 2, "subcommand"},
      {{"extract"}, 2, "ARCHIVE is required"},
      {{"extract", "--bogus", "data/CM01"}, 2, "--bogus"},
      {{"extract", "-o"}, 2, "-o"},
      {{"list"}, 2, "ARCHIVE is required"},
      {{"list", "--bogus", "a"}, 2, "--bogus"},
      {{"typo"}, 2, "cmp-pack: typo: no such command"},
      {{"list", "data/CM77.CMP"}, 2, "data/CM77.CMP: No such file or directory"},
  };
  for (const Case& c : cases) {
    Ran ran = cmp_pack(c.args);
    // args.back() needs at least one element, and one case passes no arguments at all.
    std::string what = c.args.empty() ? "(nothing)" : c.args[0] + " " + c.args.back();
    EXPECT_EQ(ran.status, c.status) << what;
    // The status picks the stream: help and version text belongs on standard output, a usage error
    // on standard error.
    EXPECT_NE((c.status == 0 ? ran.out : ran.err).find(c.said), std::string::npos)
        << what << ": " << ran.out << ran.err;
    // A script that reads standard output must not take an error message for results.
    if (c.status != 0) {
      EXPECT_EQ(ran.out, "") << what;
    }
  }
}

// The progress line is drawn on a terminal, and never on a pipe or with -q.
TEST_F(Extract, ProgressIsDrawnOnATerminalOnly) {
  // run_on_terminal is handed the cmp-pack program itself, with no launcher in front, so a build
  // that needs one can't run here.
  if (!tools.launcher.empty()) GTEST_SKIP() << "a native terminal";
  // One entry and 500 entries give the 501 pictures of the summary, and cover the singular and
  // plural wording of the progress line.
  write_file(data + "/CM08.CMP", archive_of_copies(plain_entry(64, 64, 3), 1));
  write_file(data + "/CM09.CMP", archive_of_copies(plain_entry(64, 64, 3), 500));
  for (bool quiet : {false, true}) {
    std::vector<const char*> argv = {
        tools.cmp_pack.c_str(), "extract", "-o", "out", "data/CM08", "data/CM09"};
    if (quiet) argv.push_back("-q");
    OnTerminal run = run_on_terminal(work.path, argv);
    const std::string& seen = run.seen;
    EXPECT_TRUE(run.succeeded) << seen;
    if (quiet) {
      EXPECT_EQ(seen, "");
    } else {
      // The carriage return puts each drawing over the one before it. For CM09 both the 0/500 and
      // the 500/500 states must show, so the line has to be drawn before the first entry and again
      // after the last.
      EXPECT_NE(seen.find("\rdata/CM08.CMP: 1/1 entries, 1 picture, "), std::string::npos) << seen;
      EXPECT_NE(seen.find("\rdata/CM09.CMP: 0/500 entries, 0 pictures, "), std::string::npos)
          << seen;
      EXPECT_NE(seen.find("\rdata/CM09.CMP: 500/500 entries, 500 pictures, "), std::string::npos)
          << seen;
      EXPECT_NE(seen.find(" MB/s"), std::string::npos) << seen;
      EXPECT_NE(seen.find("cmp-pack: 501 pictures written from 2 archives into out in "),
                std::string::npos)
          << seen;
    }
  }
  // The same archive without a terminal and without -q: the summary still comes, and comes first.
  // The word "entries" and the carriage return mark the progress line, so neither may appear.
  Ran piped = cmp_pack({"extract", "-o", "out", "data/CM09"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err.find("entries"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.rfind("cmp-pack: 500 pictures written from 1 archive into out in ", 0), 0u)
      << piped.err;
}

}  // namespace
