/*
 * Rebuilds an archive in memory from the edits found in a folder, verifies it and writes it out.
 * repack_folder calls plan_repack, which loads the folder, has repack_archive re-encode and place
 * the edited entries one after another, and verifies the result only if nothing was refused.
 * Problems gather as text in the plan; the output is written only when the plan holds neither a
 * problem nor a difference. During placement the index records in the entries follow the moves,
 * and they are put back afterwards.
 */
#include "system/counted.h"
#include "workflow/repack.h"

#include <algorithm>
#include <filesystem>

#include "encoders/reencode.h"
#include "format/big_endian.h"
#include "format/layouts.h"
#include "system/native_text.h"
#include "system/paths.h"
#include "system/platform.h"
#include "system/regular_files.h"
#include "system/safe_save.h"
#include "workflow/unpack.h"
#include "workflow/unpacked_folder.h"
#include "workflow/verify.h"

namespace {

using ArchiveLayout::HeadSectors;
using ArchiveLayout::MaxSectors;

// Rounds up: one byte past a full sector takes another sector, and zero bytes take none.
std::int64_t sectors_for(std::size_t bytes) {
  return (static_cast<std::int64_t>(bytes) + SectorSize - 1) / SectorSize;
}

// Ends are exclusive: 4 to 8 and 8 to 12 only touch and do not overlap.
bool overlaps(std::int64_t a, std::int64_t a_end, std::int64_t b, std::int64_t b_end) {
  return a < b_end && b < a_end;
}

// True when the group's old sectors hold the entry and nothing else reads them.
bool fits_in_place(const std::vector<EntryEdit>& entries, const IndexRecord& group,
                   std::int64_t needed) {
  // Records naming the same sectors share this entry and do not count as other readers. The others
  // are measured by loaded_sectors, not sectors: one that starts before these and loads into them
  // blocks the place.
  std::int64_t start = group.start, end = start + group.sectors;
  if (needed > group.sectors || overlaps(start, end, 0, HeadSectors)) return false;
  for (const EntryEdit& other : entries) {
    const IndexRecord& r = other.record;
    if (r.sectors > 0 && !r.same_sectors(group) &&
        overlaps(start, end, r.start, std::int64_t{r.start} + r.loaded_sectors()))
      return false;
  }
  return true;
}

// The first sector past the archive's bytes and every sector a record names.
std::int64_t append_sector(const Bytes& archive, const std::vector<EntryEdit>& entries) {
  // Records can name sectors beyond the archive's last byte; starting past those too keeps them
  // from reading the new entry.
  std::int64_t sector = sectors_for(archive.size());
  for (const EntryEdit& edit : entries) {
    if (edit.record.sectors > 0)
      sector = std::max(sector, std::int64_t{edit.record.start} + edit.record.loaded_sectors());
  }
  return sector;
}

void put_record(Bytes& archive, const IndexRecord& record, std::int64_t start,
                std::int64_t sectors) {
  put_index_record(archive, record.index, static_cast<std::uint32_t>(start),
                   static_cast<std::uint32_t>(sectors));
}

// Moving the entry changes index records: no other record may read the head.
Refusal head_reader_refusal(const std::vector<EntryEdit>& entries, const IndexRecord& group) {
  for (const EntryEdit& other : entries) {
    const IndexRecord& r = other.record;
    if (r.sectors > 0 && !r.same_sectors(group) &&
        overlaps(r.start, std::int64_t{r.start} + r.loaded_sectors(), 0, HeadSectors)) {
      return Refusal::because(
          "the rebuilt entry must move, which changes the index records, and index record " +
          std::to_string(r.index) + " reads them as part of its entry");
    }
  }
  return {};
}

// Writes the rebuilt entry of the group whose first record is `group`.
Refusal place_entry(const Bytes& entry, const IndexRecord& group, std::vector<EntryEdit>& entries,
                    Bytes& archive, Placement& placed) {
  std::int64_t needed = sectors_for(entry.size());
  // Filled in before the checks, so a refused placement still tells which entry it was for.
  placed = {group.index, false, group.start, needed};
  if (needed > ChunkSectors) {
    return Refusal::because("the rebuilt entry takes " + std::to_string(needed) +
                            " sectors; the extractor loads at most 267");
  }
  if (fits_in_place(entries, group, needed)) {
    std::size_t at = static_cast<std::size_t>(group.start) * SectorSize;
    // The old sectors may run past the archive's end. Bytes the resize adds are zero already, so
    // only those up to the old end are cleared; the larger of end and at keeps the range empty
    // when the group starts beyond that end.
    std::size_t end = std::min(archive.size(), at + std::size_t(group.sectors) * SectorSize);
    archive.resize(std::max(archive.size(), at + entry.size()), 0);
    std::fill(archive.begin() + static_cast<long>(at),
              archive.begin() + static_cast<long>(std::max(end, at)), 0);
    std::copy(entry.begin(), entry.end(), archive.begin() + static_cast<long>(at));
    return {};
  }
  // Asked before a byte of the archive changes, and needed only here: writing in place leaves the
  // index records as they are.
  if (Refusal refused = head_reader_refusal(entries, group)) return refused;
  std::int64_t start = append_sector(archive, entries);
  if (start + needed > MaxSectors) {
    return Refusal::because("appending the rebuilt entry makes the archive " +
                            std::to_string(start + needed) +
                            " sectors; at most 65535 can be addressed");
  }
  placed = {group.index, true, start, needed};
  // start lies at or past the archive's last byte, so this pads and cuts nothing. The second
  // resize fills the last sector: an entry one byte over two sectors ends on three.
  archive.resize(static_cast<std::size_t>(start) * SectorSize, 0);
  archive.insert(archive.end(), entry.begin(), entry.end());
  archive.resize(static_cast<std::size_t>(start + needed) * SectorSize, 0);
  // A copy of the old sectors to compare with, which holds even if group refers to a record this
  // loop rewrites.
  IndexRecord old = group;
  for (EntryEdit& edit : entries) {
    if (!edit.record.same_sectors(old)) continue;
    put_record(archive, edit.record, start, needed);
    edit.record.start = static_cast<std::int32_t>(start);
    edit.record.sectors = static_cast<std::int32_t>(needed);
  }
  return {};
}

// The index records naming the group's sectors: they hold one entry.
std::vector<std::int32_t> records_naming(const std::vector<EntryEdit>& entries,
                                         const IndexRecord& group) {
  std::vector<std::int32_t> indexes;
  for (const EntryEdit& other : entries) {
    if (other.record.same_sectors(group)) indexes.push_back(other.record.index);
  }
  return indexes;
}

// Re-encodes the edited entry around the pictures it takes and writes it into
// the archive; refused with why not.
Refusal rebuild_entry(ByteView original, const EntryEdit& edit, const EntryEdit& holder,
                      std::vector<EntryEdit>& entries, Bytes& archive, Placement& placed) {
  Bytes entry;
  // The entry is loaded from the original, not from the archive being rebuilt. That works because
  // this group's record still has its original place: only rebuilding the group moves it, and a
  // group is rebuilt once.
  IndexRecord group = edit.record;
  if (Refusal refused =
          reencode_entry(view_of(load_entry(original, group)), holder.pictures, edit.files, entry))
    return refused;
  if (Refusal refused = place_entry(entry, group, entries, archive, placed))
    return Refusal::because(edit.files[0] + ": " + refused.why());
  return {};
}

}  // namespace

