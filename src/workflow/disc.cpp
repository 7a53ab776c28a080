// disc.json: the archives of a disc folder, read as untrusted as any file of
// a work folder that travels: no name in it may lead outside WORK or OUTDIR.
#include "workflow/disc.h"

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "system/native_text.h"
#include "system/paths.h"
#include "system/regular_files.h"
#include "workflow/bounded_json.h"
#include "workflow/json_names.h"
#include "workflow/unpack.h"

namespace {

using Json = nlohmann::ordered_json;

// disc.json nests three deep (the archives, an archive) and gives each of
// its at most MaxDiscArchives archives nine values at the most.
constexpr JsonBounds DiscBounds = {8, static_cast<std::int64_t>(MaxDiscArchives) * 16 + 16,
                                   "a disc folder"};

// Changes ASCII letters alone, whatever the locale: 'a' (97) becomes 'A' (65), and bytes of UTF-8
// sequences stay as they are.
std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9, with
// any extension, name a device on Windows wherever they stand.
bool is_device_name(const std::string& name) {
  // The stem ends at the first '.', so "nul.tar.gz" gives "NUL"; without a '.', find returns npos
  // and substr takes the whole name. Spaces at its end go next, so that "con .txt" is caught as
  // well.
  std::string stem = upper_case(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return true;
  }
  // The length is tested first, so that stem[3] exists. "COM1" and "lpt9.txt" match; "COM0" and
  // "COM10" do not.
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool same_letters(const std::string& a, const std::string& b) {
  return upper_case(a) == upper_case(b);
}

// Capital digits are refused: disc_difference compares digests as plain text, where "AB" and "ab"
// would differ.
bool is_sha256_hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Takes only an integer written without a sign, from 0 to most: -1, 3.0 and "3" all fail. The
// comparison is made unsigned, because a number past the range of int64_t could turn negative if
// converted first. On failure count keeps its value.
bool get_count(const Json& object, const char* key, std::int64_t most, std::int64_t& count) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned() ||
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(most))
    return false;
  count = found->get<std::int64_t>();
  return true;
}

// Fills archive field by field and stops at the first one that is wrong. The refusals count from
// 1, so index 2 is reported as "archive 3". Whether folder and name are plain is not looked at
// here; read_disc_json leaves that to disc_names_refusal once the list is complete.
Refusal read_archive(const Json& item, std::size_t at, int format, DiscArchive& archive) {
  std::string which = "archive " + std::to_string(at + 1);
  if (!item.is_object()) return Refusal::because("gives " + which + " in no known form");
  if (!get_name(item, "folder", archive.folder))
    return Refusal::because("gives " + which + " no folder");
  if (!get_name(item, "name", archive.name)) return Refusal::because("gives " + which + " no name");
  if (!get_name(item, "path", archive.path)) return Refusal::because("gives " + which + " no path");
  if (!get_count(item, "size", MaxArchiveBytes, archive.size))
    return Refusal::because("gives " + which + " no size that an archive can have");
  auto digest = item.find("sha256");
  if (digest == item.end() || !digest->is_string() || !is_sha256_hex(digest->get<std::string>()))
    return Refusal::because("gives " + which + " no SHA-256 of 64 hexadecimal digits");
  archive.sha256 = digest->get<std::string>();
  // A missing picture count is taken as 0, but one that is present must be a valid count.
  archive.pictures = 0;
  const char* pictures = format == 1 ? "pictures" : "picture_count";
  if (item.contains(pictures) && !get_count(item, pictures, INT32_MAX, archive.pictures))
    return Refusal::because("gives " + which + " a picture count that is no count");
  return {};
}

}  // namespace

std::string folder_for(const std::string& archive_name) {
  return make_base_name(archive_name);
}

Refusal plain_name_refusal(const std::string& name) {
  if (name.empty()) return Refusal::because("is empty");
  // 255 bytes, the most a POSIX file system takes; a name has no more UTF-16
  // units than bytes, so Windows takes it too.
  if (name.size() > MaxPlainNameBytes)
    return Refusal::because("is " + std::to_string(name.size()) + " bytes long; a name has at most " +
                            std::to_string(MaxPlainNameBytes));
  if (name == "." || name == "..") return Refusal::because("is " + name + ", no name of its own");
  if (has_control_character(name)) return Refusal::because("holds a control character");
  for (unsigned char c : name) {
    if (c == '/' || c == '\\')
      return Refusal::because("holds a separator: it would lead elsewhere");
    if (c == ':') return Refusal::because("holds ':', which names a drive or a stream on Windows");
    // strchr also finds the zero that ends its string, so without the second test a zero byte
    // would count as one of these characters.
    if (std::strchr("<>\"|?*", c) != nullptr && c != '\0')
      return Refusal::because(std::string("holds '") + static_cast<char>(c) +
                              "', which Windows refuses in a name");
  }
  // back() needs a character to look at, which the test for an empty name at the top ensures.
  if (name.back() == '.' || name.back() == ' ')
    return Refusal::because("ends in '.' or ' ', which Windows drops from a name");
  if (is_device_name(name)) return Refusal::because("names a device on Windows");
  return {};
}

