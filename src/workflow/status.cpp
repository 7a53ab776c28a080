// status DIR: what repack would do with the folder, without writing.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "decoders/entry_decoders.h"
#include "system/counted.h"
#include "workflow/json_names.h"
#include "workflow/repack.h"
#include "workflow/status_lines.h"

namespace {

using Json = nlohmann::ordered_json;

const Placement* placement_of(const RepackResult& result, const IndexRecord& record) {
  for (const Placement& placed : result.placements) {
    // A placement's index is used as a position in findings.entries, so the entries must stay in
    // index order.
    const IndexRecord& group =
        result.findings.entries[static_cast<std::size_t>(placed.index)].record;
    if (group.same_sectors(record)) return &placed;
  }
  return nullptr;
}

}  // namespace

// Lines come in the order of the findings, and within an entry in the order of its files. Each
// line keeps pointers into plan, to its placement and its edit, so the plan must outlive the lines
// and must not change under them.
std::vector<StatusLine> status_lines(const RepackPlan& plan) {
  std::vector<StatusLine> lines;
  ByteView original = view_of(plan.folder.original);
  for (const EntryEdit& edit : plan.result.findings.entries) {
    if (!edit.edited) continue;
    Bytes head = load_entry(original, edit.record, 64);
    std::string kind = kind_words(edit.record, view_of(head));
    std::string name = kind_name(edit.record, view_of(head));
    const Placement* placed = placement_of(plan.result, edit.record);
    // A following record gets a single line under its first taken name, so taken must hold at
    // least one. It has no changes of its own to tell, and the continue keeps the loop below from
    // adding lines for its files.
    if (edit.follows >= 0) {
      lines.push_back(
          {edit.taken[0], edit.record.index, kind, name, "", edit.follows, placed, &edit, 0, {}});
      continue;
    }
    // files, taken, changes and readings run in parallel, p naming the same picture in each. A
    // picture with empty changes gets no line: an entry with two pictures, of which only the
    // second was edited, gives one line with p = 1.
    for (std::size_t p = 0; p < edit.files.size(); ++p) {
      if (!edit.changes[p].empty())
        lines.push_back({edit.taken[p], edit.record.index, kind, name, edit.changes[p], -1, placed,
                         &edit, p, edit.readings[p]});
    }
  }
  return lines;
}

std::string placement_text(const Placement* placed) {
  if (placed == nullptr) return "not placed, as repack refuses";
  std::string sectors = counted(placed->sectors, "sector");
  if (!placed->appended) return "in place, " + sectors + " from sector " + std::to_string(placed->start);
  return "appended, " + sectors + " from sector " + std::to_string(placed->start);
}

std::string line_text(const StatusLine& line) {
  return line.file + ": entry " + std::to_string(line.entry) + " (" + line.kind +
         "): " + line_what(line) + "; " + placement_text(line.placed);
}

std::string line_what(const StatusLine& line) {
  // Tested as >= 0 because entry 0 can be followed too; -1 stands for none.
  if (line.follows >= 0)
    return "follows the edit of entry " + std::to_string(line.follows) +
           ", whose sectors its index record names";
  std::string reading = reading_text(line.reading);
  return line.changes + " changed" + (reading.empty() ? "" : "; " + reading);
}

std::string summary_text(const RepackPlan& plan) {
  // The refusal is asked first because a refused plan can hold edits as well, and nothing of it
  // would be written.
  if (plan.refused()) return "status: repack would refuse this folder";
  if (!plan.edited()) return "status: nothing edited; repack would write original.CMP again";
  std::int64_t pictures = pictures_edited(plan.result.findings);
  std::size_t rebuilt = plan.result.rebuilt.size();
  return "status: " + counted(pictures, "picture") + " edited; repack would rebuild " +
         counted(static_cast<std::int64_t>(rebuilt), "entry", "entries") + " and write the archive; " +
         plan.report.summary();
}

