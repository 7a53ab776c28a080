// cmp-pack on a whole disc's work folder: folder names that collide, OUTDIR
// inside WORK, a refusal in one archive, a hostile disc.json, and a kill
// during the repack of them all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "encoders/sample.h"
#include "cmp-pack/edit_support.h"
#include "picture_files.h"
#include "workflow/disc.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool from dir, so relative paths in arguments are taken from there. The shell sees
// arguments unquoted, which lets it expand patterns, and standard error is folded into the output
// the tests search.
CommandRun run_in(const std::string& dir, const std::string& arguments) {
  return run_shell("cd '" + dir + "' && " + tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") +
                   " " + arguments + " 2>&1");
}

bool said(const CommandRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

// Every file under path by its path from there, with its bytes.
std::map<std::string, Bytes> tree_of(const std::string& path) {
  // A path that does not exist gives the same empty map as an empty folder; tests that must tell
  // these apart ask file_exists as well.
  std::map<std::string, Bytes> files;
  if (!fs::exists(path)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    // Folders themselves are not recorded, so an added empty folder does not change the result.
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), path).string()] = read_file(entry.path().string());
  }
  return files;
}

// archives sample archives in data/, unpacked into work/ as one disc.
struct DiscFolder {
  ScratchDir dir;
  // gtest's ASSERT macros cannot be used in a constructor, so a failed unpack is reported by
  // EXPECT and the test still goes on.
  explicit DiscFolder(int archives = 3) {
    fs::create_directories(dir / "data");
    // Every archive gets the same bytes; only their names, and the names of the files unpacked
    // from them, tell them apart.
    Bytes archive = make_archive(make_sample_entries());
    for (int i = 1; i <= archives; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "CM%02d.CMP", i);
      write_file(dir / ("data/" + std::string(name)), archive);
    }
    CommandRun unpacked = run("unpack data/CM* work");
    EXPECT_EQ(unpacked.status, 0) << unpacked.output;
    EXPECT_EQ(work_folder_faults(dir / "work"), "");
  }
  CommandRun run(const std::string& arguments) const { return run_in(dir.path, arguments); }
  std::string operator/(const std::string& name) const { return dir / name; }
};

using Json = nlohmann::ordered_json;

// Text that is no JSON throws here and fails the test. The ordered type keeps the keys in the
// file's order, so writing the document back does not rearrange it.
Json json_in(const std::string& path) {
  Bytes text = read_file(path);
  return Json::parse(text.begin(), text.end());
}

void write_json(const std::string& path, const Json& document) {
  std::string text = document.dump(2) + "\n";
  write_file(path, Bytes(text.begin(), text.end()));
}

// manifest.json as the builds before format versions wrote it: no format
// nor counts, "sectors" and "colours" for sector_count and colour_count.
Json former_manifest(const Json& manifest) {
  // A copy, so that erasing the counts leaves the caller's manifest as it was.
  Json archive = manifest["archive"];
  archive.erase("entry_count");
  archive.erase("picture_count");
  Json entries = Json::array();
  // Entries are built anew, field by field, so any newer field not named here is dropped, as a
  // former manifest would not have it.
  for (const Json& entry : manifest["entries"]) {
    Json pictures = Json::array();
    for (const Json& picture : entry["pictures"])
      pictures.push_back({{"file", picture["file"]}, {"width", picture["width"]},
                          {"height", picture["height"]}, {"colours", picture["colour_count"]}});
    Json former = {{"index", entry["index"]}, {"start_sector", entry["start_sector"]},
                   {"sectors", entry["sector_count"]}, {"kind", entry["kind"]},
                   {"pictures", pictures}};
    // Not every entry has this field, and operator[] on a const document must not be given a key
    // that is absent.
    if (entry.contains("own_palette_entries"))
      former["own_palette_entries"] = entry["own_palette_entries"];
    entries.push_back(former);
  }
  return {{"archive", archive}, {"entries", entries}};
}

// disc.json as those builds wrote it: "pictures" for picture_count.
Json former_disc(const Json& disc) {
  Json archives = Json::array();
  // Taken by value: the renaming below works on a copy and the document passed in keeps
  // picture_count.
  for (Json archive : disc["archives"]) {
    archive["pictures"] = archive["picture_count"];
    archive.erase("picture_count");
    archives.push_back(archive);
  }
  return {{"archives", archives}};
}

