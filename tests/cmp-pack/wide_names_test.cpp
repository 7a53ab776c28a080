// Names beyond ASCII in every path cmp-pack and cmp2bmp take and make: the
// archives, the work folders and the output folders. The Windows builds run
// under Wine in a Japanese locale (ANSI code page 932) and a Western one
// (1252); there picture names are cut from the archive name's bytes in that
// code page, natively from its UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmp-pack/tools_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Wine takes the ANSI code page from LANG: ja_JP gives 932, C.UTF-8 1252.
const char* const Japanese = "ja_JP.UTF-8";
const char* const Western = "C.UTF-8";

// An archive name and the name part of its pictures: in the ANSI code page
// the first four bytes of 表示 are both characters (0x95 0x5C 0x8E 0xA6: the
// second byte of 表 is '\'), of ソフト two of three (ソ is 0x83 0x5C); in UTF-8
// a character takes three bytes, é and Ü (U+00DC) two.
struct NameCase {
  const char* locale;
  std::string archive, windows_part, native_part;
};
const NameCase Names[] = {
    {Japanese, "\xE8\xA1\xA8\xE7\xA4\xBA", "\xE8\xA1\xA8\xE7\xA4\xBA", "\xE8\xA1\xA8"},  // 表示
    {Japanese, "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88", "\xE3\x82\xBD\xE3\x83\x95",
     "\xE3\x82\xBD"},                                // ソフト
    {Western, "Jos\xC3\xA9", "Jos\xC3\xA9", "Jos"},  // José
    {Western, "\u00DCbersetzung", "\u00DCber", "\u00DCbe"},  // Übersetzung
};

// Folders of each locale: the work folder, the output folder of repack; in
// drive C: under Wine.
struct Folders {
  const char* locale;
  std::string work, out;
};
const Folders LocaleFolders[] = {
    {Japanese,
     "\xE4\xBD\x9C\xE6\xA5\xAD \xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80",  // 作業 フォルダ
     "\xE4\xBD\x9C\xE6\xA5\xAD \xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80/"
     "\xE5\x87\xBA\xE5\x8A\x9B"},                  // 作業 フォルダ/出力
    {Western, "Jos\xC3\xA9", "\u00DCbersetzung"},  // José, Übersetzung
};

const char* const Notes[] = {"original.CMP", "manifest.json", "index.html"};

class WideNames : public Extract {
 protected:
  bool under_wine = !tools.launcher.empty();
  std::string wine = tools.launcher;

  // The tools run in locale from here on.
  void use_locale(const char* locale) {
    if (under_wine && std::string(locale) == Japanese &&
        std::system("locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'") != 0) {
      if (std::getenv("CI") != nullptr) FAIL() << "the ja_JP.UTF-8 locale is missing";
      GTEST_SKIP() << "needs the ja_JP.UTF-8 locale (locales, locale-gen)";
    }
    tools.launcher = "LANG=" + std::string(locale) + " " + wine;
  }

  // Wine's drive C:, and the folders made there, removed at the end.
  std::string drive_c =
      std::string(std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX")
                                            : std::getenv("HOME") + std::string("/.wine")) +
      "/drive_c/";
  std::vector<std::string> made_in_drive_c;

  void TearDown() override {
    for (const std::string& folder : made_in_drive_c) fs::remove_all(folder);
  }

  // C:\NAME under Wine, and none left there from an earlier run; natively NAME in the scratch
  // folder.
  std::string drive_folder(const std::string& name) {
    if (!under_wine) return work / name;
    std::string top = drive_c + name.substr(0, name.find('/'));
    if (std::find(made_in_drive_c.begin(), made_in_drive_c.end(), top) == made_in_drive_c.end()) {
      fs::remove_all(top);
      made_in_drive_c.push_back(top);
    }
    return drive_c + name;
  }

  // A path as the tool takes it: under Wine the absolute Windows path (C:\... or Z:\...).
  std::string system_path(const std::string& path) const {
    if (!under_wine) return path;
    std::string windows =
        path.rfind(drive_c, 0) == 0 ? "C:\\" + path.substr(drive_c.size()) : "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  std::string part_of(const NameCase& name) const {
    return under_wine ? name.windows_part : name.native_part;
  }

  // The archive data/NAME.CMP: the sample's entries.
  std::string add_archive(const std::string& folder, const std::string& name) {
    fs::create_directories(work / folder);
    std::string path = folder + "/" + name + ".CMP";
    write_file(work / path, read_file(data + "/CM01.CMP"));
    return path;
  }

