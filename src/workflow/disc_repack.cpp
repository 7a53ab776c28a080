// repack of a whole disc: every edited archive (with all, every archive)
// into OUTDIR under its own name, or none.
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "system/counted.h"
#include "system/native_text.h"
#include "system/regular_files.h"
#include "system/safe_save.h"
#include "workflow/disc_archive.h"
#include "workflow/disc_jobs.h"
#include "workflow/disc_work.h"

namespace fs = std::filesystem;

// Each archive of a disc may hold a temporary file of OUTDIR until all are
// put in place, and a second name of the archive it replaces.
static_assert(2 * MaxDiscArchives <= static_cast<std::size_t>(TemporariesAtOnce),
              "two temporary files per archive of a disc");

namespace {

// Why OUTDIR may not take the new archives: it is WORK, or inside it (by
// any path, links followed), or no folder.
Refusal outdir_refusal(const std::string& work, const std::string& outdir) {
  std::error_code error;
  fs::file_status status = fs::status(native_path(outdir), error);
  if (fs::exists(status) && !fs::is_directory(status))
    return Refusal::because(outdir + ": is no folder; repack writes the archives into a folder");
  // Links in the part that exists are followed, so that no link leads into WORK.
  fs::path at = fs::weakly_canonical(fs::absolute(native_path(outdir), error), error);
  for (fs::path folder = at; !folder.empty(); folder = folder.parent_path()) {
    std::error_code same_error;
    if (fs::equivalent(folder, native_path(work), same_error))
      return Refusal::because(outdir + ": is " + work +
                              " or inside it; repack writes the archives outside the work folder");
    if (folder == folder.root_path()) break;
  }
  return {};
}

// The disc read, OUTDIR fit to take its archives, and made when missing
// (made tells so).
Refusal prepare_outdir(const std::string& work, const std::string& outdir, Disc& disc, bool& made) {
  Refusal refused = load_disc(work, disc);
  if (!refused) refused = outdir_refusal(work, outdir);
  for (std::size_t i = 0; i < disc.size() && !refused; ++i) {
    std::string path = path_in(outdir, disc[i].name);
    if (Refusal kind = output_refusal(path)) refused = Refusal::because(path + ": " + kind.why());
  }
  if (refused) return refused;
  std::error_code error;
  made =
      !fs::exists(native_path(outdir), error) && fs::create_directories(native_path(outdir), error);
  if (error) return Refusal::because(outdir + ": cannot be made a folder: " + error.message());
  return {};
}

// What repack makes of one archive on a worker thread: its new bytes under
// a temporary name of OUTDIR, or why not. The slots are made before the
// threads start and never move: the list of temporary files that a signal
// removes holds the characters of each temporary path.
struct RepackSlot {
  ArchiveRepack told;
  bool written = false;  // temporary holds the new archive
  Temporary temporary;
  std::string path, done;  // in OUTDIR; what is said of it once there
  std::int64_t pictures = 0, edited = 0;
};

// The bytes repack writes for the plan's archive, or null when none.
const Bytes* new_bytes(const RepackPlan& plan, bool all) {
  if (plan.edited()) return &plan.result.archive;
  return all ? &plan.folder.original : nullptr;
}

std::string done_of(const RepackPlan& plan, const std::string& path) {
  if (!plan.edited()) return path + ": unedited; copied as it is";
  return path + ": " + rebuilt_text(plan);
}

// Plans the archive and, unless an archive is refused already, writes its
// new bytes at once: one archive's bytes a thread at a time.
void repack_one(const std::string& work, const DiscArchive& archive, const DiscRun& run,
                const std::string& folder, std::atomic<bool>& refused, RepackSlot& slot) {
  RepackPlan plan;
  plan_disc_archive(work, archive, run.mode, plan);
  slot.pictures = static_cast<std::int64_t>(plan.folder.manifest.pictures.size());
  slot.edited = pictures_edited(plan.result.findings);
  slot.told.folder = path_in(work, archive.folder);
  slot.told.warnings = plan.warnings;
  slot.told.problems = plan.problems;
  slot.told.differences = difference_lines(plan);
  if (slot.told.refused()) {
    refused = true;
    return;
  }
  const Bytes* bytes = new_bytes(plan, run.all);
  if (bytes == nullptr || refused) return;
  slot.done = done_of(plan, slot.path);
  Refusal failed = write_durable_temporary(folder, view_of(*bytes), slot.temporary);
  slot.written = !failed;
  if (slot.written) return;
  slot.told.problems.push_back(slot.path + ": cannot be written: " + failed.why());
  refused = true;
}

void discard_written(std::vector<RepackSlot>& slots) {
  for (RepackSlot& slot : slots) {
    if (slot.written) discard_temporary(slot.temporary);
    slot.written = false;
  }
}

// Puts the archives already replaced back as they were, the last first;
// the lines of any that cannot be go into told.
void put_back(std::vector<Replaced>& replaced, std::vector<std::string>& told) {
  for (auto old = replaced.rbegin(); old != replaced.rend(); ++old) {
    if (Refusal failed = restore_replaced(*old))
      told.push_back(old->path + ": cannot be put back as it was: " + failed.why() +
                     (old->kept.empty() ? "" : "; the old archive is " + old->kept));
  }
  replaced.clear();
}

// Puts one written archive in place, first keeping the one it replaces.
Refusal put_one_in_place(RepackSlot& slot, const std::string& folder,
                         std::vector<Replaced>& replaced) {
  slot.written = false;
  replaced.emplace_back();  // in room reserved: the list of temporary files holds its name
  if (Refusal kept = keep_replaced(folder, slot.path, replaced.back())) {
    replaced.pop_back();
    discard_temporary(slot.temporary);
    return kept;
  }
  return put_in_place_durably(slot.temporary, folder, slot.path);
}

// Puts every written archive in place, in order, each replaced one kept
// until all are there; when one cannot be, every archive is put back as it
// was, and false, with the lines saying why in told.
bool put_all_in_place(std::vector<RepackSlot>& slots, const std::string& folder,
                      std::vector<std::string>& told) {
  std::vector<Replaced> replaced;
  std::int64_t pending = 0;
  for (const RepackSlot& slot : slots) pending += slot.written ? 1 : 0;
  replaced.reserve(static_cast<std::size_t>(pending));
  for (RepackSlot& slot : slots) {
    if (!slot.written) continue;
    if (Refusal failed = put_one_in_place(slot, folder, replaced)) {
      discard_written(slots);
      told.push_back(slot.path + ": cannot be written: " + failed.why());
      put_back(replaced, told);
      told.push_back("no archive new: " + counted(pending, "archive") + " left as they were");
      return false;
    }
  }
  for (const Replaced& old : replaced) forget_replaced(old);
  return true;
}

// Every archive repacked into its slot, told in the disc's order; the count of those refused.
std::int64_t repack_each(const std::string& work, const Disc& disc, const DiscRun& run,
                         const std::string& folder, RepackHooks& hooks,
                         std::vector<RepackSlot>& slots, DiscOutcome& outcome) {
  std::atomic<bool> any_refused{false};
  std::int64_t refusals = 0;
  for_each_archive(
      disc.size(), run.saves_on_threads ? archive_threads(disc.size()) : 1, sizes_of(disc),
      DiscWorkBudget,
      [&](std::size_t i) { repack_one(work, disc[i], run, folder, any_refused, slots[i]); },
      [&](std::size_t i) {
        const RepackSlot& slot = slots[i];
        ++outcome.archives;
        outcome.pictures += slot.pictures;
        outcome.edits += slot.edited;
        refusals += slot.told.refused() ? 1 : 0;
        hooks.told(disc[i], slot.told);
      },
      [&](std::size_t i) {
        hooks.working(disc[i].name + ": rebuilding and verifying" + of_count(i, disc.size()));
      });
  return refusals;
}

// Only while it is empty, as it was made.
void remove_made(bool made, const std::string& outdir) {
  std::error_code error;
  if (made) fs::remove(native_path(outdir), error);
}

}  // namespace

