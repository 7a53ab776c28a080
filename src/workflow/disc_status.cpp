// status of a whole disc: what repack would do with each archive's folder.
#include <nlohmann/json.hpp>

#include "system/counted.h"
#include "workflow/disc_archive.h"
#include "workflow/disc_jobs.h"
#include "workflow/disc_work.h"
#include "workflow/json_names.h"
#include "workflow/review_page.h"

namespace {

using Json = nlohmann::ordered_json;

// What status tells of one archive, made on a worker thread.
ArchiveStatus archive_status(const std::string& work, const DiscArchive& archive,
                             const DiscRun& run) {
  // The plan holds the archive's bytes and lives only for this call, so just the small texts
  // copied into told outlast the worker's turn.
  RepackPlan plan;
  plan_disc_archive(work, archive, run.mode, plan);
  ArchiveStatus told;
  told.status = status_of(plan);
  told.pictures = static_cast<std::int64_t>(plan.folder.manifest.pictures.size());
  told.edited = pictures_edited(plan.result.findings);
  // ExitFailure means here that the folder edits the archive, not that something went wrong; a
  // plan that cannot be used is ExitRefused.
  told.state = told.status == ExitRefused   ? "refused"
               : told.status == ExitFailure ? counted(told.edited, "picture") + " edited"
                                            : "unedited";
  told.warnings = plan.warnings;
  told.lines = plan.problems;
  for (std::string& line : difference_lines(plan)) told.lines.push_back(std::move(line));
  // For an edited archive the full status text replaces the problems and difference lines gathered
  // above; a refused or unedited one keeps those.
  if (told.status == ExitFailure) told.lines = status_text(plan);
  if (run.json) told.json = status_json_text(plan, run.said);
  if (run.html) told.html = review_section(plan, archive.name + " (" + archive.folder + ")", "");
  return told;
}

// The archives' states, counted as the summary tells them.
struct StatusCount {
  ExitStatus worst = ExitSuccess;
  std::int64_t edited = 0, refused = 0;
  Json archives = Json::array();
  std::vector<std::string> sections;  // of the review page
};

// Adds one archive's result to the totals. It takes no lock, so calls must not overlap;
// status_disc makes them from the in-order step, which also gives the JSON items and page sections
// the disc's order.
void count_status(const DiscArchive& archive, ArchiveStatus& told, bool json, StatusCount& count,
                  DiscOutcome& outcome) {
  count.worst = worse_of(count.worst, told.status);
  ++outcome.archives;
  outcome.pictures += told.pictures;
  outcome.edits += told.edited;
  // Counts archives, while outcome.edits counts pictures: an edited archive with 3 edited pictures
  // adds 1 here and 3 there.
  count.edited += told.status == ExitFailure ? 1 : 0;
  count.refused += told.status == ExitRefused ? 1 : 0;
  // The section is moved out, so the told hook, which runs after this, cannot rely on told.html.
  if (!told.html.empty()) count.sections.push_back(std::move(told.html));
  if (!json) return;
  // The archive's one-archive document, its names first and its format the disc's.
  Json item = Json::object();
  put_name(item, "name", archive.name);
  put_name(item, "folder", archive.folder);
  // With exceptions off, text that does not parse gives a discarded value instead of throwing in
  // the middle of the run.
  Json findings = Json::parse(told.json, nullptr, false);
  for (auto& [key, value] : findings.items()) {
    if (key != "format") item[key] = std::move(value);
  }
  count.archives.push_back(std::move(item));
}

// A refusal is looked at before the edits, because one refused archive keeps repack from writing
// any. So 12 archives with 2 edited and 1 refused end in "repack would refuse the disc", not in
// "repack would write 2 archives".
std::string summary_of(std::size_t archives, const StatusCount& count) {
  return "status: " + counted(static_cast<std::int64_t>(archives), "archive") + ": " +
         std::to_string(count.edited) + " edited, " + std::to_string(count.refused) + " refused; " +
         (count.refused > 0  ? "repack would refuse the disc"
          : count.edited > 0 ? "repack would write " + counted(count.edited, "archive")
                             : "nothing edited");
}

}  // namespace

DiscOutcome status_disc(const std::string& work, const DiscRun& run, StatusHooks& hooks) {
  DiscOutcome outcome;
  Disc disc;
  if (Refusal r = load_disc(work, disc)) {
    outcome.status = ExitRefused;
    outcome.told.push_back(r.why());
    // The page is made even when the disc cannot be read: no sections, and the reason where the
    // summary would stand.
    if (run.html) outcome.page = review_page("status " + work, {}, r.why());
    return outcome;
  }
  StatusCount count;
  // One slot per archive, sized before the threads start, so each worker writes its own element
  // and needs no lock.
  std::vector<ArchiveStatus> told(disc.size());
  for_each_archive(
      disc.size(), archive_threads(disc.size()), sizes_of(disc), DiscWorkBudget,
      [&](std::size_t i) { told[i] = archive_status(work, disc[i], run); },
      [&](std::size_t i) {
        count_status(disc[i], told[i], run.json, count, outcome);
        hooks.told(disc[i], told[i]);
        // Frees the archive's texts as soon as they are told, so they do not pile up over a large
        // disc.
        told[i] = ArchiveStatus();
      },
      [&](std::size_t i) {
        hooks.working(disc[i].name + ": looking at its folder" + of_count(i, disc.size()));
      });
  std::string summary = summary_of(disc.size(), count);
  if (run.json) {
    Json document = {{"format", StatusFormat},
                     {"archive_count", disc.size()},
                     {"edited_archive_count", count.edited},
                     {"refused_archive_count", count.refused},
                     {"exit_status", static_cast<int>(count.worst)},
                     {"archives", count.archives},
                     {"summary", summary}};
    outcome.document = document_text(document) + "\n";
  } else {
    outcome.report.push_back(summary);
  }
  if (run.html) outcome.page = review_page("status " + work, count.sections, summary);
  outcome.status = count.worst;
  // Set even when archives are refused: it says that the run reached its end, while status carries
  // the worst result.
  outcome.completed = true;
  return outcome;
}
