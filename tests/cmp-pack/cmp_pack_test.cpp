// cmp-pack's commands end to end: build and sample, extract against cmp2bmp,
// list --json against the plain listing, help and bad usage.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "decoders/extract_archive.h"
#include "decoders/listing.h"
#include "encoders/archive_writer.h"
#include "encoders/entries.h"
#include "encoders/lz_compress.h"
#include "encoders/sample.h"
#include "image/encode_png.h"
#include "image/write_bmp.h"
#include "png_check.h"
#include "test_support.h"

namespace {

// The cmp-pack under test.
std::string cmp_pack_words() {
  return tool_command(CMP_PACK_EXE, "CMP_PACK_E2E_EXE");
}

int exit_status(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command itself: a refused item leaves no output file and exits with 2.
TEST(CmpPackCommand, RefusalsExitWithTwoAndWriteNothing) {
  ScratchDir dir;
  write_file(dir / "wide.bmp", bmp_file(12, 4, 8, 0, false, [](int, int) { return 1; }));
  write_file(dir / "ok.bmp", bmp_file(16, 4, 8, 0, false, [](int, int) { return 1; }));
  // 300 pictures of a set take 300 tile maps: more than the 267 sectors loaded.
  write_file(dir / "frame.bmp",
             bmp_file(288, 208, 4, 16, false, [](int x, int) { return x % 16; }));
  std::string many_frames = "pac:frame.bmp";
  for (int i = 1; i < 300; ++i) many_frames += ",frame.bmp";
  std::string items[] = {"scb8:wide.bmp", "ss:missing.bmp",  "bogus:ok.bmp", "nothing",
                         "seg:ok.bmp",    "raw:missing.bin", many_frames};
  for (const std::string& item : items) {
    std::string command = "cd '" + dir.path + "' && " + cmp_pack_words() + " out.CMP ss:ok.bmp " +
                          item + " 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << item;
    EXPECT_FALSE(file_exists(dir / "out.CMP")) << item;
  }
  std::string command = "cd '" + dir.path + "' && " + cmp_pack_words() +
                        " out.CMP ss:ok.bmp lz:ok.bmp scb8:ok.bmp empty";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(file_exists(dir / "out.CMP"));
}

// The sample archive holds an entry of every kind, and the list command shows
// them; wrong use says how it is used, and an unreadable or foreign archive is
// refused, all with status 2.
TEST(CmpPackCommand, WritesTheSampleAndListsArchives) {
  ScratchDir dir;
  std::string in_dir = "cd '" + dir.path + "' && " + cmp_pack_words() + " ";
  ASSERT_EQ(exit_status(in_dir + "--sample sample.CMP"), 0);
  ASSERT_EQ(exit_status(in_dir + "list sample.CMP >listing"), 0);
  Bytes listing = read_file(dir / "listing");
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            as_written("index  start  sectors  kind\n"
                       "    0      6       32  ss    320x200\n"
                       "    1     38        4  lz    320x200\n"
                       "    2     42        3  seg   512x240\n"
                       "    3     45        5  pac   3 x 288x208\n"
                       "    4     50       17  scb8  256x128\n"
                       "    5     67        1  anp   (skipped)\n"
                       "    6      0        0  empty\n"));
  write_file(dir / "ok.bmp", bmp_file(16, 4, 8, 0, false, [](int, int) { return 1; }));
  for (const char* wrong :
       {"", "list", "list a b", "--sample", "list missing.CMP", "list ok.bmp"}) {
    EXPECT_EQ(exit_status(in_dir + wrong + " 2>/dev/null"), 2) << wrong;
  }
}

// The tools under test: the native builds, or Windows ones under a launcher
// such as wine.
struct Tools {
  std::string cmp_pack = CMP_PACK_EXE;
  std::string cmp2bmp = CMP2BMP_EXE;
  std::string launcher;
};

Tools tools_under_test() {
  Tools tools;
  if (const char* exe = std::getenv("CMP_PACK_E2E_EXE")) tools.cmp_pack = exe;
  if (const char* exe = std::getenv("CMP2BMP_E2E_EXE")) tools.cmp2bmp = exe;
  if (const char* launcher = std::getenv("CMP2BMP_E2E_LAUNCHER")) tools.launcher = launcher;
  return tools;
}

struct Ran {
  int status;
  std::string out, err;
};

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs program with args in cwd through a shell, standard input empty.
Ran run_in(const std::string& cwd, const std::string& program, const std::vector<std::string>& args,
           const std::string& launcher = "") {
  std::string command = "cd '" + cwd + "' && " + launcher + " '" + program + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  std::string outputs =
      (std::filesystem::temp_directory_path() / ("cmp-pack-test-" + std::to_string(getpid()) + "."))
          .string();
  std::string out = outputs + "out", err = outputs + "err";
  int status = std::system((command + " </dev/null >'" + out + "' 2>'" + err + "'").c_str());
  Ran ran = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(out), file_text(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return ran;
}

std::map<std::string, Bytes> folder_files(const std::string& folder, const std::string& except) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : list_folder(folder)) {
    if (name != except) files[name] = read_file(folder + "/" + name);
  }
  return files;
}

