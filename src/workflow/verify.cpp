#include "system/counted.h"
#include "workflow/verify.h"

#include <map>

#include "image/output_formats.h"
#include "image/write_bmp.h"
#include "system/regular_files.h"
#include "workflow/palette_lookup.h"
#include "workflow/unpacked_folder.h"

namespace {

// Where find_edits put each picture of the folder, by its NAME.BMP.
struct PictureAt {
  const EntryEdit* edit = nullptr;
  std::size_t picture = 0;
  // The entry whose files the archive's picture shows and whose pictures it
  // takes: this one, or the one whose edit it follows, its index record
  // naming the same sectors.
  const EntryEdit* shown = nullptr;
};

// The archive's picture next to what the folder's file stands for: the
// edited picture find_edits read, or the file itself when its entry is not
// edited or held no pictures, having too many.
std::string picture_difference(const ArchivePicture& picture, const PictureAt& at,
                               const FileSource& files, PaletteMode mode, Bytes& bytes,
                               Bytes& written) {
  IndexedPicture now = indexed_picture(picture, picture.own_colours);
  if (at.edit->edited && at.picture < at.shown->pictures.size())
    return first_difference(now, at.shown->pictures[at.picture]);
  if (Refusal unread = files(at.edit->taken[at.picture], bytes)) return unread.why();
  encode_bmp(*picture.state, picture.colours, written);
  if (bytes == written) return "";  // the very file cmp2bmp writes
  PictureFile read;
  IndexedPicture after;
  if (Refusal refused = read_file_of(picture, bytes, read)) return refused.why();
  if (Refusal refused = picture_from_file(picture, read, mode, after)) return refused.why();
  return first_difference(now, after);
}

// The archive's picture next to a file of no palette, or of a palette that
// is not the entry's, by colour: the same colour at every pixel, or, where
// not, the nearest palette colour of the file's (what --nearest takes), each
// such pixel counted in moved.
std::string colour_difference(const ArchivePicture& picture, const IndexedPicture& now,
                              const PictureFile& file, std::int64_t& moved) {
  const IndexedPicture& shown = file.indexed;
  if (shown.width != now.width || shown.height != now.height) {
    IndexedPicture sized;
    sized.width = shown.width, sized.height = shown.height;
    return first_difference(now, sized);
  }
  PaletteLookup lookup(now.palette);
  for (std::size_t i = 0; i < now.pixels.size(); ++i) {
    Colour15 colour = 0;
    if (file.direct_colour) {
      colour = file.colours[i] & 0x7FFF;
    } else if (shown.pixels[i] < shown.palette.size()) {
      colour = shown.palette[shown.pixels[i]] & 0x7FFF;
    } else {
      return "pixel " + pixel_text(i, now.width) + " uses palette entry " +
             std::to_string(shown.pixels[i]) + ", which the file does not have";
    }
    Colour15 archive_colour = picture.state->palette[now.pixels[i]] & 0x7FFF;
    if (colour == archive_colour) continue;
    std::int32_t nearest = lookup.exact(colour) < 0 ? lookup.nearest(colour) : -1;
    if (nearest >= 0 &&
        (now.palette[static_cast<std::size_t>(nearest)] & 0x7FFF) == archive_colour) {
      ++moved;
      continue;
    }
    return "pixel " + pixel_text(i, now.width) + " is " + colour_text(colour) + ", the archive's " +
           colour_text(archive_colour);
  }
  return "";
}

// The archive's picture next to what the file shows: by palette index when
// the file's palette holds the entry's own entries (any flag takes its
// indexes then), otherwise by colour.
std::string shown_difference(const ArchivePicture& picture, const std::string& name,
                             const FileSource& files, Bytes& bytes, Bytes& written,
                             std::int64_t& moved) {
  if (Refusal unread = files(name, bytes)) return unread.why();
  format_of_file(view_of(bytes)).encode(*picture.state, picture.colours, written);
  if (bytes == written) return "";  // the very file unpack writes
  PictureFile read;
  if (Refusal refused = read_file_of(picture, bytes, read)) return refused.why();
  IndexedPicture now = indexed_picture(picture, picture.own_colours);
  IndexedPicture by_index;
  if (!read.direct_colour && !picture_from_file(picture, read, PaletteMode::Keep, by_index))
    return first_difference(now, by_index);
  return colour_difference(picture, now, read, moved);
}

// What verify tells of a picture: a difference, or a note of pixels that
// --nearest moved, which agree only when nearest agrees.
void tell_picture(const std::string& file, const std::string& problem, std::int64_t moved,
                  bool nearest_agrees, VerifyReport& report) {
  if (!problem.empty()) {
    report.differences.push_back(file + ": " + problem);
  } else if (moved > 0 && nearest_agrees) {
    report.notes.push_back(file + ": taken with --nearest: " + counted(moved, "pixel") + " moved");
  } else if (moved > 0) {
    report.differences.push_back(file + ": taken with --nearest: " + counted(moved, "pixel") +
                                 " moved; verify --nearest counts it as agreeing");
  }
}

// How the pictures are compared: with the pictures find_edits read (repack's
// check of what it made), or with what each file shows (verify's).
struct Comparison {
  const FileSource& files;
  PaletteMode mode;
  bool shown;
};

void compare_pictures(ByteView archive, const std::string& name_part, const Comparison& how,
                      std::map<std::string, PictureAt>& expected, VerifyReport& report) {
  Bytes bytes, written;
  Refusal refused = visit_pictures(archive, name_part, [&](const ArchivePicture& picture) {
    ++report.pictures;
    std::string file = picture.name + ".BMP";
    auto found = expected.find(file);
    if (found == expected.end()) {
      report.differences.push_back(file +
                                   ": the archive yields it, the folder has no such picture");
      return;
    }
    PictureAt at = found->second;
    expected.erase(found);
    const std::string& taken = at.shown->taken[at.picture];
    std::int64_t moved = 0;
    std::string problem =
        how.shown ? shown_difference(picture, taken, how.files, bytes, written, moved)
                  : picture_difference(picture, at, how.files, how.mode, bytes, written);
    tell_picture(at.edit->taken[at.picture], problem, moved, how.mode == PaletteMode::Nearest,
                 report);
  });
  if (refused) report.differences.push_back("the archive " + refused.why());
  for (const auto& file : expected)
    report.differences.push_back(file.first + ": the archive yields no such picture");
}

void compare_entries(ByteView archive, ByteView original, const EditFindings& findings,
                     VerifyReport& report) {
  std::vector<IndexRecord> records;
  if (!read_index(archive, records)) {
    report.differences.push_back("the archive is no CMP archive");
    return;
  }
  if (records.size() != findings.entries.size()) {
    report.differences.push_back(
        "the archive has " +
        counted(static_cast<std::int64_t>(records.size()), "index record") + ", original.CMP " +
        std::to_string(findings.entries.size()));
    return;
  }
  for (const EntryEdit& edit : findings.entries) {
    if (edit.edited) continue;
    ++report.entries;
    const IndexRecord& now = records[static_cast<std::size_t>(edit.record.index)];
    std::string entry = "entry " + std::to_string(edit.record.index);
    if (!now.same_sectors(edit.record)) {
      report.differences.push_back(entry + ": its index record names sectors " +
                                   std::to_string(now.start) + "+" + std::to_string(now.sectors) +
                                   ", original.CMP's " + std::to_string(edit.record.start) + "+" +
                                   std::to_string(edit.record.sectors));
    } else if (!same_entry_bytes(archive, now, original, edit.record)) {
      report.differences.push_back(entry + ": its bytes differ from original.CMP's");
    }
  }
}

}  // namespace