// A disc's folder as the builds before format versions wrote it is taken as
// before, and told of in the new names; a version this build does not know
// is refused, naming it.
TEST(DiscCommands, AFolderOfTheFormerFormatIsTakenAndAnUnknownFormatRefused) {
  DiscFolder disc(2);
  // disc.json and both manifests are turned into the former format together, so each command below
  // reads nothing but former files. Status 0 from the first one means that the conversion alone
  // does not count as an edit.
  write_json(disc / "work/disc.json", former_disc(json_in(disc / "work/disc.json")));
  for (const char* folder : {"work/CM01/manifest.json", "work/CM02/manifest.json"})
    write_json(disc / folder, former_manifest(json_in(disc / folder)));
  EXPECT_EQ(disc.run("status work").status, 0);
  edit_first_pixel(disc / "work/CM02/CM020000.BMP");
  // Not through disc.run, which would fold standard error into the output: here the output has to
  // parse as JSON by itself.
  CommandRun status = run_shell("cd '" + disc.dir.path + "' && " +
                                tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") +
                                " status --json -q work");
  EXPECT_EQ(status.status, 1) << status.output;
  EXPECT_EQ(schema_faults(status.output, "status"), "");
  Json told = Json::parse(status.output, nullptr, false);
  // Archive 1 is CM02, the one whose picture was edited; the edit makes status exit with 1.
  EXPECT_EQ(told["archives"][1]["state"], "edited") << status.output;
  EXPECT_EQ(told["archives"][1]["edits"][0]["kind"], "ss") << status.output;
  CommandRun repacked = disc.run("repack work out");
  EXPECT_EQ(repacked.status, 0) << repacked.output;
  CommandRun verified = disc.run("verify work out");
  EXPECT_EQ(verified.status, 0) << verified.output;

  Json later = json_in(disc / "work/disc.json");
  // One above the highest format the refusal names. The file is otherwise still the former
  // disc.json written above.
  later["format"] = 3;
  write_json(disc / "work/disc.json", later);
  CommandRun unknown = disc.run("status work");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(said(unknown, "disc.json: gives format 3, which this cmp-pack does not read "
                            "(it reads formats 1 to 2)"))
      << unknown.output;
  // Without the format key disc.json is acceptable again, so the next refusal can come only from
  // the manifest.
  later.erase("format");
  write_json(disc / "work/disc.json", later);
  Json manifest = json_in(disc / "work/CM01/manifest.json");
  // A string is refused even though its text is that of a known version.
  manifest["format"] = "2";
  write_json(disc / "work/CM01/manifest.json", manifest);
  CommandRun no_version = disc.run("verify work out");
  EXPECT_EQ(no_version.status, 2);
  EXPECT_TRUE(said(no_version, "manifest.json: gives a format that is no version number (this "
                               "cmp-pack reads formats 1 to 2)"))
      << no_version.output;
}

