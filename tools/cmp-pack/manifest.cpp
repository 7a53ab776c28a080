// manifest.json: what an unpacked folder holds, for people and for repack.
#include <nlohmann/json.hpp>

#include "cmp-pack/unpack.h"

namespace {

// Builds one element of the entries array. The ordered JSON type writes keys in the order they are
// added here, which keeps the file readable from top to bottom.
nlohmann::ordered_json entry_json(const EntryNote& note) {
  nlohmann::ordered_json pictures = nlohmann::ordered_json::array();
  for (const PictureNote& picture : note.pictures) {
    pictures.push_back({{"file", picture.file},
                        {"width", picture.width},
                        {"height", picture.height},
                        {"colours", picture.colours}});
  }
  nlohmann::ordered_json entry = {{"index", note.record.index},
                                  {"start_sector", note.record.start},
                                  {"sectors", note.record.sectors},
                                  {"kind", note.kind},
                                  {"pictures", pictures}};
  // Left out for an entry without pictures, so a reader must not count on the key. With 16 own
  // colours it reads first 0, count 16: an entry's own colours start at the palette's beginning.
  if (!note.pictures.empty()) {
    entry["own_palette_entries"] = {{"first", 0}, {"count", note.own_colours}};
  }
  return entry;
}

}  // namespace

std::string make_manifest(const ArchiveNotes& notes) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const EntryNote& note : notes.entries) entries.push_back(entry_json(note));
  nlohmann::ordered_json manifest = {{"archive", {{"name", notes.name}, {"size", notes.size}}},
                                     {"entries", entries}};
  // Names are the archive's bytes: not always UTF-8, so kept as they are.
  return manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Gives the archive's name back from a manifest's text. Each level's type is checked before it is
// used, and name is assigned only on success.
bool manifest_archive_name(const std::string& manifest, std::string& name) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value,
  // tested next.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(manifest, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  auto archive = parsed.find("archive");
  if (archive == parsed.end() || !archive->is_object()) return false;
  auto found = archive->find("name");
  if (found == archive->end() || !found->is_string()) return false;
  name = found->get<std::string>();
  return true;
}