Bytes picture_set(std::int32_t pictures, std::uint32_t seed) {
  std::vector<IndexedPicture> set(static_cast<std::size_t>(pictures),
                                  make_picture(288, 208, 16, seed));
  for (std::int32_t p = 1; p < pictures; ++p) {
    IndexedPicture other = make_picture(288, 208, 16, seed + static_cast<std::uint32_t>(p));
    set[static_cast<std::size_t>(p)].pixels = other.pixels;
  }
  Bytes entry;
  EXPECT_EQ(make_pac_entry(set, entry).why(), "");
  return entry;
}

// Archives in data/, work/ the current folder: cmp-pack's pictures against
// those of cmp2bmp, copied into bin/.
class Extract : public testing::Test {
 protected:
  ScratchDir work;
  Tools tools = tools_under_test();
  std::string data = work / "data";
  std::string bin = work / "bin";
  std::string cmp2bmp_name = std::filesystem::path(tools.cmp2bmp).filename().string();

  void SetUp() override {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(tools.cmp2bmp, bin + "/" + cmp2bmp_name);
    // The palette of CM01's last picture carries into CM02's probe, and
    // CM02's set palette into CM03's probe.
    write_file(data + "/CM01.CMP", make_archive(make_sample_entries()));
    write_file(data + "/cm02.cmp", make_archive({palette_probe(), picture_set(2, 5), {}}));
    write_file(data + "/CM03.CMP", make_archive({palette_probe(), plain_entry(333, 7, 9)}));
  }

  Ran cmp_pack(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_in(cwd.empty() ? work.path : cwd, tools.cmp_pack, args, tools.launcher);
  }

  std::map<std::string, Bytes> cmp2bmp_pictures(const std::string& argument) {
    for (const std::string& name : list_folder(bin)) {
      if (name != cmp2bmp_name) std::filesystem::remove(bin + "/" + name);
    }
    Ran ran = run_in(work.path, bin + "/" + cmp2bmp_name, {argument}, tools.launcher);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return folder_files(bin, cmp2bmp_name);
  }
};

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
    std::filesystem::remove_all(here);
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
    for (auto& [name, bytes] : folder_files(c.folder.empty() ? here : here + "/" + c.folder, "")) {
      std::string base = name.substr(0, name.size() - 4), extension = name.substr(base.size());
      (extension == ".PNG" ? pngs : bmps)[base + ".BMP"] = bytes;
    }
    EXPECT_EQ(bmps, expected) << c.what;
    ASSERT_EQ(pngs.size(), expected.size()) << c.what;
    for (const auto& [name, bmp] : expected) {
      ASSERT_EQ(pngs.count(name), 1u) << c.what << ": " << name;
      expect_png_matches_bmp(pngs[name], bmp, std::string(c.what) + ": " + name);
    }
  }
}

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

  Ran no_folder = cmp_pack({"extract", "-o", "data/CM03.CMP", "data/CM03"});
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_EQ(no_folder.err.rfind("cmp-pack: data/CM03.CMP: ", 0), 0u) << no_folder.err;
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
      {{"list", "--json", "a", "b"}, 2, "b"},
      {{"typo"}, 2, "cmp-pack: typo: no such command"},
      {{"list", "data/CM77.CMP"}, 2, "data/CM77.CMP: No such file or directory"},
  };
  for (const Case& c : cases) {
    Ran ran = cmp_pack(c.args);
    std::string what = c.args.empty() ? "(nothing)" : c.args[0] + " " + c.args.back();
    EXPECT_EQ(ran.status, c.status) << what;
    EXPECT_NE((c.status == 0 ? ran.out : ran.err).find(c.said), std::string::npos)
        << what << ": " << ran.out << ran.err;
    if (c.status != 0) {
      EXPECT_EQ(ran.out, "") << what;
    }
  }
}

