// Work and disc folders made to hurt whoever is handed them: documents that
// nest or count past anything unpack writes, sets that claim every picture a
// 16-bit count can, names that no folder can hold, values that steer a
// terminal. Every command that reads such a folder refuses it in its own
// words, within 1 GiB of address space, prints nothing that steers the
// terminal, and leaves no file or temporary behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cmp-pack/edit_support.h"
#include "decoders/archive_pictures.h"
#include "encoders/sample.h"
#include "format/name_codes.h"
#include "image/write_bmp.h"
#include "workflow/sha256.h"

namespace {

namespace fs = std::filesystem;

bool windows_run() {
  return std::getenv("CMP_PACK_E2E_EXE") != nullptr;
}

// The native cmp-pack, which makes the folders.
void make_with_cmp_pack(const std::string& dir, const std::string& arguments) {
  CommandRun run = run_shell("cd '" + dir + "' && '" CMP_PACK_EDIT_EXE "' " + arguments + " 2>&1");
  ASSERT_EQ(run.status, 0) << arguments << ": " << run.output;
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::string& path, const std::string& text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

// work/: one archive's folder, unpacked from data/CM01.CMP (the sample).
void one_archive(const std::string& dir) {
  fs::create_directories(dir + "/data");
  write_file(dir + "/data/CM01.CMP", make_archive(make_sample_entries()));
  make_with_cmp_pack(dir, "unpack data/CM01.CMP work");
}

// work/: a disc's folder of two sample archives, with its disc.json.
void one_disc(const std::string& dir) {
  fs::create_directories(dir + "/data");
  for (const char* name : {"CM01.CMP", "CM02.CMP"})
    write_file(dir + "/data/" + name, make_archive(make_sample_entries()));
  make_with_cmp_pack(dir, "unpack data/CM01.CMP data/CM02.CMP work");
}

// The disc's disc.json with the first of each text put otherwise.
using Replacements = std::vector<std::pair<std::string, std::string>>;
std::function<void(const std::string&)> disc_json_with(Replacements replacements) {
  return [replacements](const std::string& dir) {
    one_disc(dir);
    std::string json = text_of(read_file(dir + "/work/disc.json"));
    for (const auto& [text, instead] : replacements) {
      ASSERT_NE(json.find(text), std::string::npos) << json;
      json.replace(json.find(text), text.size(), instead);
    }
    write_text(dir + "/work/disc.json", json);
  };
}

// An archive of `records` index records, all naming one set entry of 62
// sectors that claims 65,535 pictures, every one drawn from the same zeros.
Bytes archive_of_a_full_set(int records) {
  Bytes archive(6 * 2048 + 62 * 2048, 0);
  archive[0] = 'C', archive[1] = 'M', archive[2] = 'P';
  archive[8] = static_cast<std::uint8_t>(records >> 8), archive[9] = records & 0xFF;
  for (int r = 0; r < records; ++r) {
    std::size_t at = 16 + 4 * static_cast<std::size_t>(r);
    archive[at + 1] = 6, archive[at + 3] = 62;
  }
  std::size_t set = 6 * 2048;
  archive[set] = 'P', archive[set + 1] = 'A', archive[set + 2] = 'C';
  archive[set + 19] = 32, archive[set + 32] = 'C';
  archive[set + 38] = 0xFF, archive[set + 39] = 0xFF;
  return archive;
}

// A manifest of the archive naming `pictures`, each 288 x 208 of 16 colours.
std::string manifest_naming(const Bytes& archive, const std::vector<std::string>& pictures) {
  std::string json = "{\"archive\": {\"name\": \"CM01.CMP\", \"size\": " +
                     std::to_string(archive.size()) + ", \"sha256\": \"" +
                     sha256_hex(view_of(archive)) +
                     "\"}, \"entries\": [{\"index\": 0, \"start_sector\": 6, \"sectors\": 62, "
                     "\"kind\": \"pac\", \"pictures\": [";
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    json += (p == 0 ? "{\"file\": \"" : ", {\"file\": \"") + pictures[p] +
            "\", \"width\": 288, \"height\": 208, \"colours\": 16}";
  }
  return json + "]}]}\n";
}

// The archive's first picture as unpack writes it.
Bytes first_picture_file(const Bytes& archive) {
  Bytes file;
  Refusal unread = visit_pictures_while(view_of(archive), "CM01", [&](const ArchivePicture& picture) {
    encode_bmp(*picture.state, picture.colours, file);
    return false;
  });
  EXPECT_EQ(unread.why(), "");
  return file;
}

// work/ holds a set of 65,535 pictures, each file the set's first picture:
// the one picture that differs from it, the second, is edited, and the set
// is one that no entry the extractor loads can hold. (Links, as one file system
// takes at most 65,000 of them to a file.)
void every_picture_of_a_full_set_edited(const std::string& dir) {
  Bytes archive = archive_of_a_full_set(1);
  std::vector<std::string> names;
  bool clash = set_codes_clash(0, 65535, 1);
  for (int p = 0; p < 65535; ++p)
    names.push_back("CM01" + make_set_picture_code(0, p, clash) + ".BMP");
  fs::create_directories(dir + "/work");
  write_file(dir + "/work/original.CMP", archive);
  write_text(dir + "/work/manifest.json", manifest_naming(archive, names));
  Bytes first = first_picture_file(archive);
  std::string linked;
  for (std::size_t p = 0; p < names.size(); ++p) {
    std::string path = dir + "/work/" + names[p];
    if (p % 60000 == 0) {
      write_file(path, first);
      linked = path;
    } else {
      ASSERT_EQ(link(linked.c_str(), path.c_str()), 0) << path;
    }
  }
}

// work/ holds an archive of 3,068 records, each naming that set (201 million
// pictures), and a manifest naming none of them.
void records_past_the_manifest(const std::string& dir) {
  Bytes archive = archive_of_a_full_set(3068);
  fs::create_directories(dir + "/work");
  write_file(dir + "/work/original.CMP", archive);
  write_text(dir + "/work/manifest.json", manifest_naming(archive, {}));
}

// The manifest replaced by `count` times `piece` between `start` and `end`.
std::function<void(const std::string&)> manifest_of(std::string start, std::string piece,
                                                    std::size_t count, std::string end) {
  return [=](const std::string& dir) {
    one_archive(dir);
    std::string json = start;
    json.reserve(start.size() + piece.size() * count + end.size());
    for (std::size_t i = 0; i < count; ++i) json += piece;
    write_text(dir + "/work/manifest.json", json + end);
  };
}

struct CommandCase {
  std::string arguments;
  int status;
  std::string said;  // a part of what it says
};

struct Shape {
  const char* what;
  std::function<void(const std::string& dir)> make;
  bool natively_only;  // too many files for a run under Wine to go through in time
  std::vector<CommandCase> commands;
};

// Files whose names the tools give their temporaries, anywhere under dir.
std::vector<std::string> temporaries_under(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".cmp-pack-", 0) == 0 || name.rfind(".cmp2bmp-", 0) == 0)
      found.push_back(entry.path().string());
  }
  return found;
}