  // The pictures of an unpacked folder, its notes left out.
  std::map<std::string, Bytes> pictures_of(const std::string& folder) {
    std::map<std::string, Bytes> pictures = folder_files(folder, "");
    for (const char* note : Notes) pictures.erase(note);
    return pictures;
  }

  void expect_succeeded(const Ran& ran, int status, const std::string& what) {
    EXPECT_EQ(ran.status, status) << what << "\n" << ran.out << ran.err;
  }
};

TEST_F(WideNames, OneArchiveThereAndBackInEachLocale) {
  for (const NameCase& name : Names) {
    use_locale(name.locale);
    if (IsSkipped() || HasFatalFailure()) return;
    const Folders& folders =
        *std::find_if(std::begin(LocaleFolders), std::end(LocaleFolders),
                      [&](const Folders& f) { return f.locale == name.locale; });
    std::string archive = add_archive(folders.work, name.archive);
    std::string dir = drive_folder(folders.work) + "/" + name.archive;
    std::string out = drive_folder(folders.out) + "/" + name.archive + ".CMP";
    fs::create_directories(drive_folder(folders.out));
    SCOPED_TRACE(name.archive);

    expect_succeeded(cmp_pack({"unpack", archive, system_path(dir)}), 0, "unpack");
    std::map<std::string, Bytes> unpacked = pictures_of(dir);
    ASSERT_FALSE(unpacked.empty());
    EXPECT_EQ(unpacked.begin()->first, part_of(name) + "0000.BMP");
    // Named as cmp2bmp names them, and the same pictures.
    EXPECT_EQ(cmp2bmp_pictures(system_path(work / archive)), unpacked);
    nlohmann::json manifest = nlohmann::json::parse(file_text(dir + "/manifest.json"));
    EXPECT_EQ(manifest["archive"]["name"], name.archive + ".CMP");
    expect_succeeded(cmp_pack({"status", system_path(dir)}), 0, "status, unedited");

    std::string edited = unpacked.begin()->first;
    edit_first_pixel(dir + "/" + edited);
    Ran status = cmp_pack({"status", system_path(dir)});
    expect_succeeded(status, 1, "status, edited");
    EXPECT_NE(status.out.find(edited + ": entry 0"), std::string::npos) << status.out;
    expect_succeeded(cmp_pack({"repack", system_path(dir), system_path(out)}), 0, "repack");
    expect_succeeded(cmp_pack({"verify", system_path(dir), system_path(out)}), 0, "verify");
    EXPECT_EQ(cmp2bmp_pictures(system_path(out)), pictures_of(dir));
  }
}

TEST_F(WideNames, DiscThereAndBackInEachLocale) {
  for (const Folders& folders : LocaleFolders) {
    use_locale(folders.locale);
    if (IsSkipped() || HasFatalFailure()) return;
    SCOPED_TRACE(folders.locale);
    std::string disc = std::string("disc-") + folders.locale;
    std::vector<const NameCase*> names;
    for (const NameCase& name : Names) {
      if (name.locale != folders.locale) continue;
      add_archive(disc + "/" + folders.work, name.archive);
      names.push_back(&name);
    }
    std::string dir = work / (disc + "/" + folders.work + "/work");
    std::string outdir = work / (disc + "/" + folders.out + "/new");
    Ran unpacked = cmp_pack(
        {"unpack", system_path(work / (disc + "/" + folders.work + "/*")), system_path(dir)});
    expect_succeeded(unpacked, 0, "unpack");
    expect_succeeded(cmp_pack({"status", system_path(dir)}), 0, "status, unedited");
    for (const NameCase* name : names) {
      std::string folder = dir + "/" + name->archive;
      std::map<std::string, Bytes> pictures = pictures_of(folder);
      ASSERT_FALSE(pictures.empty()) << folder;
      EXPECT_EQ(pictures.begin()->first, part_of(*name) + "0000.BMP");
      edit_first_pixel(folder + "/" + pictures.begin()->first);
    }
    expect_succeeded(cmp_pack({"status", system_path(dir)}), 1, "status, edited");
    expect_succeeded(cmp_pack({"repack", system_path(dir), system_path(outdir)}), 0, "repack");
    expect_succeeded(cmp_pack({"verify", system_path(dir), system_path(outdir)}), 0, "verify");
    for (const NameCase* name : names) {
      EXPECT_EQ(cmp2bmp_pictures(system_path(outdir + "/" + name->archive + ".CMP")),
                pictures_of(dir + "/" + name->archive))
          << name->archive;
    }
  }
}