DiscOutcome repack_disc(const std::string& work, const std::string& outdir, const DiscRun& run,
                        RepackHooks& hooks) {
  DiscOutcome outcome;
  outcome.status = ExitRefused;
  Disc disc;
  bool made = false;
  if (Refusal refused = prepare_outdir(work, outdir, disc, made)) {
    outcome.told.push_back(refused.why());
    return outcome;
  }
  std::string folder = joined_path(outdir, "");
  std::vector<RepackSlot> slots(disc.size());
  for (std::size_t i = 0; i < disc.size(); ++i) slots[i].path = path_in(outdir, disc[i].name);
  if (std::int64_t refusals = repack_each(work, disc, run, folder, hooks, slots, outcome)) {
    discard_written(slots);
    remove_made(made, outdir);
    outcome.told.push_back(outdir + ": nothing written: " + counted(refusals, "archive") + " of " +
                           std::to_string(disc.size()) + " refused");
    return outcome;
  }
  bool any = std::any_of(slots.begin(), slots.end(), [](const RepackSlot& s) { return s.written; });
  if (!put_all_in_place(slots, folder, outcome.told)) return outcome;
  for (const RepackSlot& slot : slots) {
    if (!slot.done.empty()) outcome.told.push_back(slot.done);
  }
  if (!any) {
    remove_made(made, outdir);
    outcome.told.push_back(outdir +
                           ": no archive is edited; nothing written (--all copies them all)");
  }
  outcome.status = ExitSuccess;
  outcome.completed = true;
  return outcome;
}
