// The disc commands as a library: what each archive tells reaches the hooks
// in the disc's order, what a command ends with comes back in words without
// the program's name, and nothing is printed on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "workflow/disc_work.h"

namespace {

namespace fs = std::filesystem;

// Runs step with standard output and error sent to a file; gives back what
// reached them.
std::string printed_by(const std::function<void()>& step) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  int out = dup(1), err = dup(2);
  dup2(fileno(sink), 1);
  dup2(fileno(sink), 2);
  step();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  std::string text;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
  std::fclose(sink);
  return text;
}

// Every hook of the four commands, each call kept as a line.
struct Heard : UnpackHooks, StatusHooks, RepackHooks, VerifyHooks {
  std::vector<std::string> lines, json;
  int working_calls = 0;
  void working(const std::string&) override { ++working_calls; }
  void unpacked(const std::string& text) override { lines.push_back(text); }
  void told(const DiscArchive& archive, const ArchiveStatus& status) override {
    lines.push_back(archive.name + ": " + status.state);
    json.push_back(status.json);
  }
  void told(const DiscArchive& archive, const ArchiveRepack& repack) override {
    std::string line = archive.name + (repack.refused() ? ": refused" : ": planned");
    for (const std::string& problem : repack.problems) line += "; " + problem;
    lines.push_back(line);
  }
  void told(const ArchiveCheck& check) override { lines.push_back(check.lines.back()); }
};

// Three one-picture archives A, B and C unpacked as a disc into work, B's picture edited.
struct EditedDisc {
  ScratchDir scratch;
  std::string work = scratch / "work", outdir = scratch / "new";
  DiscRun run;

  EditedDisc() {
    std::vector<std::string> paths;
    for (const char* name : {"A", "B", "C"}) {
      paths.push_back(scratch / (std::string(name) + ".CMP"));
      write_file(paths.back(),
                 make_archive({plain_entry(16, 8, static_cast<std::uint32_t>(name[0]))}));
    }
    Disc disc;
    std::vector<std::string> passed_over;
    EXPECT_FALSE(gather_disc(paths, disc, passed_over));
    Heard heard;
    EXPECT_EQ(unpack_disc(disc, work, run, heard).status, ExitSuccess);
    EXPECT_EQ(work_folder_faults(work), "");
    for (const std::string& file : list_folder(work + "/B")) {
      if (fs::path(file).extension() == ".BMP") edit_first_pixel(work + "/B/" + file);
    }
  }
};

