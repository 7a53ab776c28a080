// A whole disc in one work folder: WORK/<folder>/ per archive, each what a
// one-archive unpack makes, with WORK/disc.json naming the archives in order
// and WORK/index.html linking their contact sheets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/refusal.h"
#include "workflow/edits.h"

constexpr char DiscName[] = "disc.json";
// disc.json: the most archives a disc folder holds, each with a path and two
// names of at most a few KiB.
constexpr std::size_t MaxDiscArchives = 1000;
constexpr std::int64_t MaxDiscBytes = std::int64_t{16} << 20;

// Thumbnails of each archive on WORK/index.html.
constexpr std::int64_t DiscSheetThumbnails = 4;

struct DiscArchive {
  std::string folder;  // its folder in WORK: a plain name, no path
  std::string name;    // its file name, which repack gives it in OUTDIR
  std::string path;    // where it was unpacked from, as given
  std::int64_t size = 0;
  std::string sha256;
  std::int64_t pictures = 0;
  std::vector<std::string> firsts{};  // its first few pictures' files, for WORK/index.html only
};
using Disc = std::vector<DiscArchive>;

// The folder an archive's pictures go into: its name cut at its first '.'.
std::string folder_for(const std::string& archive_name);

// Why name may not be the name of a file or folder directly in WORK or
// OUTDIR: empty, longer than MaxPlainNameBytes, "." or "..", a separator, a
// drive letter or stream (':'), a character Windows refuses (< > " | ? *), a
// control character, a closing dot or space, or a Windows device name.
constexpr std::size_t MaxPlainNameBytes = 255;
Refusal plain_name_refusal(const std::string& name);

// Every folder and name plain, and no two alike (letter case aside, as on
// Windows, where work folders travel); nor a folder named as WORK's own files.
Refusal disc_names_refusal(const Disc& disc);

// The version of disc.json unpack writes; its shape is docs/schemas/disc.json.
// Format 1, of the builds before versions, names "pictures" what format 2
// names "picture_count".
constexpr int DiscFormat = 2;
std::string make_disc_json(const Disc& disc);
// Reads disc.json's text, and refuses it unless disc_names_refusal passes.
Refusal read_disc_json(const std::string& text, Disc& disc);

// True when work holds a disc.json: a folder of a whole disc.
bool is_disc_folder(const std::string& work);
// Reads work's disc.json, at most MaxDiscBytes of a regular file.
Refusal load_disc(const std::string& work, Disc& disc);

// WORK/index.html: every archive with its picture count and a link to its sheet.
std::string make_disc_sheet(const Disc& disc);