// 表示 has no bytes in code page 1252: its pictures could take no name made
// from them. Every command refuses it, naming it; cmp2bmp, whose output
// shows names in the code page ('?' for what it lacks), as it refuses an
// archive it cannot open.
TEST_F(WideNames, ANameTheAnsiCodePageCannotHoldIsRefused) {
  if (!under_wine) GTEST_SKIP() << "a Windows code page matter";
  use_locale(Western);
  std::string archive = add_archive("data", "\xE8\xA1\xA8\xE7\xA4\xBA");
  std::string said =
      "\xE8\xA1\xA8\xE7\xA4\xBA.CMP: the ANSI code page (1252) cannot hold its name, "
      "which its pictures' names are made from";
  Ran unpacked = cmp_pack({"unpack", archive, "one"});
  EXPECT_EQ(unpacked.status, 2);
  EXPECT_NE(unpacked.err.find(said), std::string::npos) << unpacked.err;
  EXPECT_FALSE(file_exists(work / "one/manifest.json"));
  Ran extracted = cmp_pack({"extract", "-o", "pictures", archive});
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find(said), std::string::npos) << extracted.err;
  Ran listed = cmp_pack({"list", "--json", archive});
  EXPECT_EQ(listed.status, 2);
  EXPECT_NE(listed.err.find(said), std::string::npos) << listed.err;

  Ran ran = run_in(work.path, bin + "/" + cmp2bmp_name, {"data/\xE8\xA1\xA8\xE7\xA4\xBA"},
                   tools.launcher);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, as_written("data/??.CMP\nfile open error![data/??.CMP]\n"));
  EXPECT_NE(ran.err.find("cmp2bmp: data/??.CMP: the ANSI code page (1252) cannot hold its name"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(list_folder(bin), std::vector<std::string>{cmp2bmp_name});
}

// On a console, text shows whatever the console's code page: é on a Japanese
// one, 表 on a Western one, and × of the refusal beside them.
TEST_F(WideNames, AConsoleShowsEveryCharacter) {
  if (!under_wine) GTEST_SKIP() << "a Windows console matter";
  const std::string not_there[] = {"Jos\xC3\xA9.CMP", "\xE8\xA1\xA8.CMP"};
  const char* locales[] = {Japanese, Western};
  for (int i = 0; i < 2; ++i) {
    use_locale(locales[i]);
    if (IsSkipped() || HasFatalFailure()) return;
    std::string lang = std::string("LANG=") + locales[i];
    OnTerminal run =
        run_on_terminal(work.path, {"/usr/bin/env", lang.c_str(), wine.c_str(),
                                    tools.cmp_pack.c_str(), "unpack", not_there[i].c_str(), "one"});
    EXPECT_NE(run.seen.find(not_there[i] + ": no archive matches " + not_there[i]),
              std::string::npos)
        << run.seen;
  }
  // The tiled screen a row short: "is 512 × 239".
  use_locale(Japanese);
  std::string dir = work / "one";
  ASSERT_EQ(cmp_pack({"unpack", "data/CM01.CMP", "one"}).status, 0);
  Bytes picture = read_file(dir + "/CM010002.BMP");
  std::uint32_t width = le32_at(picture, 18), height = le32_at(picture, 22) - 1;
  put_le(picture, 22, height, 4);
  write_file(dir + "/CM010002.BMP", picture);
  std::string lang = std::string("LANG=") + Japanese;
  OnTerminal run = run_on_terminal(work.path, {"/usr/bin/env", lang.c_str(), wine.c_str(),
                                               tools.cmp_pack.c_str(), "status", "one"});
  std::string size = std::to_string(width) + " \xC3\x97 " + std::to_string(height);
  EXPECT_NE(run.seen.find("is " + size), std::string::npos) << run.seen;

  // cmp2bmp's path line, on a Western console: 表 whole, where a file gets '?'.
  add_archive("\xE8\xA1\xA8", "CM01");
  std::string western = std::string("LANG=") + Western;
  std::string cmp2bmp = bin + "/" + cmp2bmp_name;
  OnTerminal lines = run_on_terminal(work.path, {"/usr/bin/env", western.c_str(), wine.c_str(),
                                                 cmp2bmp.c_str(), "\xE8\xA1\xA8/CM01"});
  EXPECT_TRUE(lines.succeeded) << lines.seen;
  EXPECT_NE(lines.seen.find("\xE8\xA1\xA8/CM01.CMP"), std::string::npos) << lines.seen;
}

}  // namespace