// Stops at the first problem, in the order of the archives. The refusals quote the archive's path,
// so that the user can tell which source a clashing or unusable name came from.
Refusal disc_names_refusal(const Disc& disc) {
  if (disc.empty()) return Refusal::because("names no archive");
  if (disc.size() > MaxDiscArchives)
    return Refusal::because("names " + std::to_string(disc.size()) +
                            " archives; a disc folder holds at most " +
                            std::to_string(MaxDiscArchives));
  for (std::size_t i = 0; i < disc.size(); ++i) {
    const DiscArchive& archive = disc[i];
    std::string of = " (of " + archive.path + ") ";
    if (Refusal r = plain_name_refusal(archive.folder))
      return Refusal::because("the folder \"" + archive.folder + "\"" + of + r.why());
    if (Refusal r = plain_name_refusal(archive.name))
      return Refusal::because("the archive name \"" + archive.name + "\"" + of + r.why());
    // Only the folder is held against these names: it lies in WORK beside them, while the
    // archive's name is used in OUTDIR.
    for (const char* own : {DiscName, ContactSheetName, UnfinishedName}) {
      if (same_letters(archive.folder, own))
        return Refusal::because("the folder of " + archive.path + " would be " + own +
                                ", a file of the disc folder's own");
    }
    // Comparing with earlier archives alone meets each pair once, at most 499,500 pairs for 1000
    // archives. Folders are compared with folders and names with names, since the two are made in
    // different places.
    for (std::size_t j = 0; j < i; ++j) {
      const DiscArchive& earlier = disc[j];
      if (same_letters(archive.folder, earlier.folder))
        return Refusal::because(archive.path + " and " + earlier.path +
                                " would both unpack into the folder " + earlier.folder +
                                " (letter case aside, as on Windows)");
      if (same_letters(archive.name, earlier.name))
        return Refusal::because(archive.path + " and " + earlier.path +
                                " would both be written as " + earlier.name +
                                " (letter case aside, as on Windows)");
    }
  }
  return {};
}

// The keys are written in the order they are added here, as ordered_json keeps it. firsts is left
// out, so a disc read back has none.
std::string make_disc_json(const Disc& disc) {
  Json archives = Json::array();
  for (const DiscArchive& archive : disc) {
    Json item = Json::object();
    put_name(item, "folder", archive.folder);
    put_name(item, "name", archive.name);
    put_name(item, "path", archive.path);
    item["size"] = archive.size;
    item["sha256"] = archive.sha256;
    item["picture_count"] = archive.pictures;
    archives.push_back(item);
  }
  // The library turns a braced list of pairs that each start with a string into an object, here
  // one of three members. read_disc_json goes by the length of the list, not by archive_count.
  Json document = {{"format", DiscFormat}, {"archive_count", disc.size()}, {"archives", archives}};
  return document_text(document) + "\n";
}

// Goes from the outside in: shape, format, list, each archive, then the names together. disc is
// emptied first and filled on the way, so after a refusal it may hold some of the archives; use it
// only when nothing was refused.
Refusal read_disc_json(const std::string& text, Disc& disc) {
  disc.clear();
  Json parsed;
  if (Refusal refused = parse_bounded_json(text, DiscBounds, parsed)) return refused;
  if (!parsed.is_object()) return Refusal::because("is no JSON document of a disc folder");
  int format = 1;
  if (Refusal refused = read_format(parsed, DiscFormat, format)) return refused;
  auto archives = parsed.find("archives");
  if (archives == parsed.end() || !archives->is_array())
    return Refusal::because("gives no list of archives");
  // The bound on values does not stand in for this test: DiscBounds allows 16,016 values, so a
  // list of 5000 bare numbers would parse.
  if (archives->size() > MaxDiscArchives)
    return Refusal::because("names " + std::to_string(archives->size()) +
                            " archives; a disc folder holds at most " +
                            std::to_string(MaxDiscArchives));
  for (std::size_t i = 0; i < archives->size(); ++i) {
    DiscArchive archive;
    if (Refusal r = read_archive((*archives)[i], i, format, archive)) return r;
    disc.push_back(archive);
  }
  // Comes last because finding two names alike takes the whole list.
  return disc_names_refusal(disc);
}

// symlink_status looks at the entry itself, so a disc.json that is a link counts even when its
// target is gone. Passing error keeps a failed look from throwing.
bool is_disc_folder(const std::string& work) {
  std::error_code error;
  return std::filesystem::exists(
      std::filesystem::symlink_status(native_path(joined_path(work, DiscName)), error));
}

// Puts the file's path before each refusal, which is worded to follow it: "WORK/disc.json: gives
// no list of archives".
Refusal load_disc(const std::string& work, Disc& disc) {
  std::string path = joined_path(work, DiscName);
  Bytes bytes;
  if (Refusal refused = read_regular_file(path, MaxDiscBytes, DiscName, bytes))
    return Refusal::because(path + ": " + refused.why());
  if (Refusal r = read_disc_json(std::string(bytes.begin(), bytes.end()), disc))
    return Refusal::because(path + ": " + r.why());
  return {};
}