TEST(DiscWork, UnpackTellsEachArchiveInOrderAndPassesOverWhatIsNoArchive) {
  ScratchDir scratch;
  std::vector<std::string> paths;
  for (const char* name : {"C", "A", "notes", "B"}) {
    paths.push_back(scratch / (std::string(name) + ".CMP"));
    write_file(paths.back(), name[0] == 'n'
                                 ? Bytes(100, 'x')
                                 : make_archive({plain_entry(16, 8), plain_entry(8, 8)}));
  }
  std::string work = scratch / "work";
  Disc disc;
  std::vector<std::string> passed_over;
  Refusal gathered;
  DiscOutcome outcome;
  Heard heard;
  DiscRun run;
  std::string printed = printed_by([&] {
    gathered = gather_disc(paths, disc, passed_over);
    outcome = unpack_disc(disc, work, run, heard);
  });
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(gathered);
  EXPECT_EQ(passed_over, std::vector<std::string>{paths[2]});
  std::vector<std::string> expected;
  for (const char* name : {"C", "A", "B"}) expected.push_back(work + "/" + name + ": 2 pictures");
  EXPECT_EQ(heard.lines, expected);
  EXPECT_GE(heard.working_calls, 3);
  EXPECT_EQ(outcome.status, ExitSuccess);
  EXPECT_TRUE(outcome.completed);
  EXPECT_TRUE(outcome.told.empty());
  EXPECT_EQ(outcome.archives, 3);
  EXPECT_EQ(outcome.pictures, 6);
  EXPECT_TRUE(file_exists(work + "/disc.json"));
  // The disc's sheet shows each archive's first pictures, from its folder.
  Bytes sheet = read_file(work + "/index.html");
  std::string html(sheet.begin(), sheet.end());
  for (const char* name : {"C", "A", "B"}) {
    for (const std::string& file : list_folder(work + "/" + name)) {
      if (fs::path(file).extension() != ".BMP") continue;
      EXPECT_NE(html.find("<img src=\"" + std::string(name) + "/" + file + "\""), std::string::npos)
          << file;
    }
  }

  // Into a folder that is not empty: refused in words, before anything is unpacked.
  heard.lines.clear();
  printed = printed_by([&] { outcome = unpack_disc(disc, work, run, heard); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(outcome.status, ExitRefused);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.told,
            std::vector<std::string>{work + ": not empty; unpack fills an empty folder only"});
  EXPECT_TRUE(heard.lines.empty());
}

TEST(DiscWork, StatusRepackAndVerifyTellTheEditedArchiveAndEndInWords) {
  EditedDisc disc;
  Heard status, repack, verify;
  DiscOutcome told_status, repacked, verified;
  std::string printed = printed_by([&] {
    told_status = status_disc(disc.work, disc.run, status);
    repacked = repack_disc(disc.work, disc.outdir, disc.run, repack);
    verified = verify_disc(disc.work, disc.outdir, disc.run, verify);
  });
  EXPECT_EQ(printed, "");

  EXPECT_EQ(status.lines, (std::vector<std::string>{"A.CMP: unedited", "B.CMP: 1 picture edited",
                                                    "C.CMP: unedited"}));
  EXPECT_EQ(told_status.status, ExitFailure);
  EXPECT_EQ(told_status.report,
            std::vector<std::string>{"status: 3 archives: 1 edited, 0 refused; repack would "
                                     "write 1 archive"});
  EXPECT_EQ(told_status.edits, 1);
  EXPECT_EQ(told_status.page, "") << "no page unless asked";
  // With html, one page: a section per archive, the edited one's three pictures inside it.
  DiscRun paged_run = disc.run;
  paged_run.html = true;
  Heard paged_status;
  std::string page = status_disc(disc.work, paged_run, paged_status).page;
  auto count = [&page](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("<section>"), 3u);
  EXPECT_EQ(count("data:image/png;base64,"), 3u);
  EXPECT_LT(page.find("<h2>A.CMP (A)</h2>"), page.find("<h2>B.CMP (B)</h2>"));
  EXPECT_NE(page.find("status: 3 archives: 1 edited, 0 refused"), std::string::npos);

  EXPECT_EQ(repack.lines,
            (std::vector<std::string>{"A.CMP: planned", "B.CMP: planned", "C.CMP: planned"}));
  EXPECT_EQ(repacked.status, ExitSuccess);
  ASSERT_EQ(repacked.told.size(), 1u);
  EXPECT_EQ(repacked.told[0].rfind(disc.outdir + "/B.CMP: 1 entry rebuilt; verify: all agree", 0),
            0u)
      << repacked.told[0];
  EXPECT_EQ(list_folder(disc.outdir), std::vector<std::string>{"B.CMP"});

  EXPECT_EQ(verify.lines[0], "A.CMP: unedited, not there (repack --all copies it)");
  EXPECT_EQ(verify.lines[1].rfind("B.CMP: verify: all agree", 0), 0u) << verify.lines[1];
  EXPECT_EQ(verified.status, ExitSuccess);
  EXPECT_EQ(verified.report, std::vector<std::string>{
                                 "verify: 3 archives: 3 agree, 0 differ, 0 cannot be verified"});
}

TEST(DiscWork, ARefusedArchiveComesBackWithItsWordsAndTheDiscsLine) {
  EditedDisc disc;
  fs::remove_all(disc.work + "/B");
  std::string missing = disc.work + "/B: is missing; unpack made it";
  Heard repack, status;
  DiscOutcome repacked, told_status;
  disc.run.json = true;
  disc.run.said = "tool: ";
  std::string printed = printed_by([&] {
    repacked = repack_disc(disc.work, disc.outdir, disc.run, repack);
    told_status = status_disc(disc.work, disc.run, status);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(repack.lines[1], "B.CMP: refused; " + missing);
  EXPECT_EQ(repacked.status, ExitRefused);
  EXPECT_EQ(repacked.told,
            std::vector<std::string>{disc.outdir + ": nothing written: 1 archive of 3 refused"});
  EXPECT_FALSE(fs::exists(disc.outdir)) << "the folder repack made is taken away again";

  // --json quotes the refusal after the name the front end gives.
  EXPECT_EQ(told_status.status, ExitRefused);
  EXPECT_EQ(schema_faults(status.json[1], "status"), "");
  nlohmann::json archive = nlohmann::json::parse(status.json[1]);
  EXPECT_EQ(archive["refusals"], nlohmann::json::array({"tool: " + missing}));
  EXPECT_TRUE(told_status.report.empty());
  nlohmann::json document = nlohmann::json::parse(told_status.document);
  EXPECT_EQ(schema_faults(told_status.document, "status"), "");
  EXPECT_EQ(document["exit_status"], 2);
  EXPECT_EQ(document["refused_archive_count"], 1);
  EXPECT_EQ(document["archives"][1]["state"], "refused");
}

TEST(DiscWork, ACommandRefusedBeforeItsArchivesTellsNoneAndSaysWhy) {
  EditedDisc disc;
  ScratchDir other;
  struct Case {
    const char* command;
    std::function<DiscOutcome(Heard&)> run;
    std::string why;
  } cases[] = {
      {"status of a folder without disc.json",
       [&](Heard& heard) { return status_disc(other.path, disc.run, heard); }, "disc.json"},
      {"repack into the work folder",
       [&](Heard& heard) { return repack_disc(disc.work, disc.work + "/A", disc.run, heard); },
       disc.work + "/A: is " + disc.work + " or inside it"},
      {"verify of a folder that is not there",
       [&](Heard& heard) { return verify_disc(disc.work, other / "none", disc.run, heard); },
       other / "none" + ": is no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Heard heard;
    DiscOutcome outcome;
    EXPECT_EQ(printed_by([&] { outcome = c.run(heard); }), "");
    EXPECT_EQ(outcome.status, ExitRefused);
    EXPECT_FALSE(outcome.completed);
    EXPECT_TRUE(heard.lines.empty());
    ASSERT_EQ(outcome.told.size(), 1u);
    EXPECT_NE(outcome.told[0].find(c.why), std::string::npos) << outcome.told[0];
    EXPECT_EQ(outcome.told[0].find("cmp-pack"), std::string::npos) << outcome.told[0];
  }
}

}  // namespace