RepackResult repack_archive(ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode,
                            const FileNames* names, const std::vector<std::string>* named) {
  RepackResult result;
  result.findings = find_edits(original, name_part, files, mode, names, named);
  result.problems = result.findings.problems;
  // Refused edits leave the result an unchanged copy of the original.
  result.archive.assign(original.data, original.data + original.size);
  if (!result.problems.empty()) return result;
  std::vector<EntryEdit>& entries = result.findings.entries;
  std::vector<IndexRecord> records;  // as original.CMP has them; placing moves some
  for (const EntryEdit& edit : entries) records.push_back(edit.record);
  for (const EntryEdit& edit : entries) {
    std::vector<std::int32_t>& rebuilt = result.rebuilt;
    // Records sharing sectors are one entry: if 3 and 7 do and 3 is rebuilt first, 7 is found in
    // rebuilt and skipped.
    if (!edit.edited ||
        std::find(rebuilt.begin(), rebuilt.end(), edit.record.index) != rebuilt.end())
      continue;
    std::vector<std::int32_t> group = records_naming(entries, edit.record);
    Placement placed;
    const EntryEdit& holder = holder_of(result.findings, edit);
    // A refusal does not stop the loop, so one run reports the problems of several entries. The
    // refused entry is listed in placements and rebuilt too, which keeps its other records from
    // trying it again.
    if (Refusal refused = rebuild_entry(original, edit, holder, entries, result.archive, placed))
      result.problems.push_back(refused.why());
    result.placements.push_back(placed);
    rebuilt.insert(rebuilt.end(), group.begin(), group.end());
  }
  // The findings describe the original, so their records return to its values. Until here they had
  // to show the moves, since place_entry judges free sectors by them.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].record = records[i];
  return result;
}

