// verify of a whole disc: each archive of the folder repack wrote against
// its folder of WORK.
#include <algorithm>
#include <filesystem>

#include "system/counted.h"
#include "system/native_text.h"
#include "system/regular_files.h"
#include "workflow/disc_archive.h"
#include "workflow/disc_jobs.h"
#include "workflow/disc_work.h"
#include "workflow/unpacked_folder.h"
#include "workflow/verify.h"

namespace fs = std::filesystem;

namespace {

// What verify says of an archive of disc.json missing from OUTDIR, and
// whether that is a difference: always with all, otherwise when its folder
// edits it.
ExitStatus missing_archive(const Unpacked& folder, const DiscArchive& archive, const DiscRun& run,
                           std::string& told) {
  // With all, even an unedited archive should be there, so the folder need not be searched for
  // edits.
  if (run.all) {
    told = archive.name + ": missing; repack --all writes every archive of the disc";
    return ExitFailure;
  }
  FileSource files = folder_files(folder.dir);
  FileNames names = folder_names(folder.dir);
  // Compares the folder's files with the original archive kept in the folder. The palette mode is
  // fixed, so run.mode has no bearing on whether a missing archive counts as edited.
  EditFindings findings =
      find_edits(view_of(folder.original), folder.name_part, files, PaletteMode::Shown, &names,
                 &folder.manifest.pictures);
  bool edited = std::any_of(findings.entries.begin(), findings.entries.end(),
                            [](const EntryEdit& edit) { return edit.edited; });
  told = archive.name + (edited ? ": missing, and its folder edits it"
                                : ": unedited, not there (repack --all copies it)");
  // An unedited archive that is not there is no difference, so verify_disc counts it among those
  // that agree.
  return edited ? ExitFailure : ExitSuccess;
}

// The archive's folder of WORK, checked against disc.json, and the archive
// OUTDIR holds for it, unless it holds none (there tells).
Refusal read_pair(const std::string& work, const std::string& outdir, const DiscArchive& archive,
                  Unpacked& folder, Bytes& bytes, bool& there) {
  std::string dir = path_in(work, archive.folder);
  Refusal refused = folder_refusal(dir);
  // Each check runs only when the one before it passed: disc_difference needs the manifest that
  // load_unpacked fills in.
  if (!refused) refused = load_unpacked(dir, folder);
  if (!refused) refused = disc_difference(archive, folder);
  std::string path = path_in(outdir, archive.name);
  std::error_code error;
  // The link itself is looked at, so a broken link counts as there and goes on to be read, rather
  // than being told as missing.
  there = fs::exists(fs::symlink_status(native_path(path), error));
  // bytes stays empty in both cases, so the caller must look at the refusal first and at there
  // second.
  if (refused || !there) return refused;
  if (Refusal unread = read_regular_file(path, MaxArchiveBytes, "an archive", bytes))
    return Refusal::because(path + ": " + unread.why());
  return {};
}

// verify of one archive of the disc.
ArchiveCheck verify_one(const std::string& work, const std::string& outdir,
                        const DiscArchive& archive, const DiscRun& run) {
  Unpacked folder;
  Bytes bytes;
  bool there = false;
  Refusal refused = read_pair(work, outdir, archive, folder, bytes, there);
  ArchiveCheck check;
  // Taken before the result is known, so a refused archive still adds the pictures of its manifest
  // if that was loaded.
  check.pictures = static_cast<std::int64_t>(folder.manifest.pictures.size());
  VerifyReport report;
  std::string told;
  if (!refused && !there) {
    check.status = missing_archive(folder, archive, run, told);
  } else if (!refused) {
    refused = verify_unpacked(folder, view_of(bytes), run.mode, report);
    // Holds only if verify_unpacked did not refuse; if it did, the block below sets the status to
    // ExitRefused.
    check.status = report.differences.empty() ? ExitSuccess : ExitFailure;
    check.edited = report.edited;
  }
  if (refused) {
    check.status = ExitRefused;
    check.lines.push_back(archive.name + ": cannot be verified");
    check.refusal = refused.why();
    return check;
  }
  // told is filled only by missing_archive. In that case report was never touched, so its summary
  // is not used and the two loops below add nothing.
  check.lines.push_back(told.empty() ? archive.name + ": " + report.summary() : told);
  for (const std::string& line : report.differences) check.lines.push_back("  " + line);
  for (const std::string& line : report.notes) check.lines.push_back("  " + line);
  return check;
}

}  // namespace

DiscOutcome verify_disc(const std::string& work, const std::string& outdir, const DiscRun& run,
                        VerifyHooks& hooks) {
  DiscOutcome outcome;
  Disc disc;
  Refusal refused = load_disc(work, disc);
  std::error_code error;
  // Checked once before the threads start, so that a wrong OUTDIR gives one refusal instead of a
  // missing line for every archive. Links are followed, so a link to a folder will do.
  if (!refused && !fs::is_directory(native_path(outdir), error))
    refused = Refusal::because(outdir +
                               ": is no folder; verify of a disc folder takes the "
                               "folder repack wrote");
  if (refused) {
    outcome.status = ExitRefused;
    outcome.told.push_back(refused.why());
    return outcome;
  }
  // Indexed by the archive's ExitStatus, so success, failure and refused must keep the values 0, 1
  // and 2 in that order.
  std::int64_t counts[3] = {0, 0, 0};  // agree, differ, cannot be verified
  std::vector<ArchiveCheck> checks(disc.size());
  for_each_archive(
      disc.size(), archive_threads(disc.size()), sizes_of(disc), DiscWorkBudget,
      [&](std::size_t i) { checks[i] = verify_one(work, outdir, disc[i], run); },
      [&](std::size_t i) {
        ArchiveCheck& check = checks[i];
        ++outcome.archives;
        outcome.pictures += check.pictures;
        outcome.edits += check.edited;
        // Keeps the worst result so far, so one archive that differs or cannot be verified decides
        // the status of the whole disc.
        outcome.status = worse_of(outcome.status, check.status);
        ++counts[check.status];
        hooks.told(check);
        // Lets go of the lines once the hook has had them; the totals above are all that is needed
        // later.
        check = ArchiveCheck();
      },
      [&](std::size_t i) {
        hooks.working(disc[i].name + ": verifying" + of_count(i, disc.size()));
      });
  // The three counts add up to the archives of the disc: of 12, with 1 differing and 1 refused, 10
  // agree.
  outcome.report.push_back("verify: " + counted(static_cast<std::int64_t>(disc.size()), "archive") +
                           ": " + std::to_string(counts[0]) + " agree, " +
                           std::to_string(counts[1]) + " differ, " + std::to_string(counts[2]) +
                           " cannot be verified");
  // Differences and refused archives do not change this; only the early return above leaves it
  // unset.
  outcome.completed = true;
  return outcome;
}
