#include "workflow/unpack.h"

#include <filesystem>

#include "image/encode_png.h"
#include "image/write_bmp.h"
#include "system/find_archives.h"
#include "system/regular_files.h"
#include "workflow/sha256.h"
#include "system/safe_save.h"

namespace fs = std::filesystem;

namespace {

// Enough of an entry to tell its kind and how many palette entries are its own.
constexpr std::int64_t HeadBytesOfKinds = 64;

ArchiveNotes index_notes(ByteView archive, const std::string& archive_name,
                         const std::vector<IndexRecord>& records) {
  ArchiveNotes notes;
  notes.name = archive_name;
  notes.size = archive.size;
  notes.sha256 = sha256_hex(archive);
  for (const IndexRecord& record : records) {
    EntryNote note;
    note.record = record;
    if (record.sectors > 0) {
      Bytes entry = load_entry(archive, record, HeadBytesOfKinds);
      note.kind = kind_name(record, view_of(entry));
      note.own_colours = own_palette_entries(view_of(entry));
    } else {
      note.kind = kind_name(record, {});
    }
    notes.entries.push_back(note);
  }
  return notes;
}

Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace

std::string unpack_archive(ByteView archive, const std::string& archive_name, const FileSink& sink,
                           bool with_notes, bool png) {
  std::vector<IndexRecord> records;
  if (!read_index(archive, records)) return "not a CMP archive";
  ArchiveNotes notes = index_notes(archive, archive_name, records);
  std::string failure;
  Bytes file;
  Refusal refused =
      visit_pictures(archive, picture_name_part(archive_name), [&](const ArchivePicture& picture) {
        const ExtractState& state = *picture.state;
        EntryNote& note = notes.entries[static_cast<std::size_t>(picture.entry)];
        if (note.pictures.empty()) {
          note.palette.assign(state.palette.begin(), state.palette.begin() + picture.own_colours);
        }
        std::string name = picture.name + (png ? ".PNG" : ".BMP");
        note.pictures.push_back({name, state.width, state.height, picture.colours});
        if (!png) {
          encode_bmp(state, picture.colours, file);
        } else if (!encode_png(state, picture.colours, file) && failure.empty()) {
          failure = name + ": cannot be made: no memory for the PNG compressor";
        }
        if (failure.empty()) failure = sink(name, file);
      });
  if (refused) return refused.why();
  if (failure.empty())
    failure = sink(OriginalName, Bytes(archive.data, archive.data + archive.size));
  if (!with_notes || !failure.empty()) return failure;
  std::string manifest = make_manifest(notes);
  if (static_cast<std::int64_t>(manifest.size()) > MaxManifestBytes) {
    return std::string(ManifestName) + ": would be " + std::to_string(manifest.size()) +
           " bytes; repack and verify read at most " + std::to_string(MaxManifestBytes);
  }
  failure = sink(ManifestName, text_bytes(manifest));
  if (failure.empty()) failure = sink(ContactSheetName, text_bytes(make_contact_sheet(notes)));
  return failure;
}

namespace {

// Makes dir, or takes it when it is an empty folder; "" or why not.
std::string take_empty_folder(const std::string& dir) {
  std::error_code error;
  fs::file_status status = fs::status(dir, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return dir + ": is not a folder; unpack fills an empty folder";
    if (!fs::is_empty(dir, error)) {
      if (error) return dir + ": " + error.message();
      return dir + ": not empty; unpack fills an empty folder only";
    }
    return "";
  }
  fs::create_directories(dir, error);
  if (error) return dir + ": cannot be made a folder: " + error.message();
  return "";
}

}  // namespace

namespace {

// The archive the argument names: itself when something is there, otherwise
// the one archive extract would find for it.
std::string archive_named(const std::string& argument, std::string& path) {
  std::error_code error;
  path = argument;
  if (fs::exists(fs::symlink_status(argument, error))) return "";
  ArchiveSearch search = find_archives(argument);
  if (search.archives.empty()) return argument + ": " + no_match_text(search);
  if (search.archives.size() > 1) {
    return argument + ": names " + std::to_string(search.archives.size()) +
           " archives; unpack takes one (" + search.archives[0].path + ", " +
           search.archives[1].path + (search.archives.size() > 2 ? ", ...)" : ")");
  }
  path = search.archives[0].path;
  return "";
}

}  // namespace

std::string unpack_to_folder(const std::string& argument, const std::string& dir, bool png) {
  std::string archive_path;
  std::string why = archive_named(argument, archive_path);
  if (!why.empty()) return why;
  Bytes archive;
  if (Refusal refused = read_regular_file(archive_path, MaxArchiveBytes, "an archive", archive))
    return archive_path + ": " + refused.why();
  std::vector<IndexRecord> records;
  if (!read_index(view_of(archive), records)) return archive_path + ": not a CMP archive";
  why = take_empty_folder(dir);
  if (!why.empty()) return why;
  std::string folder = (fs::path(dir) / "").string();
  std::string name = fs::path(archive_path).filename().string();
  std::string unwritten;  // a file's path and why it cannot be written
  std::string failure =
      unpack_archive(view_of(archive), name, [&](const std::string& file, const Bytes& bytes) {
        std::string path = folder + file;
        if (Refusal refused = output_refusal(path)) return unwritten = path + ": " + refused.why();
        SaveOutcome saved = save_whole(folder, path, view_of(bytes), false);
        if (saved.refusal) unwritten = path + ": " + saved.refusal.why();
        return unwritten;
      }, true, png);
  if (failure.empty() || !unwritten.empty()) return failure;
  return archive_path + ": " + failure;
}
