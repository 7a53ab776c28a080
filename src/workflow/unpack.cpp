/*
 * Takes an archive apart into picture files, a copy of the archive, a manifest and a contact
 * sheet. The work is done against a sink that receives each file by name, so the same code can
 * fill a folder on disk or any other store. For a folder, the archive is found, read and checked
 * first; then the folder is taken and marked unfinished, the files are saved, and the mark is
 * removed last. A failure while the files are being saved returns before that removal, so the mark
 * stays and later use of the folder is refused.
 */
#include "workflow/unpack.h"

#include <filesystem>

#include "image/output_formats.h"
#include "system/find_archives.h"
#include "system/native_text.h"
#include "system/paths.h"
#include "system/regular_files.h"
#include "workflow/sha256.h"
#include "system/safe_save.h"

namespace fs = std::filesystem;

namespace {

// Enough of an entry to tell its kind and how many palette entries are its own.
constexpr std::int64_t HeadBytesOfKinds = 64;

// Makes exactly one note for each record, in order, empty records included, because unpack_archive
// finds an entry's note by its number. Palettes and pictures are left empty here and filled in as
// the pictures are visited.
ArchiveNotes index_notes(ByteView archive, const std::string& archive_name,
                         const std::vector<IndexRecord>& records) {
  ArchiveNotes notes;
  notes.name = archive_name;
  notes.size = archive.size;
  notes.sha256 = sha256_hex(archive);
  for (const IndexRecord& record : records) {
    EntryNote note;
    note.record = record;
    // A record of no sectors has no bytes to load: its kind is told from the record and an empty
    // view, and own_colours stays 0.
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

// Two kinds of failure are kept apart: refused comes from reading the pictures, failure from the
// sink. Files already handed to the sink are not taken back on either, so the caller must deal
// with a partly filled target.
Refusal unpack_archive(ByteView archive, const std::string& archive_name, const FileSink& sink,
                       bool with_notes, bool png, std::string* digest) {
  std::vector<IndexRecord> records;
  if (!read_index(archive, records)) return Refusal::because("not a CMP archive");
  ArchiveNotes notes = index_notes(archive, archive_name, records);
  // Set before any file goes out, so the caller has the digest even when a later step refuses.
  if (digest != nullptr) *digest = notes.sha256;
  std::string name_part;
  if (Refusal unnamed = picture_name_part(archive_name, name_part)) return unnamed;
  Refusal failure;
  Bytes file;
  const PictureFormat& format = output_format(png);
  Refusal refused =
      visit_pictures(archive, name_part, [&](const ArchivePicture& picture) {
        const ExtractState& state = *picture.state;
        EntryNote& note = notes.entries[static_cast<std::size_t>(picture.entry)];
        // pictures is still empty only at the entry's first picture, so this test has to come
        // before the push_back below. Later pictures of the entry leave the noted palette as it
        // is.
        if (note.pictures.empty()) {
          note.palette.assign(state.palette.begin(), state.palette.begin() + picture.own_colours);
        }
        std::string name = picture.name + format.extension;
        note.pictures.push_back({name, state.width, state.height, picture.colours});
        format.encode(state, picture.colours, file);
        // After the first failure the sink is not called again, and that first reason is kept. The
        // visit itself goes on to its end, as this callback has no way to stop it.
        if (!failure) failure = sink(name, file);
      });
  if (refused) return refused;
  if (!failure) failure = sink(OriginalName, Bytes(archive.data, archive.data + archive.size));
  if (!with_notes || failure) return failure;
  std::string manifest = make_manifest(notes);
  // Checked before the manifest is written, since load_unpacked reads with the same limit and
  // could not take the folder back. The pictures and original.CMP are already out by now.
  if (static_cast<std::int64_t>(manifest.size()) > MaxManifestBytes) {
    return Refusal::because(
        std::string(ManifestName) + ": would be " + std::to_string(manifest.size()) +
        " bytes; repack and verify read at most " + std::to_string(MaxManifestBytes));
  }
  if (Refusal written = sink(ManifestName, text_bytes(manifest))) return written;
  return sink(ContactSheetName, text_bytes(make_contact_sheet(notes)));
}

Refusal take_empty_folder(const std::string& dir) {
  std::error_code error;
  fs::file_status status = fs::status(native_path(dir), error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status))
      return Refusal::because(dir + ": is not a folder; unpack fills an empty folder");
    // Asked before the emptiness test: a marked folder is not empty either, but this reason tells
    // the user what happened to it.
    if (Refusal unfinished = unfinished_refusal(dir)) return unfinished;
    // is_empty gives false on an error too, so the error is looked at inside this branch to tell
    // an unreadable folder from a filled one.
    if (!fs::is_empty(native_path(dir), error)) {
      if (error) return Refusal::because(dir + ": " + error.message());
      return Refusal::because(dir + ": not empty; unpack fills an empty folder only");
    }
    return {};
  }
  // Missing parent folders are made as well.
  fs::create_directories(native_path(dir), error);
  if (error) return Refusal::because(dir + ": cannot be made a folder: " + error.message());
  return {};
}

namespace {

// Kept as an array and not a pointer, as mark_unfinished takes its length with sizeof, less one
// for the closing zero.
const char UnfinishedText[] =
    "cmp-pack unpack is filling this folder, and removes this file once everything is here.\n"
    "Still here after it has ended, the unpack was interrupted or refused: the folder is\n"
    "incomplete. Unpack again into an empty folder.\n";

}  // namespace

Refusal mark_unfinished(const std::string& dir) {
  std::string folder = joined_path(dir, "");
  ByteView text{reinterpret_cast<const std::uint8_t*>(UnfinishedText),
                static_cast<std::int64_t>(sizeof UnfinishedText - 1)};
  if (Refusal failed = save_whole(folder, folder + UnfinishedName, text, false).refusal)
    return Refusal::because(folder + UnfinishedName + ": " + failed.why());
  return {};
}

Refusal mark_finished(const std::string& dir) {
  std::error_code error;
  std::string path = joined_path(dir, UnfinishedName);
  // remove gives false without an error when nothing was there. That is refused too, only without
  // a system message, because the mark was expected to be in place.
  if (!fs::remove(native_path(path), error) || error)
    return Refusal::because(path + ": cannot be removed" +
                            (error ? ": " + error.message() : std::string()));
  return {};
}

Refusal unfinished_refusal(const std::string& dir) {
  std::error_code error;
  // symlink_status looks at the name itself, so a link that leads nowhere still counts as a mark.
  if (!fs::exists(fs::symlink_status(native_path(joined_path(dir, UnfinishedName)), error)))
    return {};
  return Refusal::because(dir + ": left unfinished by an unpack that was interrupted or refused (" +
                          UnfinishedName + " is there); unpack again into an empty folder");
}

namespace {

// The archive the argument names: itself when something is there, otherwise
// the one archive extract would find for it.
Refusal archive_named(const std::string& argument, std::string& path) {
  std::error_code error;
  path = argument;
  // A name that exists is taken literally before any search, even if it holds wildcard characters.
  // A link that leads nowhere also stops here, and reading it then gives the reason.
  if (fs::exists(fs::symlink_status(native_path(argument), error))) return {};
  ArchiveSearch search = find_archives(argument);
  if (search.archives.empty()) return Refusal::because(argument + ": " + no_match_text(search));
  // Only the first two paths are told; with three or more, ", ..." shows that there are others.
  if (search.archives.size() > 1) {
    return Refusal::because(argument + ": names " + std::to_string(search.archives.size()) +
                            " archives; unpack takes one (" + search.archives[0].path + ", " +
                            search.archives[1].path +
                            (search.archives.size() > 2 ? ", ...)" : ")"));
  }
  path = search.archives[0].path;
  return {};
}

}  // namespace

Refusal unpack_into(ByteView archive, const std::string& archive_path, const std::string& dir,
                    bool png, const std::function<void(const std::string&)>& on_file,
                    std::string* digest) {
  std::string folder = joined_path(dir, "");
  std::string name = path_text(native_path(archive_path).filename());
  // Also tells afterwards where a failure came from. One from the sink already begins with the
  // file's path and is passed on as it is; one from the archive leaves this empty and gets
  // archive_path put before it.
  Refusal unwritten;  // a file's path and why it cannot be written
  // dir is a folder this run made, or took empty: no name in it is taken, and
  // no file is looked up before it is written (on Windows, under Wine, a name
  // that is not there costs a read of the whole folder).
  Refusal failure = unpack_archive(
      archive, name,
      [&](const std::string& file, const Bytes& bytes) {
        std::string path = folder + file;
        if (Refusal failed = save_whole(folder, path, view_of(bytes), false).refusal) {
          unwritten = Refusal::because(path + ": " + failed.why());
        } else if (on_file) {
          on_file(file);
        }
        return unwritten;
      },
      true, png, digest);
  if (!failure || unwritten) return failure;
  return Refusal::because(archive_path + ": " + failure.why());
}

// Everything that can be checked about the archive comes before take_empty_folder, so a wrong
// argument leaves no new folder behind. From mark_unfinished on, the order is mark, fill, unmark.
Refusal unpack_to_folder(const std::string& argument, const std::string& dir, bool png) {
  std::string archive_path;
  if (Refusal refused = archive_named(argument, archive_path)) return refused;
  if (has_control_character(path_text(native_path(archive_path).filename())))
    return Refusal::because(shown_name(archive_path) +
                            ": its name holds a control character, which its work folder "
                            "could not name; rename it first");
  Bytes archive;
  if (Refusal refused = read_regular_file(archive_path, MaxArchiveBytes, "an archive", archive))
    return Refusal::because(archive_path + ": " + refused.why());
  // The records are not used here, and unpack_archive reads the index again; this reading is only
  // to refuse before the folder is made.
  std::vector<IndexRecord> records;
  if (!read_index(view_of(archive), records))
    return Refusal::because(archive_path + ": not a CMP archive");
  if (Refusal refused = take_empty_folder(dir)) return refused;
  if (Refusal refused = mark_unfinished(dir)) return refused;
  if (Refusal refused = unpack_into(view_of(archive), archive_path, dir, png)) return refused;
  return mark_finished(dir);
}