void plan_repack(const std::string& dir, PaletteMode mode, RepackPlan& plan) {
  if (Refusal refused = load_unpacked(dir, plan.folder)) {
    plan.problems.push_back(refused.why());
    return;
  }
  plan.loaded = true;
  const Unpacked& folder = plan.folder;
  FileSource files = folder_files(dir);
  FileNames names = folder_names(dir);
  plan.result = repack_archive(view_of(folder.original), folder.name_part, files, mode, &names,
                               &folder.manifest.pictures);
  RepackResult& result = plan.result;
  plan.warnings = result.findings.warnings;
  std::string unnamed = pictures_difference(folder, result.findings);
  if (!unnamed.empty()) result.problems.insert(result.problems.begin(), unnamed);
  plan.problems = result.problems;
  // report stays at its defaults when verification is skipped, so an empty list of differences
  // alone does not mean success; refused() looks at the problems too.
  if (!result.problems.empty()) return;
  plan.report = verify_archive(view_of(result.archive), view_of(folder.original), folder.name_part,
                               files, mode, result.findings);
}

std::vector<std::string> difference_lines(const RepackPlan& plan) {
  if (plan.report.differences.empty()) return {};
  std::vector<std::string> lines = plan.report.differences;
  lines.push_back(plan.report.summary());
  return lines;
}

std::vector<std::string> refusal_lines(const RepackPlan& plan, const std::string& said) {
  std::vector<std::string> lines;
  for (const std::string& problem : plan.problems) lines.push_back(said + problem);
  for (std::string& line : difference_lines(plan)) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> warning_lines(const RepackPlan& plan, const std::string& said) {
  std::vector<std::string> lines;
  for (const std::string& warning : plan.warnings) lines.push_back(said + "warning: " + warning);
  return lines;
}

std::string rebuilt_text(const RepackPlan& plan) {
  return counted(static_cast<std::int64_t>(plan.result.rebuilt.size()), "entry", "entries") +
         " rebuilt; " + plan.report.summary();
}

Refusal repack_folder(const std::string& dir, const std::string& out, PaletteMode mode,
                      RepackPlan& plan) {
  if (Refusal refused = output_in_folder_refusal(dir, out, "repack", "the new archive"))
    return Refusal::because(out + ": " + refused.why());
  plan_repack(dir, mode, plan);
  // An empty refusal here does not mean the archive was written: the caller must ask
  // plan.refused() as well.
  if (plan.refused()) return {};
  Refusal saved =
      save_durably(directory_of(out, native_path_syntax()), out, view_of(plan.result.archive));
  if (saved) return Refusal::because(out + ": cannot be written: " + saved.why());
  return {};
}
