// manifest.json: what an unpacked folder holds, for people and for repack.
#include <nlohmann/json.hpp>

#include "system/paths.h"
#include "workflow/bounded_json.h"
#include "system/regular_files.h"
#include "workflow/json_names.h"
#include "workflow/sha256.h"
#include "workflow/unpack.h"

namespace {

using Json = nlohmann::ordered_json;

// What a manifest unpack writes can hold: it nests five deep (the entries, an
// entry, its pictures, a picture), and each of its values takes more than 16
// bytes of the at most MaxManifestBytes read, so fewer than 2^21 are there.
// Parsed, that many values take some 150 MB at the most.
constexpr JsonBounds ManifestBounds = {8, std::int64_t{1} << 21, "an unpacked folder"};

Json entry_json(const EntryNote& note) {
  Json pictures = Json::array();
  for (const PictureNote& picture : note.pictures) {
    Json described = Json::object();
    put_name(described, "file", picture.file);
    described["width"] = picture.width;
    described["height"] = picture.height;
    described["colour_count"] = picture.colours;
    pictures.push_back(described);
  }
  Json entry = {{"index", note.record.index},
                {"start_sector", note.record.start},
                {"sector_count", note.record.sectors},
                {"kind", note.kind},
                {"picture_count", note.pictures.size()},
                {"pictures", pictures}};
  if (!note.pictures.empty()) {
    entry["own_palette_entries"] = {{"first", 0}, {"count", note.own_colours}};
  }
  return entry;
}

// The names of the pictures the manifest's entries give, in order.
bool picture_files(const Json& manifest, std::vector<std::string>& files) {
  auto entries = manifest.find("entries");
  if (entries == manifest.end() || !entries->is_array()) return false;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) return false;
    auto pictures = entry.find("pictures");
    if (pictures == entry.end()) continue;
    if (!pictures->is_array()) return false;
    for (const Json& picture : *pictures) {
      std::string file;
      if (!picture.is_object() || !get_name(picture, "file", file)) return false;
      files.push_back(file);
    }
  }
  return true;
}

}  // namespace

std::string make_manifest(const ArchiveNotes& notes) {
  Json entries = Json::array();
  for (const EntryNote& note : notes.entries) entries.push_back(entry_json(note));
  std::size_t pictures = 0;
  for (const EntryNote& note : notes.entries) pictures += note.pictures.size();
  Json archive = Json::object();
  put_name(archive, "name", notes.name);
  archive["size"] = notes.size;
  archive["sha256"] = notes.sha256;
  archive["entry_count"] = notes.entries.size();
  archive["picture_count"] = pictures;
  Json manifest = {{"format", ManifestFormat}, {"archive", archive}, {"entries", entries}};
  // Every name is UTF-8 by now; nothing is left to replace.
  return document_text(manifest) + "\n";
}

Refusal read_manifest(const std::string& text, ManifestFacts& facts) {
  Json parsed;
  if (Refusal refused = parse_bounded_json(text, ManifestBounds, parsed)) return refused;
  if (!parsed.is_object()) return Refusal::because("is no JSON document of an unpacked folder");
  // The names read are those of format 1 too.
  int format = 1;
  if (Refusal refused = read_format(parsed, ManifestFormat, format)) return refused;
  auto archive = parsed.find("archive");
  if (archive == parsed.end() || !archive->is_object() || !get_name(*archive, "name", facts.name))
    return Refusal::because("gives no archive name");
  if (facts.name.find('\0') != std::string::npos)
    return Refusal::because("gives an archive name holding a NUL byte");
  // The names are printed: none may steer the terminal (the archive's name
  // makes every picture's).
  if (has_control_character(facts.name))
    return Refusal::because("gives an archive name holding a control character");
  auto size = archive->find("size");
  if (size == archive->end() || !size->is_number_unsigned() ||
      size->get<std::uint64_t>() > static_cast<std::uint64_t>(MaxArchiveBytes))
    return Refusal::because("gives no archive size that an archive can have");
  facts.size = size->get<std::int64_t>();
  auto digest = archive->find("sha256");
  facts.sha256.clear();
  if (digest != archive->end()) {
    if (!digest->is_string()) return Refusal::because("gives no SHA-256 of the archive");
    facts.sha256 = digest->get<std::string>();
  }
  facts.pictures.clear();
  if (!picture_files(parsed, facts.pictures))
    return Refusal::because("gives its entries' pictures in no known form");
  for (const std::string& file : facts.pictures) {
    if (has_control_character(file))
      return Refusal::because("gives a picture file name holding a control character");
  }
  return {};
}

std::string original_difference(ByteView original, const ManifestFacts& facts) {
  if (original.size != facts.size) {
    return "is " + std::to_string(original.size) + " bytes; " + std::string(ManifestName) +
           " says the archive unpacked was " + std::to_string(facts.size);
  }
  if (!facts.sha256.empty() && sha256_hex(original) != facts.sha256)
    return "is not the archive unpacked: its SHA-256 differs from the one " +
           std::string(ManifestName) + " gives";
  return "";
}