std::string VerifyReport::summary() const {
  std::string checked = counted(pictures, "picture") + " and " +
                        counted(entries, "unedited entry", "unedited entries") + " compared";
  if (!notes.empty()) {
    checked += "; " + counted(static_cast<std::int64_t>(notes.size()), "picture") +
               " taken with --nearest";
  }
  if (differences.empty()) return "verify: all agree (" + checked + ")";
  return "verify: " + counted(static_cast<std::int64_t>(differences.size()), "difference") +
         " (" + checked + ")";
}

VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode, const FileNames* names) {
  return verify_archive(archive, original, name_part, files, mode,
                        find_edits(original, name_part, files, mode, names));
}

namespace {

VerifyReport compare_all(ByteView archive, ByteView original, const std::string& name_part,
                         const Comparison& how, const EditFindings& findings) {
  VerifyReport report;
  report.edited = pictures_edited(findings);
  std::map<std::string, PictureAt> expected;
  for (const EntryEdit& edit : findings.entries) {
    const EntryEdit* shown = &holder_of(findings, edit);
    for (std::size_t p = 0; p < edit.files.size(); ++p) {
      if (p >= shown->taken.size()) shown = &edit;  // followed only when alike, as it is then
      expected[edit.files[p]] = {&edit, p, shown};
    }
  }
  compare_pictures(archive, name_part, how, expected, report);
  compare_entries(archive, original, findings, report);
  return report;
}

}  // namespace

VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode,
                            const EditFindings& findings) {
  return compare_all(archive, original, name_part, {files, mode, false}, findings);
}

VerifyReport verify_shown(ByteView archive, ByteView original, const std::string& name_part,
                          const FileSource& files, bool nearest, const FileNames* names) {
  EditFindings findings = find_edits(original, name_part, files, PaletteMode::Shown, names);
  return verify_shown(archive, original, name_part, files, nearest, findings);
}

VerifyReport verify_shown(ByteView archive, ByteView original, const std::string& name_part,
                          const FileSource& files, bool nearest, const EditFindings& findings) {
  PaletteMode mode = nearest ? PaletteMode::Nearest : PaletteMode::Shown;
  return compare_all(archive, original, name_part, {files, mode, true}, findings);
}

Refusal verify_unpacked(const Unpacked& folder, ByteView archive, PaletteMode mode,
                        VerifyReport& report) {
  FileSource files = folder_files(folder.dir);
  FileNames names = folder_names(folder.dir);
  ByteView original = view_of(folder.original);
  EditFindings findings =
      find_edits(original, folder.name_part, files, PaletteMode::Shown, &names,
                 &folder.manifest.pictures);
  std::string why = pictures_difference(folder, findings);
  if (!why.empty()) return Refusal::because(why);
  report = verify_shown(archive, original, folder.name_part, files, mode == PaletteMode::Nearest,
                        findings);
  return {};
}

Refusal verify_folder(const std::string& dir, const std::string& archive_path, PaletteMode mode,
                      VerifyReport& report) {
  Unpacked folder;
  if (Refusal refused = load_unpacked(dir, folder)) return refused;
  Bytes archive;
  if (Refusal refused = read_regular_file(archive_path, MaxArchiveBytes, "an archive", archive))
    return Refusal::because(archive_path + ": " + refused.why());
  return verify_unpacked(folder, view_of(archive), mode, report);
}
