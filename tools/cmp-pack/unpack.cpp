/*
 * Takes an archive apart into picture files, a copy of the archive itself and, if asked, notes
 * describing them. unpack_to_folder reads the archive, checks the target folder and supplies a
 * sink that saves files there; unpack_archive does the work and knows only the sink. Notes start
 * with one element per index record, gain their pictures during the visit, and are turned into the
 * manifest and contact sheet at the end. Errors travel back as text, and an empty string means
 * success.
 */
#include "cmp-pack/unpack.h"

#include <filesystem>

#include "bmp/write_bmp.h"
#include "common/safe_save.h"

namespace fs = std::filesystem;

namespace {

// Enough of an entry to tell its kind and how many palette entries are its own.
constexpr std::int64_t HeadBytesOfKinds = 64;

// Makes one note for each record, empty ones included, in index order. unpack_archive relies on
// this when it uses a picture's entry number as a position in notes.entries.
ArchiveNotes index_notes(ByteView archive, const std::string& archive_name,
                         const std::vector<IndexRecord>& records) {
  ArchiveNotes notes;
  notes.name = archive_name;
  notes.size = archive.size;
  for (const IndexRecord& record : records) {
    EntryNote note;
    note.record = record;
    if (record.sectors > 0) {
      // Only the head of the entry is loaded, which is enough for the kind and the count of own
      // colours.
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
                           bool with_notes) {
  std::vector<IndexRecord> records;
  if (!read_index(archive, records)) return "not a CMP archive";
  ArchiveNotes notes = index_notes(archive, archive_name, records);
  std::string failure;
  Bytes file;
  std::string error =
      visit_pictures(archive, picture_name_part(archive_name), [&](const ArchivePicture& picture) {
        const ExtractState& state = *picture.state;
        EntryNote& note = notes.entries[static_cast<std::size_t>(picture.entry)];
        // The palette is taken at the entry's first picture only; with 16 own colours it keeps the
        // first 16 of the state's palette.
        if (note.pictures.empty()) {
          note.palette.assign(state.palette.begin(), state.palette.begin() + picture.own_colours);
        }
        note.pictures.push_back(
            {picture.name + ".BMP", state.width, state.height, picture.colours});
        encode_bmp(state, picture.colours, file);
        // Only the first failure is kept, and nothing more goes to the sink after it, though the
        // visit itself runs on.
        if (failure.empty() && !sink(picture.name + ".BMP", file))
          failure = picture.name + ".BMP cannot be written";
      });
  if (!error.empty()) return error;
  if (!failure.empty()) return failure;
  // The original follows the pictures and the manifest follows the original, so a manifest is
  // written only once everything it describes has been taken by the sink.
  if (!sink(OriginalName, Bytes(archive.data, archive.data + archive.size)))
    return std::string(OriginalName) + " cannot be written";
  if (!with_notes) return "";
  if (!sink(ManifestName, text_bytes(make_manifest(notes))))
    return std::string(ManifestName) + " cannot be written";
  if (!sink(ContactSheetName, text_bytes(make_contact_sheet(notes))))
    return std::string(ContactSheetName) + " cannot be written";
  return "";
}

std::string unpack_to_folder(const std::string& archive_path, const std::string& dir) {
  Bytes archive;
  if (!load_file(archive_path, archive)) return archive_path + ": cannot be read";
  std::vector<IndexRecord> records;
  // Read here, though unpack_archive reads the index again, so that a file that is no archive is
  // refused before a folder is made for it.
  if (!read_index(view_of(archive), records)) return archive_path + ": not a CMP archive";
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_empty(dir, error))
    return dir + ": not empty; unpack fills an empty folder only";
  fs::create_directories(dir, error);
  // The folder's existence decides, not the result of create_directories, which is also false when
  // the folder was already there.
  if (!fs::is_directory(dir, error)) return dir + ": cannot be made a folder";
  // Joining an empty name adds the closing separator, so work becomes work/ and a file name can
  // simply be appended.
  std::string folder = (fs::path(dir) / "").string();
  std::string name = fs::path(archive_path).filename().string();
  std::string failure =
      unpack_archive(view_of(archive), name, [&](const std::string& file, const Bytes& bytes) {
        return save_whole(folder, folder + file, view_of(bytes), false).status == SaveStatus::Saved;
      });
  return failure.empty() ? "" : archive_path + ": " + failure;
}
