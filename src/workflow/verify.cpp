#include "system/counted.h"
#include "workflow/verify.h"

#include <map>

#include "image/write_bmp.h"
#include "system/regular_files.h"
#include "workflow/unpacked_folder.h"

namespace {

// Where find_edits put each picture of the folder, by its NAME.BMP: the
// entry, and the one whose pictures it takes.
struct PictureAt {
  const EntryEdit* edit = nullptr;
  const EntryEdit* holder = nullptr;
  std::size_t picture = 0;
};

// The archive's picture next to what the folder's file stands for: the
// edited picture find_edits read, or the file itself when its entry is not
// edited or held no pictures, having too many.
std::string picture_difference(const ArchivePicture& picture, const PictureAt& at,
                               const FileSource& files, PaletteMode mode, Bytes& bytes,
                               Bytes& written) {
  IndexedPicture now = indexed_picture(picture, picture.own_colours);
  if (at.edit->edited && !at.holder->too_many)
    return first_difference(now, at.holder->pictures[at.picture]);
  if (Refusal unread = files(at.edit->taken[at.picture], bytes)) return unread.why();
  encode_bmp(*picture.state, picture.colours, written);
  if (bytes == written) return "";  // the very file cmp2bmp writes
  PictureFile read;
  IndexedPicture after;
  if (Refusal refused = read_file_of(picture, bytes, read)) return refused.why();
  if (Refusal refused = picture_from_file(picture, read, mode, after)) return refused.why();
  return first_difference(now, after);
}

void compare_pictures(ByteView archive, const std::string& name_part, const FileSource& files,
                      PaletteMode mode, std::map<std::string, PictureAt>& expected,
                      VerifyReport& report) {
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
    std::string problem = picture_difference(picture, at, files, mode, bytes, written);
    if (!problem.empty())
      report.differences.push_back(at.edit->taken[at.picture] + ": " + problem);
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
  if (differences.empty()) return "verify: all agree (" + checked + ")";
  return "verify: " + counted(static_cast<std::int64_t>(differences.size()), "difference") +
         " (" + checked + ")";
}

VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode, const FileNames* names) {
  return verify_archive(archive, original, name_part, files, mode,
                        find_edits(original, name_part, files, mode, names));
}

VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode,
                            const EditFindings& findings) {
  VerifyReport report;
  report.edited = pictures_edited(findings);
  std::map<std::string, PictureAt> expected;
  for (const EntryEdit& edit : findings.entries) {
    const EntryEdit* holder = &holder_of(findings, edit);
    for (std::size_t p = 0; p < edit.files.size(); ++p)
      expected[edit.files[p]] = {&edit, holder, p};
  }
  compare_pictures(archive, name_part, files, mode, expected, report);
  compare_entries(archive, original, findings, report);
  return report;
}

Refusal verify_unpacked(const Unpacked& folder, ByteView archive, PaletteMode mode,
                        VerifyReport& report) {
  FileSource files = folder_files(folder.dir);
  FileNames names = folder_names(folder.dir);
  ByteView original = view_of(folder.original);
  EditFindings findings =
      find_edits(original, folder.name_part, files, mode, &names, &folder.manifest.pictures);
  std::string why = pictures_difference(folder, findings);
  if (!why.empty()) return Refusal::because(why);
  report = verify_archive(archive, original, folder.name_part, files, mode, findings);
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
