#include "workflow/verify.h"

#include <cstdio>
#include <set>

#include "image/write_bmp.h"
#include "system/regular_files.h"
#include "workflow/unpacked_folder.h"

namespace {

void compare_pictures(ByteView archive, const std::string& name_part, const FileSource& files,
                      PaletteMode mode, std::set<std::string>& expected, VerifyReport& report) {
  Bytes bytes, written;
  std::string error = visit_pictures(archive, name_part, [&](const ArchivePicture& picture) {
    ++report.pictures;
    std::string file = picture.name + ".BMP";
    if (expected.erase(file) == 0) {
      report.differences.push_back(file +
                                   ": the archive yields it, the folder has no such picture");
      return;
    }
    std::string problem = files(file, bytes);
    if (problem.empty()) {
      encode_bmp(*picture.state, picture.colours, written);
      if (bytes == written) return;  // the very file cmp2bmp writes
      PictureFile read;
      IndexedPicture after;
      problem = read_file_of(picture, bytes, read);
      if (problem.empty()) problem = picture_from_file(picture, read, mode, after);
      if (problem.empty())
        problem = first_difference(indexed_picture(picture, picture.own_colours), after);
    }
    if (!problem.empty()) report.differences.push_back(file + ": " + problem);
  });
  if (!error.empty()) report.differences.push_back("the archive " + error);
  for (const std::string& file : expected)
    report.differences.push_back(file + ": the archive yields no such picture");
}

void compare_entries(ByteView archive, ByteView original, const EditFindings& findings,
                     VerifyReport& report) {
  std::vector<IndexRecord> records;
  if (!read_index(archive, records)) {
    report.differences.push_back("the archive is no CMP archive");
    return;
  }
  if (records.size() != findings.entries.size()) {
    report.differences.push_back("the archive has " + std::to_string(records.size()) +
                                 " index records, original.CMP " +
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
  std::string checked = std::to_string(pictures) + " pictures and " + std::to_string(entries) +
                        " unedited entries compared";
  if (differences.empty()) return "verify: all agree (" + checked + ")";
  return "verify: " + std::to_string(differences.size()) + " differences (" + checked + ")";
}

VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode) {
  return verify_archive(archive, original, name_part, files, mode,
                        find_edits(original, name_part, files, mode));
}

VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode,
                            const EditFindings& findings) {
  VerifyReport report;
  std::set<std::string> expected;
  for (const EntryEdit& edit : findings.entries)
    expected.insert(edit.files.begin(), edit.files.end());
  compare_pictures(archive, name_part, files, mode, expected, report);
  compare_entries(archive, original, findings, report);
  return report;
}

int verify_folder(const std::string& dir, const std::string& archive_path, PaletteMode mode,
                  std::FILE* out) {
  Unpacked folder;
  std::string why;
  if (!load_unpacked(dir, folder, why)) {
    std::fprintf(stderr, "cmp-pack: %s\n", why.c_str());
    return 2;
  }
  Bytes archive;
  why = read_regular_file(archive_path, MaxArchiveBytes, "an archive", archive);
  if (!why.empty()) {
    std::fprintf(stderr, "cmp-pack: %s: %s\n", archive_path.c_str(), why.c_str());
    return 2;
  }
  FileSource files = folder_files(dir);
  ByteView original = view_of(folder.original);
  EditFindings findings = find_edits(original, folder.name_part, files, mode);
  why = pictures_difference(folder, findings);
  if (!why.empty()) {
    std::fprintf(stderr, "cmp-pack: %s\n", why.c_str());
    return 2;
  }
  VerifyReport report =
      verify_archive(view_of(archive), original, folder.name_part, files, mode, findings);
  for (const std::string& line : report.differences) std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "%s\n", report.summary().c_str());
  return report.differences.empty() ? 0 : 1;
}
