// status DIR: what repack would do with the folder, without writing.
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
    const IndexRecord& group =
        result.findings.entries[static_cast<std::size_t>(placed.index)].record;
    if (group.same_sectors(record)) return &placed;
  }
  return nullptr;
}

}  // namespace

std::vector<StatusLine> status_lines(const RepackPlan& plan) {
  std::vector<StatusLine> lines;
  ByteView original = view_of(plan.folder.original);
  for (const EntryEdit& edit : plan.result.findings.entries) {
    if (!edit.edited) continue;
    Bytes head = load_entry(original, edit.record, 64);
    std::string kind = kind_words(edit.record, view_of(head));
    const Placement* placed = placement_of(plan.result, edit.record);
    if (edit.follows >= 0) {
      lines.push_back({edit.taken[0], edit.record.index, kind, "", edit.follows, placed, &edit, 0});
      continue;
    }
    for (std::size_t p = 0; p < edit.files.size(); ++p) {
      if (!edit.changes[p].empty())
        lines.push_back(
            {edit.taken[p], edit.record.index, kind, edit.changes[p], -1, placed, &edit, p});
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
  if (line.follows < 0) return line.changes + " changed";
  return "follows the edit of entry " + std::to_string(line.follows) +
         ", whose sectors its index record names";
}

std::string summary_text(const RepackPlan& plan) {
  if (plan.refused()) return "status: repack would refuse this folder";
  if (!plan.edited()) return "status: nothing edited; repack would write original.CMP again";
  std::int64_t pictures = pictures_edited(plan.result.findings);
  std::size_t rebuilt = plan.result.rebuilt.size();
  return "status: " + counted(pictures, "picture") + " edited; repack would rebuild " +
         counted(static_cast<std::int64_t>(rebuilt), "entry", "entries") + " and write the archive; " +
         plan.report.summary();
}

namespace {

Json status_json(const RepackPlan& plan, const std::vector<StatusLine>& lines,
                 const std::string& said) {
  Json edited = Json::array();
  for (const StatusLine& line : lines) {
    Json item = {{"file", line.file}, {"entry", line.entry}, {"kind", line.kind}};
    if (line.follows >= 0) {
      item["follows"] = line.follows;
    } else {
      item["changed"] = line.changes;
    }
    if (line.placed != nullptr) {
      item["placed"] = {{"where", line.placed->appended ? "appended" : "in place"},
                        {"start_sector", line.placed->start},
                        {"sectors", line.placed->sectors}};
    }
    edited.push_back(item);
  }
  return {{"edited", edited},
          {"warnings", warning_lines(plan, said)},
          {"refusals", refusal_lines(plan, said)},
          {"summary", summary_text(plan)},
          {"status", static_cast<int>(status_of(plan))}};
}

}  // namespace

ExitStatus status_of(const RepackPlan& plan) {
  if (plan.refused()) return ExitRefused;
  return plan.edited() ? ExitFailure : ExitSuccess;
}

std::vector<std::string> status_text(const RepackPlan& plan) {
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