// Each record of the JSON listing agrees with its plain line, and its picture
// names are the files extract writes.
TEST_F(Extract, TheJsonListingIsThePlainListingWithPictureNames) {
  std::vector<Bytes> entries = make_sample_entries();
  // A set at entry 0 whose short codes would be other entries' codes: long names.
  entries.insert(entries.begin(), picture_set(3, 2));
  write_file(data + "/CM05.CMP", make_archive(entries));
  Ran json = cmp_pack({"list", "--json", "data/CM05.CMP"});
  Ran plain_listing = cmp_pack({"list", "data/CM05.CMP"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(plain_listing.status, 0) << plain_listing.err;
  nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["archive"], "data/CM05.CMP");
  EXPECT_EQ(document["size"], read_file(data + "/CM05.CMP").size());
  EXPECT_EQ(document["entries"], entries.size());

  std::istringstream lines(plain_listing.out);
  std::string line;
  std::getline(lines, line);  // the column heads
  std::set<std::string> listed_names;
  for (const nlohmann::json& record : document["records"]) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    int index, start, sectors;
    std::string kind;
    fields >> index >> start >> sectors >> kind;
    EXPECT_EQ(record["index"], index) << line;
    EXPECT_EQ(record["start"], start) << line;
    EXPECT_EQ(record["sectors"], sectors) << line;
    EXPECT_EQ(record["kind"], kind) << line;
    if (record.contains("width")) {
      std::string size = std::to_string(record["width"].get<int>()) + "x" +
                         std::to_string(record["height"].get<int>());
      EXPECT_NE(line.find(size), std::string::npos) << line;
    }
    for (const nlohmann::json& picture : record["pictures"]) {
      EXPECT_EQ(picture["colours"], kind == "pac" ? 16 : 256) << line;
      EXPECT_EQ(picture["width"], record["width"]) << line;
      listed_names.insert(picture["name"].get<std::string>() + ".BMP");
    }
    if (kind == "pac") {
      EXPECT_EQ(record["set_pictures"], record["pictures"].size()) << line;
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;

  ASSERT_EQ(cmp_pack({"extract", "-q", "-o", "out", "data/CM05"}).status, 0);
  std::set<std::string> written;
  for (auto& [name, bytes] : folder_files(work / "out", "")) written.insert(name);
  EXPECT_EQ(listed_names, written);
  EXPECT_EQ(written.count("CM0500000002.BMP"), 1u);
}

// What a cmp-pack run in folder shows on a terminal of its own, and whether
// it ended with status 0.
struct OnTerminal {
  std::string seen;
  bool succeeded = false;
};
OnTerminal run_on_terminal(const std::string& folder, std::vector<const char*> argv) {
  OnTerminal run;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    argv.push_back(nullptr);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  char block[4096];
  for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
    run.seen.append(block, static_cast<std::size_t>(got));
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The progress line is drawn on a terminal, and never on a pipe or with -q.
TEST_F(Extract, ProgressIsDrawnOnATerminalOnly) {
  if (!tools.launcher.empty()) GTEST_SKIP() << "a native terminal";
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
  Ran piped = cmp_pack({"extract", "-o", "out", "data/CM09"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err.find("entries"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.rfind("cmp-pack: 500 pictures written from 1 archive into out in ", 0), 0u)
      << piped.err;
}

// A whole disc: archives made with cmp-pack build in disc/, unpacked into
// work/ together, edited in two archives, put back into out/ and checked
// with cmp2bmp, copied into bin/.
class Disc : public Extract {
 protected:
  void SetUp() override {
    Extract::SetUp();
    std::filesystem::create_directories(work / "disc");
    auto pixels = [](int mod) { return [mod](int x, int y) { return (x * 3 + y * 7) % mod; }; };
    write_file(work / "disc/plain.bmp", bmp_file(40, 30, 8, 0, false, pixels(200)));
    write_file(work / "disc/wide.bmp", bmp_file(320, 20, 8, 0, false, pixels(97)));
    write_file(work / "disc/screen.bmp", bmp_file(512, 240, 8, 0, false, pixels(50)));
    write_file(work / "disc/left.bmp", bmp_file(288, 208, 4, 16, false, pixels(16)));
    write_file(work / "disc/right.bmp", bmp_file(288, 208, 4, 16, false, pixels(11)));
    write_file(work / "disc/strip.bmp", bmp_file(64, 8, 8, 0, false, pixels(31)));
    // CM01 and CM01A share a name part: their pictures take the same names.
    build("disc/CM01.CMP", {"ss:disc/plain.bmp", "lz:disc/wide.bmp", "seg:disc/screen.bmp"});
    build("disc/CM01A.CMP", {"lz:disc/plain.bmp", "empty", "scb8:disc/strip.bmp"});
    build("disc/CM02.CMP", {"ss:disc/wide.bmp", "pac:disc/left.bmp,disc/right.bmp"});
    write_file(work / "disc/CM03.CMP", Bytes{'n', 'o', 't', ' ', 'C', 'M', 'P'});
  }

  void build(const std::string& archive, std::vector<std::string> items) {
    items.insert(items.begin(), {"build", archive});
    Ran built = cmp_pack(items);
    ASSERT_EQ(built.status, 0) << built.err;
  }
};

TEST_F(Disc, UnpackEditStatusRepackVerifyAndCmp2bmpAgree) {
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
    Ran alone =
        cmp_pack({"unpack", std::string("disc/") + name + ".CMP", std::string("one-") + name});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(folder_files(work / ("work/" + std::string(name)), ""),
              folder_files(work / ("one-" + std::string(name)), ""))
        << name;
  }
  nlohmann::json disc = nlohmann::json::parse(file_text(work / "work/disc.json"));
  ASSERT_EQ(disc["archives"].size(), 3u);
  EXPECT_EQ(disc["archives"][1]["folder"], "CM01A");
  EXPECT_EQ(disc["archives"][1]["name"], "CM01A.CMP");
  EXPECT_EQ(disc["archives"][1]["path"], "disc/CM01A.CMP");
  EXPECT_EQ(disc["archives"][1]["size"], read_file(work / "disc/CM01A.CMP").size());
  std::string sheet = file_text(work / "work/index.html");
  for (const char* said : {"href=\"CM01/index.html\">CM01.CMP</a> · 3 pictures",
                           "href=\"CM01A/index.html\">CM01A.CMP</a> · 2 pictures",
                           "href=\"CM02/index.html\">CM02.CMP</a> · 3 pictures"})
    EXPECT_NE(sheet.find(said), std::string::npos) << said << " in " << sheet;

  Ran nothing = cmp_pack({"repack", "work", "none"});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_NE(nothing.err.find("none: no archive is edited; nothing written"), std::string::npos)
      << nothing.err;
  EXPECT_FALSE(file_exists(work / "none"));
  Ran unedited = cmp_pack({"status", "work"});
  EXPECT_EQ(unedited.status, 0) << unedited.err;
  EXPECT_EQ(unedited.out, as_written("CM01.CMP: unedited\nCM01A.CMP: unedited\nCM02.CMP: unedited\n"
                                     "status: 3 archives: 0 edited, 0 refused; nothing edited\n"));

  edit_first_pixel(work / "work/CM01/CM010001.BMP");
  edit_first_pixel(work / "work/CM02/CM020101.BMP");  // the set's second picture
  Ran status = cmp_pack({"status", "work"});
  EXPECT_EQ(status.status, 1) << status.err;
  for (const char* said :
       {"CM01.CMP: 1 picture edited\n  CM010001.BMP: entry 1 (a compressed "
        "picture): pixels changed; ",
        "CM01A.CMP: unedited\nCM02.CMP: 1 picture edited\n  CM020101.BMP: entry 1 (a "
        "picture set): pixels changed; ",
        "status: 3 archives: 2 edited, 0 refused; repack would write 2 archives"})
    EXPECT_NE(status.out.find(as_written(said)), std::string::npos) << said << " in " << status.out;

  Ran json = cmp_pack({"status", "--json", "work"});
  EXPECT_EQ(json.status, 1);
  nlohmann::json told = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(told.is_object()) << json.out;
  EXPECT_EQ(told["status"], 1);
  ASSERT_EQ(told["archives"].size(), 3u);
  EXPECT_EQ(told["archives"][0]["state"], "1 picture edited");
  EXPECT_EQ(told["archives"][1]["state"], "unedited");
  EXPECT_EQ(told["archives"][1]["status"]["status"], 0);
  EXPECT_EQ(told["archives"][2]["status"]["edited"][0]["file"], "CM020101.BMP");
  EXPECT_EQ(told["summary"],
            "status: 3 archives: 2 edited, 0 refused; repack would write 2 archives");

  Ran repacked = cmp_pack({"repack", "work", "out"});
  ASSERT_EQ(repacked.status, 0) << repacked.err;
  EXPECT_EQ(list_folder(work / "out"), (std::vector<std::string>{"CM01.CMP", "CM02.CMP"}));
  Ran verified = cmp_pack({"verify", "work", "out"});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_NE(
      verified.out.find(as_written("CM01A.CMP: unedited, not there (repack --all copies it)\n")),
      std::string::npos)
      << verified.out;
  Ran missing = cmp_pack({"verify", "--all", "work", "out"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("CM01A.CMP: missing; repack --all writes every archive of the disc"),
            std::string::npos)
      << missing.out;

  // cmp2bmp gives the edited pictures exactly as edited, every other one as unpacked.
  for (const char* name : {"CM01", "CM02"}) {
    std::map<std::string, Bytes> expected = folder_files(work / ("work/" + std::string(name)), "");
    for (const char* note : {"original.CMP", "manifest.json", "index.html"}) expected.erase(note);
    EXPECT_EQ(cmp2bmp_pictures("out/" + std::string(name) + ".CMP"), expected) << name;
  }

  Ran all = cmp_pack({"repack", "--all", "work", "all"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(list_folder(work / "all"),
            (std::vector<std::string>{"CM01.CMP", "CM01A.CMP", "CM02.CMP"}));
  EXPECT_EQ(read_file(work / "all/CM01A.CMP"), read_file(work / "disc/CM01A.CMP"));
  EXPECT_EQ(read_file(work / "all/CM01.CMP"), read_file(work / "out/CM01.CMP"));
  EXPECT_EQ(cmp_pack({"verify", "--all", "work", "all"}).status, 0);
}

TEST_F(Disc, ProgressIsDrawnOnATerminalAndQuietLeavesItAndTheSummaryOut) {
  ASSERT_EQ(cmp_pack({"unpack", "-q", "disc/CM*", "work"}).err,
            as_written("cmp-pack: disc/CM03.CMP: not a CMP archive; passed over\n"));
  if (!tools.launcher.empty()) GTEST_SKIP() << "a native terminal";
  for (bool quiet : {false, true}) {
    std::vector<const char*> argv = {tools.cmp_pack.c_str(), "status", "work"};
    if (quiet) argv.push_back("-q");
    OnTerminal run = run_on_terminal(work.path, argv);
    const std::string& seen = run.seen;
    EXPECT_TRUE(run.succeeded) << seen;
    EXPECT_NE(seen.find("CM01A.CMP: unedited"), std::string::npos) << seen;
    bool drawn = seen.find("\rCM01A.CMP: looking at its folder (2 of 3)") != std::string::npos;
    bool summed = seen.find("cmp-pack: status work: 3 archives, 8 pictures, 0 edits in ") !=
                  std::string::npos;
    EXPECT_EQ(drawn, !quiet) << seen;
    EXPECT_EQ(summed, !quiet) << seen;
  }
  Ran piped = cmp_pack({"status", "work"});
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.rfind("cmp-pack: status work: 3 archives, 8 pictures, 0 edits in ", 0), 0u)
      << piped.err;
}

}  // namespace