TEST(DiscCommands, CollidingFoldersAndAnOutdirInsideWorkAreRefused) {
  DiscFolder disc;
  fs::create_directories(disc / "other");
  // Differs from data/CM01.CMP only by case, which is enough to collide: the two folders would be
  // one on a file system that ignores case.
  fs::copy_file(disc / "data/CM01.CMP", disc / "other/cm01.CMP");
  // The folder's name ends at the first dot, so CM01.OLD.CMP leads to CM01 just as CM01.CMP does.
  fs::copy_file(disc / "data/CM01.CMP", disc / "data/CM01.OLD.CMP");
  struct Case {
    std::string arguments, refusal;
  } unpacks[] = {
      {"unpack data/CM01.CMP other/cm01.CMP new",
       "other/cm01.CMP and data/CM01.CMP would both unpack into the folder CM01"},
      {"unpack data/CM01.OLD.CMP data/CM01.CMP new",
       "data/CM01.CMP and data/CM01.OLD.CMP would both unpack into the folder CM01"},
      {"unpack data/CM01.CMP data/CM01.CMP new", "would both unpack into the folder CM01"},
      {"unpack data/CM01.CMP data/CM77 new", "data/CM77: no archive matches data/CM77.CMP"},
      {"unpack data/CM01.CMP data/CM02.CMP work", "work: not empty; unpack fills an empty folder"},
  };
  for (const Case& c : unpacks) {
    SCOPED_TRACE(c.arguments);
    CommandRun run = disc.run(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(said(run, c.refusal)) << run.output;
    // The collisions are found before anything is created, so a refused unpack leaves no folder
    // behind.
    EXPECT_FALSE(file_exists(disc / "new"));
  }

  // Taken before the edit, which changes a picture's bytes but adds no file; that is why only the
  // number of files is compared afterwards.
  std::map<std::string, Bytes> work = tree_of(disc / "work");
  edit_first_pixel(disc / "work/CM02/CM020000.BMP");
  // The last name holds "." and ".." and does not exist yet, so comparing the text of the paths,
  // or only paths that exist, would let it through.
  for (const char* outdir : {"work", "work/out", "work/CM02", "./work/../work/CM01/deeper"}) {
    SCOPED_TRACE(outdir);
    CommandRun run = disc.run(std::string("repack --all work ") + outdir);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(said(run, std::string(outdir) + ": is work or inside it")) << run.output;
  }
  EXPECT_EQ(tree_of(disc / "work").size(), work.size());
  EXPECT_FALSE(file_exists(disc / "work/out"));
}

TEST(DiscCommands, AnOutdirLinkedIntoWorkIsRefused) {
  if (std::getenv("CMP_PACK_E2E_EXE") != nullptr) GTEST_SKIP() << "POSIX links: the native run";
  DiscFolder disc;
  // A relative link is resolved from the folder it lies in, so this one leads to work/CM01 of the
  // same disc.
  ASSERT_EQ(symlink("work/CM01", (disc / "alias").c_str()), 0);
  // "alias/new" does not exist: the link is found only by resolving the part of the path that
  // does.
  for (const char* outdir : {"alias", "alias/new"}) {
    CommandRun run = disc.run(std::string("repack --all work ") + outdir);
    EXPECT_EQ(run.status, 2) << outdir;
    EXPECT_TRUE(said(run, std::string(outdir) + ": is work or inside it")) << run.output;
  }
  // Looks behind the link, where a repack that had followed it would have written.
  EXPECT_FALSE(file_exists(disc / "work/CM01/new"));
  EXPECT_FALSE(file_exists(disc / "work/CM01/CM01.CMP"));
}

TEST(DiscCommands, ARefusalInOneArchiveLeavesOutdirAsItWas) {
  DiscFolder disc;
  fs::create_directories(disc / "out");
  // CM01 and CM03 have old files while CM02 has none, so the comparison with before catches both a
  // replaced archive and an added one.
  write_file(disc / "out/CM01.CMP", Bytes{'o', 'l', 'd', '1'});
  write_file(disc / "out/CM03.CMP", Bytes{'o', 'l', 'd', '3'});
  std::map<std::string, Bytes> before = tree_of(disc / "out");
  // Gives the repack without --all an archive to write; otherwise it could leave out untouched for
  // want of any edit.
  edit_first_pixel(disc / "work/CM01/CM010000.BMP");
  struct Case {
    const char* what;
    // Each spoil damages only CM03, the last archive, so a repack that wrote the archives as it
    // reached them would already have replaced CM01.
    std::function<void()> spoil;
    std::string refusal;
  } cases[] = {
      {"a picture that is no BMP file",
       [&] {
         write_file(disc / "work/CM03/CM030002.BMP", Bytes{'B', 'M', 1});
       },
       "CM030002.BMP: not a BMP file"},
      {"the folder of another archive",
       [&] {
         // Puts CM02's folder in CM03's place. All the archives have equal bytes, so original.CMP
         // still fits the manifest, and only the archive name inside it gives the exchange away.
         fs::remove_all(disc / "work/CM03");
         fs::copy(disc / "work/CM02", disc / "work/CM03");
         fs::copy_file(disc / "data/CM01.CMP", disc / "work/CM03/original.CMP",
                       fs::copy_options::overwrite_existing);
       },
       "manifest.json: describes CM02.CMP; disc.json gives the folder to CM03.CMP"},
      {"a folder missing", [&] { fs::remove_all(disc / "work/CM03"); }, "CM03: is missing"},
      {"original.CMP changed",
       [&] {
         write_file(disc / "work/CM03/original.CMP", Bytes{'C', 'M', 'P'});
       },
       "original.CMP: is 3 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string saved = disc / "saved";
    fs::remove_all(saved);
    // Saved before the spoil and moved back after it, so every case starts from an undamaged
    // folder.
    fs::copy(disc / "work/CM03", saved, fs::copy_options::recursive);
    c.spoil();
    // CM03 is unedited in the run without --all, yet its damage must still refuse the whole run.
    for (const char* flags : {"", "--all "}) {
      CommandRun run = disc.run(std::string("repack ") + flags + "work out");
      EXPECT_EQ(run.status, 2);
      EXPECT_TRUE(said(run, c.refusal)) << run.output;
      EXPECT_TRUE(said(run, "cmp-pack: out: nothing written: 1 archive of 3 refused"))
          << run.output;
      EXPECT_EQ(tree_of(disc / "out"), before) << "nothing written, no temporary file left";
      CommandRun status = disc.run("status work");
      EXPECT_EQ(status.status, 2);
      EXPECT_TRUE(said(status, as_written("CM03.CMP: refused\n  "))) << status.output;
    }
    // Here OUTDIR does not exist beforehand, so the refused run has to remove the folder as well
    // as write no archive.
    CommandRun fresh = disc.run("repack work fresh");
    EXPECT_EQ(fresh.status, 2);
    EXPECT_FALSE(file_exists(disc / "fresh")) << "the folder made for them goes too";
    // The damaged folder has to go first: a rename onto a folder that is not empty fails.
    fs::remove_all(disc / "work/CM03");
    fs::rename(saved, disc / "work/CM03");
  }
  // With the last damage undone the same repack succeeds, and the unedited CM03 comes out byte for
  // byte as the archive it was unpacked from.
  CommandRun run = disc.run("repack --all work out");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_file(disc / "out/CM03.CMP"), read_file(disc / "data/CM03.CMP"));
}

// verify of a disc: each archive's line, the lines of its pictures under
// it, as status gives them.
TEST(DiscCommands, VerifyTellsEachArchiveThenItsPicturesUnderIt) {
  DiscFolder disc;
  std::string path = disc / "work/CM02/CM020301.BMP";
  IndexedPicture picture;
  ASSERT_EQ(read_bmp(view_of(read_file(path)), picture).why(), "");
  // Flipping the lowest bit gives a colour one step away from entry 5, which is then expected to
  // be the nearest colour in the entry's palette.
  picture.palette.push_back(static_cast<Colour15>(picture.palette[5] ^ 1));  // off the palette
  // The added colour must occur just once. Were it already among the entry's own colours, it would
  // be taken exactly and no pixel would count as moved.
  ASSERT_EQ(std::count(picture.palette.begin(), picture.palette.end(), picture.palette[16]), 1);
  picture.pixels[0] = 16;
  // A 24-bit file has no palette indexes, so verify has to compare this picture by colour, the one
  // way in which moved pixels are counted.
  write_file(path, direct_bmp_of(picture, 24));
  // Without --all only the edited CM02 is written, which is why the lines expected below call CM01
  // and CM03 not there.
  CommandRun repacked = disc.run("repack -q --nearest work out");
  ASSERT_EQ(repacked.status, 0) << repacked.output;
  // The same archive is judged twice: the moved pixel is a difference with status 1 by default,
  // and a note with status 0 under --nearest. The sample's seven entries yield 7 pictures, three
  // of them from one entry, and the single edited entry leaves 6 to compare by bytes.
  struct Case {
    const char* flags;
    int status;
    std::string shown;
  } cases[] = {
      {"", 1,
       "CM01.CMP: unedited, not there (repack --all copies it)\n"
       "CM02.CMP: verify: 1 difference (7 pictures and 6 unedited entries compared)\n"
       "  CM020301.BMP: taken with --nearest: 1 pixel moved; verify --nearest counts it as "
       "agreeing\n"
       "CM03.CMP: unedited, not there (repack --all copies it)\n"},
      {"--nearest ", 0,
       "CM02.CMP: verify: all agree (7 pictures and 6 unedited entries compared; 1 picture taken "
       "with --nearest)\n"
       "  CM020301.BMP: taken with --nearest: 1 pixel moved\n"
       "CM03.CMP: unedited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CommandRun run = disc.run(std::string("verify -q ") + c.flags + "work out");
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(said(run, as_written(c.shown))) << run.output;
  }
}

TEST(DiscCommands, AHostileDiscJsonIsRefusedByEveryCommand) {
  DiscFolder disc;
  fs::create_directories(disc / "out");
  // The folder beside WORK, unpacked as it would be, reached through "..".
  ASSERT_EQ(disc.run("unpack data/CM01.CMP outside").status, 0);
  Bytes listing = read_file(disc / "work/disc.json");
  std::string text(listing.begin(), listing.end());
  std::string hostile = text;
  // The 16 characters replaced are the first archive's whole "folder": "CM01" pair. The folder it
  // now names is a properly unpacked one, so the refusal can only be about the name.
  hostile.replace(hostile.find("\"folder\": \"CM01\""), 16, "\"folder\": \"../outside\"");
  write_file(disc / "work/disc.json", Bytes(hostile.begin(), hostile.end()));
  for (const char* command : {"status work", "repack --all work out", "verify work out"}) {
    CommandRun run = disc.run(command);
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_TRUE(
        said(run, "disc.json: the folder \"../outside\" (of data/CM01.CMP) holds a separator"))
        << run.output;
  }
  // The repack was refused before it wrote anything, temporary files included.
  EXPECT_TRUE(fs::is_empty(disc / "out"));
  if (std::getenv("CMP_PACK_E2E_EXE") != nullptr) return;  // sparse files: the native run
  // Grows the file to one byte over the limit without writing the bytes between, so the size alone
  // has to refuse it.
  fs::resize_file(disc / "work/disc.json", static_cast<std::uintmax_t>(MaxDiscBytes + 1));
  CommandRun large = disc.run("status work");
  EXPECT_EQ(large.status, 2);
  EXPECT_TRUE(said(large, "disc.json: is " + std::to_string(MaxDiscBytes + 1) +
                              " bytes; disc.json is at most " + std::to_string(MaxDiscBytes)))
      << large.output;
  // mkfifo needs the name to be free.
  fs::remove(disc / "work/disc.json");
  ASSERT_EQ(mkfifo((disc / "work/disc.json").c_str(), 0600), 0);
  // Opening a FIFO for reading waits until something opens it for writing, and here nothing does.
  // timeout turns such a wait into its own status 124, which fails the check for 2 instead of
  // hanging the tests.
  CommandRun fifo =
      run_shell("cd '" + disc.dir.path + "' && timeout 10 '" CMP_PACK_EDIT_EXE "' repack work out 2>&1");
  EXPECT_EQ(fifo.status, 2) << "refused at once, not read without end";
  EXPECT_TRUE(said(fifo, "disc.json: is a FIFO, not a regular file")) << fifo.output;
}

// A rename that fails after every check has passed: the archives put in
// place already are put back as they were, and nothing of the run is left.
TEST(DiscCommands, ARenameThatFailsPutsEveryReplacedArchiveBack) {
  if (std::getenv("CMP_PACK_E2E_EXE") != nullptr) GTEST_SKIP() << "strace: the native run";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  DiscFolder disc;
  fs::create_directories(disc / "out");
  write_file(disc / "out/CM01.CMP", Bytes{'o', 'l', 'd', '1'});
  // CM03 is left out of OUTDIR on purpose: putting things back means restoring two old archives
  // and having no third.
  write_file(disc / "out/CM02.CMP", Bytes{'o', 'l', 'd', '2'});
  std::map<std::string, Bytes> before = tree_of(disc / "out");
  // Each failing rename in turn: the first archive's, the second's (one
  // already in place), the third's (two in place, one of them new to OUTDIR).
  for (const char* when : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("rename ") + when + " fails");
    // LeakSanitizer cannot run under ptrace: it is left out there.
    CommandRun run = run_shell("cd '" + disc.dir.path +
                               "' && ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=rename "
                               "-e inject=rename:error=EIO:when=" + when + " '" CMP_PACK_EDIT_EXE
                               "' repack -q --all work out 2>&1");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(said(run, ": cannot be written: Input/output error")) << run.output;
    EXPECT_TRUE(said(run, "cmp-pack: no archive new: 3 archives left as they were")) << run.output;
    // Compares names and bytes, so an archive left new, a kept old copy or a temporary file would
    // each show.
    EXPECT_EQ(tree_of(disc / "out"), before) << "every archive as it was, nothing else there";
  }
  // The same repack without the injected error goes through, so the failures above came from the
  // rename and not from the disc.
  ASSERT_EQ(disc.run("repack -q --all work out").status, 0);
  EXPECT_EQ(tree_of(disc / "out").size(), 3u) << "no kept old archive is left";
}

std::string hex_of(const std::string& bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  // The byte has to be unsigned: as a signed char 0x9b would be negative, and so would the index
  // its upper half gives. Zero bytes inside the string are converted like the others.
  for (unsigned char byte : bytes) hex += {Digits[byte >> 4], Digits[byte & 15]};
  return hex;
}

// disc.json's values are shown as every name from a received folder is:
// refused, each command's line gives the value escaped and the reason whole.
// A Windows console takes raw bytes through its code page, where none is a
// control: there they stay as they are.
TEST(DiscCommands, ValuesOfDiscJsonReachTheTerminalEscaped) {
  DiscFolder disc;
  fs::create_directories(disc / "out");
  Bytes listing = read_file(disc / "work/disc.json");
  const std::string text(listing.begin(), listing.end());
  // The first two values hold control characters below 0x20 and are refused for those; the other
  // two are refused for the "../" put before them, yet their bytes must still be shown escaped.
  // The literals are split after \x9b because a hex escape would take the 2 that follows as
  // another digit, and the zero byte needs the explicit length 9.
  struct Case {
    std::string value, shown, reason;
  } cases[] = {
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J", "holds a control character"},
      {std::string("cut\0short", 9), "cut\\x00short", "holds a control character"},
      {"\xc2\x9b" "2J\xc2\x9d" "0;t", "\\xc2\\x9b2J\\xc2\\x9d0;t",
       "holds a separator: it would lead elsewhere"},
      {"\x9b" "2J\xe9", "\\x9b2J\xe9", "holds a separator: it would lead elsewhere"},
  };
  bool windows = std::getenv("CMP_PACK_E2E_EXE") != nullptr;
  // By reference, because shown may be changed below and the address of c gives its position among
  // the cases.
  for (Case& c : cases) {
    if (windows && c.value[0] == '\x9b') c.shown = c.value;
    // The value as the path and inside the folder, which a separator refuses.
    std::string hostile = text;
    // The bytes go in as hex, since a JSON string cannot hold all of them as they are. The refusal
    // expected below names the hex value, so that is what counts, not the plain "x" beside it.
    hostile.replace(hostile.find("\"folder\": \"CM01\""), 16,
                    "\"folder\": \"x\", \"folder_hex\": \"" + hex_of("../" + c.value) + "\"");
    const std::string path = "\"path\": \"data/CM01.CMP\"";
    hostile.replace(hostile.find(path), path.size(), "\"path\": \"p\", \"path_hex\": \"" + hex_of(c.value) + "\"");
    write_file(disc / "work/disc.json", Bytes(hostile.begin(), hostile.end()));
    const char* commands[] = {"status work", "repack --all work out", "verify work out",
                              "status --json work"};
    // Natively each value goes through all four commands. Under Wine the value's position picks
    // its command, so the four values still cover all four between them.
    for (std::size_t k = 0; k < 4; ++k) {
      // Under Wine, where each run takes seconds, one command a value, each in turn.
      const char* command = commands[windows ? &c - cases : k];
      if (windows && k > 0) break;
      CommandRun run = disc.run(command);
      SCOPED_TRACE(std::string(command) + ": " + run.output);
      EXPECT_EQ(run.status, 2);
      // Checked on the whole output, so that a control character anywhere in it fails, not just
      // one in the expected line.
      EXPECT_EQ(terminal_control_at(run.output, !windows), std::string::npos);
      EXPECT_TRUE(said(run, "disc.json: the folder \"../" + c.shown + "\" (of " + c.shown +
                                ") " + c.reason));
    }
  }
  EXPECT_TRUE(fs::is_empty(disc / "out"));
}

// SIGTERM while the disc is repacked, at several moments: OUTDIR holds each
// archive old or whole new, and no temporary file. The runs slowed by strace
// (each rename held back) are killed while the archives are being put in place.
TEST(DiscCommands, AKillDuringTheRepackLeavesOldOrWholeNewArchives) {
  if (std::getenv("CMP_PACK_E2E_EXE") != nullptr) GTEST_SKIP() << "POSIX signals: the native run";
  constexpr int Archives = 8;
  DiscFolder disc(Archives);
  // Every archive gets an edit, so the repack without --all writes all eight and each one's new
  // bytes differ from its old ones.
  for (int i = 1; i <= Archives; ++i) {
    char picture[32];
    std::snprintf(picture, sizeof picture, "work/CM%02d/CM%02d0000.BMP", i, i);
    edit_first_pixel(disc / picture);
  }
  // An undisturbed run gives the bytes a whole new archive must have, to compare the killed runs
  // against.
  ASSERT_EQ(disc.run("repack -q work new").status, 0);
  std::map<std::string, Bytes> old_files = tree_of(disc / "data"),
                               new_files = tree_of(disc / "new");
  ASSERT_EQ(new_files.size(), static_cast<std::size_t>(Archives));
  bool strace = std::system("strace -V >/dev/null 2>&1") == 0;
  struct Moment {
    bool slowed;
    const char* wait;  // after the first temporary file is there
  } moments[] = {{false, "0"},  {false, "0.002"}, {false, "0.01"}, {false, "0.03"},
                 {true, "0.1"}, {true, "0.9"},    {true, "1.7"}};
  int mixed = 0;
  for (const Moment& moment : moments) {
    if (moment.slowed && !strace) continue;
    SCOPED_TRACE(std::string(moment.slowed ? "slowed, " : "") + "killed after " + moment.wait);
    fs::remove_all(disc / "out");
    // OUTDIR starts out with the old archives under the names the repack will replace.
    fs::copy(disc / "data", disc / "out");
    // Each rename is held for 400000 microseconds, so eight of them one after another take at
    // least 3.2 s, well beyond the longest wait of 1.7 s.
    std::string start = moment.slowed ? "strace -f -o /dev/null -e trace=rename "
                                        "-e inject=rename:delay_enter=400000 "
                                      : "";
    // Polls up to 400 times, 5 ms apart, for the first temporary file and takes the process id
    // from its name: .cmp-pack-4711-1.tmp is cut to 4711-1.tmp and then to 4711. The signal must
    // go to that id, because in a slowed run $! is strace and not cmp-pack. wait then gives the
    // status of the background command.
    std::string script = "cd '" + disc.dir.path + "' && { " + start +
                         "'" CMP_PACK_EDIT_EXE
                         "' repack -q work out & } && for i in $(seq 400); do t=$(ls -a out | "
                         "grep '^\\.cmp-pack-.*\\.tmp$' | head -1); [ -n \"$t\" ] && break; "
                         "sleep 0.005; done; sleep " +
                         std::string(moment.wait) +
                         "; p=${t#.cmp-pack-}; kill -TERM \"${p%%-*}\"; wait $!; echo \"ended $?\"";
    // The quoted END keeps the outer shell from expanding the script's variables, and the
    // here-document spares escaping the single quotes in it.
    CommandRun run = run_shell("bash -c \"$(cat <<'END'\n" + script + "\nEND\n)\" 2>&1");
    // 143 is 128 + 15, the status of a process ended by SIGTERM. A fast run may finish before the
    // signal comes, which is why 0 is accepted too.
    bool killed = said(run, "ended 143");
    EXPECT_TRUE(killed || said(run, "ended 0")) << run.output;
    std::map<std::string, Bytes> out = tree_of(disc / "out");
    EXPECT_EQ(out.size(), static_cast<std::size_t>(Archives)) << "no temporary file is left";
    int renewed = 0;
    for (const auto& [name, bytes] : out) {
      // count comes first because operator[] would add an empty entry for a name that is not in
      // the map.
      bool old = old_files.count(name) && bytes == old_files[name];
      bool whole_new = new_files.count(name) && bytes == new_files[name];
      EXPECT_TRUE(old || whole_new) << name;
      renewed += whole_new ? 1 : 0;
    }
    // Counts the runs killed between the first and the last replacement, which leave some archives
    // old and some new.
    if (killed && renewed > 0 && renewed < Archives) ++mixed;
  }
  // Without the slowed runs it is chance whether a kill falls among the renames, so a mixed result
  // is demanded only when strace is there.
  if (strace) {
    EXPECT_GT(mixed, 0) << "a kill while the archives were put in place";
  }
}

// SIGINT while a disc, or one archive, is unpacked: the run ends by it with
// one line saying the folder is left unfinished, and the next status and
// unpack of that folder say so, instead of missing its manifest. strace holds
// each rename back, so that the signal comes once the folder is marked and
// while its first pictures are being put in place.
TEST(DiscCommands, AnInterruptedUnpackIsToldAtTheNextStatusAndUnpack) {
  if (std::getenv("CMP_PACK_E2E_EXE") != nullptr) GTEST_SKIP() << "POSIX signals: the native run";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  DiscFolder disc;
  const std::string unfinished =
      "new: left unfinished by an unpack that was interrupted or refused (UNFINISHED.txt is "
      "there); unpack again into an empty folder";
  // Once as a whole disc and once as a single archive, since both must mark the folder and tell of
  // it in the same words.
  for (const char* archives : {"data/CM*", "data/CM01.CMP"}) {
    SCOPED_TRACE(archives);
    // The round before left its unfinished folder here, and unpack accepts only an empty one.
    fs::remove_all(disc / "new");
    // Waits until both UNFINISHED.txt and a temporary file are there, polling up to 400 times, 10
    // ms apart. find gives a path, so the cut drops the folders too: new/CM01/.cmp-pack-4711-1.tmp
    // becomes 4711. The tool's messages go to the file said, from which strace's own lines are
    // removed before it is printed.
    std::string script =
        // Job control: a command put in the background keeps SIGINT as it was, not ignored.
        "set -m; cd '" + disc.dir.path +
        "' && { strace -f -o /dev/null -e trace=rename -e inject=rename:delay_enter=200000 '" +
        CMP_PACK_EDIT_EXE "' unpack -q " + archives +
        " new 2>said & } && for i in $(seq 400); do [ -f new/UNFINISHED.txt ] && "
        "t=$(find new -name '.cmp-pack-*.tmp' | head -1) && [ -n \"$t\" ] && break; "
        "sleep 0.01; done; p=${t##*/.cmp-pack-}; kill -INT \"${p%%-*}\"; wait $!; "
        "echo \"ended $?\"; grep -v '^strace: ' said";
    CommandRun run = run_shell("bash -c \"$(cat <<'END'\n" + script + "\nEND\n)\"");
    // The whole output is compared, so any further line from the tool fails the test. 130 is 128 +
    // 2, the status of a process ended by SIGINT.
    EXPECT_EQ(run.output,
              "ended 130\ncmp-pack: interrupted; new is left unfinished (UNFINISHED.txt says so "
              "there): unpack again into an empty folder\n");
    // The folder is not empty either, but unpack has to give the interruption as the reason, as
    // status does.
    for (const std::string& command :
         std::vector<std::string>{"status new", "unpack " + std::string(archives) + " new"}) {
      CommandRun next = disc.run(command);
      EXPECT_EQ(next.status, 2) << command;
      EXPECT_TRUE(said(next, unfinished)) << command << ": " << next.output;
      EXPECT_FALSE(said(next, "manifest.json")) << command << ": " << next.output;
    }
  }
}

}  // namespace