namespace {

// How the file was read, where it was more than its palette indexes taken:
// its bits a pixel and what was done to its colours or palette.
void add_reading(const PictureReading& reading, Json& item) {
  // A file read by its indexes adds no keys, so a reader of the JSON has to treat taken_as and the
  // keys after it as optional.
  if (reading.how == Reading::Indexes) return;
  item["taken_as"] = reading_name(reading.how);
  item["file_bits_per_pixel"] = reading.bits;
  if (reading.how == Reading::Colours || reading.how == Reading::Remapped) {
    item["moved_pixel_count"] = reading.pixels_moved;
    item["moved_colour_count"] = reading.colours_moved;
    item["largest_distance"] = reading.largest_distance;
  }
  // Independent of the case above, so both sets of keys can appear together. With own_entries 256
  // and palette_entries 16, 16 entries are told as taken and 240 as kept.
  if (reading.shorter_palette()) {
    item["taken_palette_entry_count"] = reading.palette_entries;
    item["kept_palette_entry_count"] = reading.own_entries - reading.palette_entries;
  }
}

// "pixels, palette" as ["pixels", "palette"].
Json change_names(const std::string& changes) {
  Json names = Json::array();
  for (std::size_t from = 0; from < changes.size();) {
    // find gives npos after the last name, and min turns that into the end of the text. For
    // "pixels, palette", 15 characters long, the first comma is at 6 and the next name starts at
    // 8; the second search ends at 15, from becomes 17 and the loop stops. An empty text gives an
    // empty array.
    std::size_t comma = std::min(changes.find(", ", from), changes.size());
    names.push_back(changes.substr(from, comma - from));
    from = comma + 2;
  }
  return names;
}

// An item holds either follows_entry_index or changed, never both, and has no placed key when the
// line has no placement.
Json edit_json(const StatusLine& line) {
  Json item = {{"file", line.file}, {"entry_index", line.entry}, {"kind", line.kind_name}};
  if (line.follows >= 0) {
    item["follows_entry_index"] = line.follows;
  } else {
    item["changed"] = change_names(line.changes);
    add_reading(line.reading, item);
  }
  if (line.placed != nullptr) {
    item["placed"] = {{"where", line.placed->appended ? "appended" : "in_place"},
                      {"start_sector", line.placed->start},
                      {"sector_count", line.placed->sectors}};
  }
  return item;
}

Json status_json(const RepackPlan& plan, const std::vector<StatusLine>& lines,
                 const std::string& said) {
  Json edits = Json::array();
  for (const StatusLine& line : lines) edits.push_back(edit_json(line));
  ExitStatus status = status_of(plan);
  // On a refusal nothing would be rebuilt, so the count is 0 whatever the result had gathered
  // before it.
  std::size_t rebuilt = plan.refused() ? 0 : plan.result.rebuilt.size();
  return {{"format", StatusFormat},
          {"state", state_name(status)},
          {"exit_status", static_cast<int>(status)},
          {"picture_count", plan.folder.manifest.pictures.size()},
          {"edited_picture_count", pictures_edited(plan.result.findings)},
          {"rebuilt_entry_count", rebuilt},
          {"edits", edits},
          {"warnings", warning_lines(plan, said)},
          {"refusals", refusal_lines(plan, said)},
          {"summary", summary_text(plan)}};
}

}  // namespace

const char* state_name(ExitStatus status) {
  // ExitFailure here means that edits were found, not that status failed; a script can tell the
  // three states apart by the exit status alone.
  return status == ExitRefused ? "refused" : status == ExitFailure ? "edited" : "unedited";
}

ExitStatus status_of(const RepackPlan& plan) {
  if (plan.refused()) return ExitRefused;
  return plan.edited() ? ExitFailure : ExitSuccess;
}

std::vector<std::string> status_text(const RepackPlan& plan) {
  // The findings are looked at only when the folder was loaded. Otherwise the text is the summary
  // line alone, so the result is never empty.
  std::vector<StatusLine> lines = plan.loaded ? status_lines(plan) : std::vector<StatusLine>{};
  std::vector<std::string> text;
  for (const StatusLine& line : lines) text.push_back(line_text(line));
  text.push_back(summary_text(plan));
  return text;
}

std::string status_json_text(const RepackPlan& plan, const std::string& said) {
  std::vector<StatusLine> lines = plan.loaded ? status_lines(plan) : std::vector<StatusLine>{};
  return document_text(status_json(plan, lines, said)) + "\n";
}