// cmp-pack in dir within 1 GiB and a time limit: of address space natively;
// of resident memory under AddressSanitizer, which reserves terabytes of
// address space for itself; under Wine, of time alone.
CommandRun run_hostile(const std::string& dir, const std::string& arguments) {
  std::string limit = "ulimit -v 1048576 && ";
  if (UnderAddressSanitizer)
    limit = "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1024\" && ";
  if (windows_run()) limit = "";
  return run_shell("cd '" + dir + "' && " + limit + "timeout 120 " +
                   tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") + " " + arguments + " 2>&1");
}

const std::string SetSectors = "60160 sectors; the extractor loads at most 267";
// ESC ] 0 ; owned BEL, which sets a terminal's title, and a NUL, which would cut a line.
const std::string Steering = "1b5d303b6f776e656407006d6f7265";
const std::string Shown = "\"\\x1b]0;owned\\x07\\x00more\" (of \\x1b]0;owned\\x07\\x00more) holds a control";

TEST(HostileFolders, EveryCommandRefusesEachInItsOwnWordsAndLeavesNothing) {
  std::string long_name = std::string(252, 'N') + ".CMP";
  const std::string manifest_entries = "{\"archive\": {}, \"entries\": [";
  Shape shapes[] = {
      {"disc.json's path and folder steering a terminal",
       disc_json_with({{"\"folder\": \"CM01\"", "\"folder\": \"x\", \"folder_hex\": \"" + Steering + "\""},
                       {"\"path\": \"data/CM01.CMP\"", "\"path\": \"p\", \"path_hex\": \"" + Steering + "\""}}),
       false,
       {{"status work", 2, Shown}, {"repack --all work out", 2, Shown}, {"verify work out", 2, Shown}}},
      {"a manifest of 32 MiB of '['", manifest_of("", "[", std::size_t{32} << 20, ""), false,
       {{"status work", 2, "manifest.json: nests arrays and objects more than 8 deep"},
        {"repack work out/CM01.CMP", 2, "nests arrays and objects more than 8 deep"},
        {"verify work data/CM01.CMP", 2, "nests arrays and objects more than 8 deep"}}},
      {"a manifest of 32 MiB of '{},'",
       manifest_of(manifest_entries, "{},", (std::size_t{32} << 20) / 3 - 20, "{}]}"), false,
       {{"status work", 2, "manifest.json: holds more than 2097152 values"},
        {"repack work out/CM01.CMP", 2, "holds more than 2097152 values"},
        {"verify work data/CM01.CMP", 2, "holds more than 2097152 values"}}},
      {"a disc.json of 16 MiB of '['",
       [](const std::string& dir) {
         one_disc(dir);
         write_text(dir + "/work/disc.json", std::string(std::size_t{16} << 20, '['));
       },
       false,
       {{"status work", 2, "disc.json: nests arrays and objects more than 8 deep"},
        {"repack --all work out", 2, "disc.json: nests arrays and objects more than 8 deep"},
        {"verify work out", 2, "disc.json: nests arrays and objects more than 8 deep"}}},
      {"a set of 65,535 pictures, each file edited", every_picture_of_a_full_set_edited, true,
       {{"status work", 2, "CM010001.BMP: the rebuilt entry takes at least " + SetSectors},
        {"status --html page.html work", 2, "the rebuilt entry takes at least " + SetSectors},
        {"repack work out/CM01.CMP", 2, "the rebuilt entry takes at least " + SetSectors},
        {"verify work work/original.CMP", 1, "verify: 1 difference (65535 pictures"},
        {"list work/original.CMP", 0, "65535 x 288x208"}}},
      {"3,068 records of that set, the manifest naming none", records_past_the_manifest, false,
       {{"status work", 2, "does not name CM0100000000.BMP, which original.CMP yields"},
        {"repack work out/CM01.CMP", 2, "does not name CM0100000000.BMP"},
        {"verify work work/original.CMP", 2, "does not name CM0100000000.BMP"},
        {"list work/original.CMP", 0, " 3067      6       62  pac   65535 x 288x208"}}},
      {"a disc naming an archive of 256 bytes",
       disc_json_with({{"\"name\": \"CM02.CMP\"", "\"name\": \"" + long_name + "\""}}), false,
       {{"status work", 2, "is 256 bytes long; a name has at most 255"},
        {"repack --all work out", 2, "is 256 bytes long; a name has at most 255"},
        {"verify work out", 2, "is 256 bytes long; a name has at most 255"}}},
      {"a disc naming an archive CONOUT$",
       disc_json_with({{"\"name\": \"CM02.CMP\"", "\"name\": \"CONOUT$.CMP\""}}), false,
       {{"status work", 2, "names a device on Windows"},
        {"repack --all work out", 2, "names a device on Windows"},
        {"verify work out", 2, "names a device on Windows"}}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    if (shape.natively_only && windows_run()) continue;
    ScratchDir dir;
    shape.make(dir.path);
    if (testing::Test::HasFatalFailure()) return;
    fs::create_directories(dir / "out");
    for (const CommandCase& command : shape.commands) {
      CommandRun run = run_hostile(dir.path, command.arguments);
      SCOPED_TRACE(command.arguments + ": " + run.output.substr(0, 2000));
      EXPECT_EQ(run.status, command.status);  // 124: timed out; 134: out of memory
      EXPECT_NE(run.output.find(command.said), std::string::npos);
      EXPECT_EQ(terminal_control_at(run.output, !windows_run()), std::string::npos);
      EXPECT_TRUE(fs::is_empty(dir / "out"));
      EXPECT_EQ(temporaries_under(dir.path), std::vector<std::string>{});
    }
  }
}

}  // namespace
