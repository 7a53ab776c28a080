// unpack, status, repack and verify of a whole disc: each archive of
// disc.json through the one-archive code, a few archives at once on threads
// of their own (so memory grows with the threads, not with the archives),
// what they tell printed in the disc's order.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "system/counted.h"
#include "system/find_archives.h"
#include "system/folders.h"
#include "system/regular_files.h"
#include "system/safe_save.h"
#include "workflow/disc_jobs.h"
#include "workflow/disc.h"
#include "workflow/repack.h"
#include "workflow/sha256.h"
#include "workflow/unpack.h"
#include "workflow/unpacked_folder.h"
#include "workflow/verify.h"

namespace fs = std::filesystem;

// Each archive of a disc may hold a temporary file of OUTDIR until all are put in place.
static_assert(MaxDiscArchives <= static_cast<std::size_t>(TemporariesAtOnce),
              "one temporary file per archive of a disc");

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

// A line per archive on standard error while it is a terminal, redrawn in
// place at most ten times a second, and the summary of the run.
class DiscProgress {
 public:
  explicit DiscProgress(const DiscRun& run)
      : drawn_(!run.quiet && standard_error_is_terminal()), quiet_(run.quiet) {}

  // Draws the line when its text has changed; the workers' waits pace it.
  void show(const std::string& text) {
    if (!drawn_ || text == shown_) return;
    shown_ = text;
    line_.draw(text);
  }
  // Leaves the line showing, as the archive's own.
  void keep() {
    line_.finish();
    shown_.clear();
  }
  // Takes the line away, for the archive's outcome to take its place.
  void clear() {
    line_.erase();
    shown_.clear();
  }

  // "cmp-pack: WHAT: N archives, N pictures, N edits in S s"
  void summary(const std::string& what, bool with_edits = true) {
    if (quiet_) return;
    clear();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f",
                  std::chrono::duration<double>(Clock::now() - start_).count());
    std::string edited = with_edits ? ", " + counted(edits, "edit") : "";
    std::fprintf(stderr, "cmp-pack: %s: %s, %s%s in %s s\n", what.c_str(),
                 counted(archives, "archive").c_str(), counted(pictures, "picture").c_str(),
                 edited.c_str(), time);
  }

  std::int64_t archives = 0, pictures = 0, edits = 0;

 private:
  bool drawn_, quiet_;
  ProgressLine line_;
  std::string shown_;
  Clock::time_point start_ = Clock::now();
};

// The archives' sizes, by which the work in memory at once is bounded.
std::vector<std::int64_t> sizes_of(const Disc& disc) {
  std::vector<std::int64_t> sizes;
  for (const DiscArchive& archive : disc) sizes.push_back(archive.size);
  return sizes;
}

std::string path_in(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

std::string of_count(std::size_t at, std::size_t count) {
  return " (" + std::to_string(at + 1) + " of " + std::to_string(count) + ")";
}

void print_lines(std::FILE* to, const std::vector<std::string>& lines, const char* indent = "") {
  for (const std::string& line : lines) std::fprintf(to, "%s%s\n", indent, line.c_str());
}

// A line of a plan's refusal without the program's name, to stand under its archive.
std::string bare(const std::string& line) {
  static const std::string Prefix = "cmp-pack: ";
  return line.compare(0, Prefix.size(), Prefix) == 0 ? line.substr(Prefix.size()) : line;
}

// The archive's folder of WORK: a folder itself, no link that leads elsewhere.
Refusal folder_refusal(const std::string& dir) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(dir, error);
  if (fs::is_directory(status)) return {};
  if (!fs::exists(status)) return Refusal::because(dir + ": is missing; unpack made it");
  return Refusal::because(dir +
                          ": is no folder of its own (a link, or a file); unpack made a folder");
}

// How the folder's manifest differs from what disc.json says of its archive.
Refusal disc_difference(const DiscArchive& archive, const Unpacked& folder) {
  const ManifestFacts& facts = folder.manifest;
  std::string manifest = path_in(folder.dir, ManifestName);
  if (facts.name != archive.name)
    return Refusal::because(manifest + ": describes " + facts.name + "; " + DiscName +
                            " gives the folder to " + archive.name);
  std::string digest = facts.sha256.empty() ? sha256_hex(view_of(folder.original)) : facts.sha256;
  if (facts.size != archive.size || digest != archive.sha256)
    return Refusal::because(manifest + ": describes another " + archive.name + " than the one " +
                            DiscName + " gives (its size or SHA-256 differs)");
  return {};
}

// plan_repack of the archive's folder, with the folder and its manifest
// checked against disc.json first.
void plan_disc_archive(const std::string& work, const DiscArchive& archive, PaletteMode mode,
                       RepackPlan& plan) {
  std::string dir = path_in(work, archive.folder);
  if (Refusal r = folder_refusal(dir)) {
    plan.refusal.push_back("cmp-pack: " + r.why());
    return;
  }
  plan_repack(dir, mode, plan);
  if (!plan.loaded) return;
  if (Refusal r = disc_difference(archive, plan.folder)) {
    plan.refusal.insert(plan.refusal.begin(), "cmp-pack: " + r.why());
    plan.loaded = false;
  }
}

// Unpacks one archive of the disc into its folder of WORK, counting its pictures.
Refusal unpack_one(const std::string& work, DiscArchive& archive, bool png,
                   std::atomic<std::int64_t>& pictures) {
  Bytes bytes;
  if (Refusal refused = read_regular_file(archive.path, MaxArchiveBytes, "an archive", bytes))
    return Refusal::because(archive.path + ": " + refused.why());
  archive.size = static_cast<std::int64_t>(bytes.size());
  std::string dir = path_in(work, archive.folder);
  std::error_code error;
  if (!fs::create_directory(dir, error) || error)
    return Refusal::because(dir + ": cannot be made a folder" +
                            (error ? ": " + error.message() : std::string(": it is there")));
  return unpack_into(
      view_of(bytes), archive.path, dir, png,
      [&](const std::string& file) {
        if (!is_folder_note(file)) ++pictures;
      },
      &archive.sha256);
}

// What of the disc's archives is CMP archives, in the form disc.json keeps.
Refusal disc_of(const std::vector<std::string>& paths, Disc& disc) {
  for (const std::string& path : paths) {
    Bytes bytes;
    if (Refusal refused = read_regular_file(path, MaxArchiveBytes, "an archive", bytes))
      return Refusal::because(path + ": " + refused.why());
    std::vector<IndexRecord> records;
    if (!read_index(view_of(bytes), records)) {
      std::fprintf(stderr, "cmp-pack: %s: not a CMP archive; passed over\n", path.c_str());
      continue;
    }
    std::string name = fs::path(path).filename().string();
    disc.push_back({folder_for(name), name, path, static_cast<std::int64_t>(bytes.size()), "", 0});
  }
  if (disc.empty()) return Refusal::because("no CMP archive among the files named");
  return disc_names_refusal(disc);
}

Refusal save_in_work(const std::string& work, const char* name, const std::string& text) {
  std::string path = path_in(work, name);
  if (Refusal refused = output_refusal(path)) return Refusal::because(path + ": " + refused.why());
  ByteView bytes{reinterpret_cast<const std::uint8_t*>(text.data()),
                 static_cast<std::int64_t>(text.size())};
  if (Refusal failed = save_whole((fs::path(work) / "").string(), path, bytes, false).refusal)
    return Refusal::because(path + ": " + failed.why());
  return {};
}

}  // namespace

Refusal find_disc_archives(const std::vector<std::string>& arguments,
                           std::vector<std::string>& paths) {
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(argument, error))) {
      paths.push_back(argument);
      continue;
    }
    ArchiveSearch search = find_archives(argument);
    if (search.archives.empty()) return Refusal::because(argument + ": " + no_match_text(search));
    for (const FoundArchive& found : search.archives) paths.push_back(found.path);
  }
  return {};
}

int unpack_disc(const std::vector<std::string>& paths, const std::string& work,
                const DiscRun& run) {
  DiscProgress progress(run);
  Disc disc;
  if (Refusal r = disc_of(paths, disc)) {
    std::fprintf(stderr, "cmp-pack: %s; nothing is unpacked\n", r.why().c_str());
    return 2;
  }
  if (Refusal refused = take_empty_folder(work)) {
    std::fprintf(stderr, "cmp-pack: %s\n", refused.why().c_str());
    return 2;
  }
  // Once one archive is refused, the archives not yet begun are left.
  std::vector<Refusal> refusals(disc.size());
  std::vector<std::atomic<std::int64_t>> pictures(disc.size());
  std::atomic<bool> refused{false};
  for_each_archive(
      disc.size(), run.saves_on_threads ? archive_threads(disc.size()) : 1, sizes_of(disc),
      DiscWorkBudget,
      [&](std::size_t i) {
        if (refused) return;
        refusals[i] = unpack_one(work, disc[i], run.png, pictures[i]);
        if (refusals[i]) refused = true;
      },
      [&](std::size_t i) {
        if (refused) return;
        disc[i].pictures = pictures[i];
        progress.show(path_in(work, disc[i].folder) + ": " + counted(disc[i].pictures, "picture"));
        progress.keep();
        ++progress.archives;
        progress.pictures += disc[i].pictures;
      },
      [&](std::size_t i) {
        if (!refused)
          progress.show(path_in(work, disc[i].folder) + ": " + counted(pictures[i], "picture") +
                        of_count(i, disc.size()));
      });
  if (refused) {
    progress.clear();
    for (const Refusal& r : refusals) {
      if (r) std::fprintf(stderr, "cmp-pack: %s\n", r.why().c_str());
    }
    std::fprintf(stderr, "cmp-pack: %s: left unfinished, without %s\n", work.c_str(), DiscName);
    return 2;
  }
  std::string list = make_disc_json(disc);
  Refusal saved =
      static_cast<std::int64_t>(list.size()) > MaxDiscBytes
          ? Refusal::because(path_in(work, DiscName) + ": would be " + std::to_string(list.size()) +
                             " bytes; at most " + std::to_string(MaxDiscBytes) + " are read")
          : save_in_work(work, ContactSheetName, make_disc_sheet(disc));
  if (!saved) saved = save_in_work(work, DiscName, list);
  if (saved) {
    std::fprintf(stderr, "cmp-pack: %s\ncmp-pack: %s: left unfinished, without %s\n",
                 saved.why().c_str(), work.c_str(), DiscName);
    return 2;
  }
  progress.summary("unpack " + work, false);
  return 0;
}

namespace {

// What status tells of one archive, made on a worker thread.
struct ArchiveStatus {
  int status = 0;
  std::int64_t pictures = 0, edited = 0;
  std::string state;                  // unedited, N pictures edited, refused
  std::vector<std::string> warnings;  // for standard error
  std::vector<std::string> lines;     // under the archive's line
  std::string json;                   // its one-archive status, with --json
};

ArchiveStatus archive_status(const std::string& work, const DiscArchive& archive,
                             const DiscRun& run) {
  RepackPlan plan;
  plan_disc_archive(work, archive, run.mode, plan);
  ArchiveStatus told;
  told.status = status_of(plan);
  told.pictures = static_cast<std::int64_t>(plan.folder.manifest.pictures.size());
  told.edited = pictures_edited(plan.result.findings);
  told.state = told.status == 2   ? "refused"
               : told.status == 1 ? counted(told.edited, "picture") + " edited"
                                  : "unedited";
  told.warnings = plan.warnings;
  for (const std::string& line : plan.refusal) told.lines.push_back(bare(line));
  if (told.status == 1) told.lines = status_text(plan);
  if (run.json) told.json = status_json_text(plan);
  return told;
}

}  // namespace

int status_disc(const std::string& work, const DiscRun& run, std::FILE* out, std::FILE* err) {
  Disc disc;
  if (Refusal r = load_disc(work, disc)) {
    std::fprintf(err, "cmp-pack: %s\n", r.why().c_str());
    return 2;
  }
  DiscProgress progress(run);
  int worst = 0;
  std::int64_t edited = 0, refused = 0;
  Json archives = Json::array();
  std::vector<ArchiveStatus> told(disc.size());
  for_each_archive(
      disc.size(), archive_threads(disc.size()), sizes_of(disc), DiscWorkBudget,
      [&](std::size_t i) { told[i] = archive_status(work, disc[i], run); },
      [&](std::size_t i) {
        progress.clear();
        ArchiveStatus& archive = told[i];
        worst = std::max(worst, archive.status);
        ++progress.archives;
        progress.pictures += archive.pictures;
        progress.edits += archive.edited;
        edited += archive.status == 1 ? 1 : 0;
        refused += archive.status == 2 ? 1 : 0;
        if (run.json) {
          archives.push_back({{"name", disc[i].name},
                              {"folder", disc[i].folder},
                              {"state", archive.state},
                              {"status", Json::parse(archive.json, nullptr, false)}});
        } else {
          std::fprintf(out, "%s: %s\n", disc[i].name.c_str(), archive.state.c_str());
          std::fflush(out);
          print_lines(err, archive.warnings);
          std::fflush(err);
          print_lines(out, archive.lines, "  ");
        }
        archive = ArchiveStatus();
      },
      [&](std::size_t i) {
        progress.show(disc[i].name + ": looking at its folder" + of_count(i, disc.size()));
      });
  std::string summary = "status: " + counted(static_cast<std::int64_t>(disc.size()), "archive") +
                        ": " + std::to_string(edited) + " edited, " + std::to_string(refused) +
                        " refused; " +
                        (refused > 0  ? "repack would refuse the disc"
                         : edited > 0 ? "repack would write " + counted(edited, "archive")
                                      : "nothing edited");
  if (run.json) {
    Json document = {{"archives", archives}, {"summary", summary}, {"status", worst}};
    std::fputs((document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n").c_str(), out);
  } else {
    std::fprintf(out, "%s\n", summary.c_str());
  }
  std::fflush(out);
  progress.summary("status " + work);
  return worst;
}

namespace {

// Why OUTDIR may not take the new archives: it is WORK, or inside it (by
// any path, links followed), or no folder.
Refusal outdir_refusal(const std::string& work, const std::string& outdir) {
  std::error_code error;
  fs::file_status status = fs::status(outdir, error);
  if (fs::exists(status) && !fs::is_directory(status))
    return Refusal::because(outdir + ": is no folder; repack writes the archives into a folder");
  // Links in the part that exists are followed, so that no link leads into WORK.
  fs::path at = fs::weakly_canonical(fs::absolute(outdir, error), error);
  for (fs::path folder = at; !folder.empty(); folder = folder.parent_path()) {
    std::error_code same_error;
    if (fs::equivalent(folder, work, same_error))
      return Refusal::because(outdir + ": is " + work +
                              " or inside it; repack writes the archives outside the work folder");
    if (folder == folder.root_path()) break;
  }
  return {};
}

// What repack makes of one archive on a worker thread: its new bytes under
// a temporary name of OUTDIR, or why not. The slots are made before the
// threads start and never move: the list of temporary files that a signal
// removes holds the characters of each temporary path.
struct RepackSlot {
  std::vector<std::string> warnings, refusal;  // as printed
  bool written = false;                        // temporary holds the new archive
  Temporary temporary;
  std::string path, told;  // in OUTDIR; what is said of it once there
  std::int64_t pictures = 0, edited = 0;
};

// The bytes repack writes for the plan's archive, or null when none.
const Bytes* new_bytes(const RepackPlan& plan, bool all) {
  if (plan.edited()) return &plan.result.archive;
  return all ? &plan.folder.original : nullptr;
}

std::string told_of(const RepackPlan& plan, const std::string& path) {
  if (!plan.edited()) return path + ": unedited; copied as it is";
  return path + ": " +
         counted(static_cast<std::int64_t>(plan.result.rebuilt.size()), "entry", "entries") +
         " rebuilt; " + plan.report.summary();
}

// Plans the archive and, unless an archive is refused already, writes its
// new bytes at once: one archive's bytes a thread at a time.
void repack_one(const std::string& work, const DiscArchive& archive, const DiscRun& run,
                const std::string& folder, std::atomic<bool>& refused, RepackSlot& slot) {
  RepackPlan plan;
  plan_disc_archive(work, archive, run.mode, plan);
  slot.pictures = static_cast<std::int64_t>(plan.folder.manifest.pictures.size());
  slot.edited = pictures_edited(plan.result.findings);
  slot.warnings = plan.warnings;
  slot.refusal = plan.refusal;
  if (!slot.refusal.empty()) {
    refused = true;
    return;
  }
  const Bytes* bytes = new_bytes(plan, run.all);
  if (bytes == nullptr || refused) return;
  slot.told = told_of(plan, slot.path);
  Refusal failed = write_durable_temporary(folder, view_of(*bytes), slot.temporary);
  slot.written = !failed;
  if (slot.written) return;
  slot.refusal.push_back("cmp-pack: " + slot.path + ": cannot be written: " + failed.why());
  refused = true;
}

// Puts every written archive in place, in order; false, having said why, when one cannot be.
bool put_all_in_place(std::vector<RepackSlot>& slots, const std::string& folder, std::FILE* err) {
  std::int64_t placed = 0, pending = 0;
  for (const RepackSlot& slot : slots) pending += slot.written ? 1 : 0;
  for (RepackSlot& slot : slots) {
    if (!slot.written) continue;
    slot.written = false;
    Refusal failed = put_in_place_durably(slot.temporary, folder, slot.path);
    if (!failed) {
      ++placed;
      continue;
    }
    std::fprintf(err, "cmp-pack: %s: cannot be written: %s\n", slot.path.c_str(),
                 failed.why().c_str());
    for (RepackSlot& rest : slots) {
      if (rest.written) discard_temporary(rest.temporary);
      rest.written = false;
    }
    std::fprintf(err, "cmp-pack: %s new, %s left as they were\n",
                 counted(placed, "archive").c_str(), counted(pending - placed, "archive").c_str());
    return false;
  }
  return true;
}

}  // namespace

int repack_disc(const std::string& work, const std::string& outdir, const DiscRun& run,
                std::FILE* err) {
  Disc disc;
  Refusal refused = load_disc(work, disc);
  if (!refused) refused = outdir_refusal(work, outdir);
  for (std::size_t i = 0; i < disc.size() && !refused; ++i) {
    std::string path = path_in(outdir, disc[i].name);
    if (Refusal kind = output_refusal(path)) refused = Refusal::because(path + ": " + kind.why());
  }
  if (refused) {
    std::fprintf(err, "cmp-pack: %s\n", refused.why().c_str());
    return 2;
  }
  std::error_code error;
  bool made = !fs::exists(outdir, error) && fs::create_directories(outdir, error);
  if (error) {
    std::fprintf(err, "cmp-pack: %s: cannot be made a folder: %s\n", outdir.c_str(),
                 error.message().c_str());
    return 2;
  }
  std::string folder = (fs::path(outdir) / "").string();
  DiscProgress progress(run);
  std::vector<RepackSlot> slots(disc.size());
  for (std::size_t i = 0; i < disc.size(); ++i) slots[i].path = path_in(outdir, disc[i].name);
  std::atomic<bool> any_refused{false};
  std::int64_t refusals = 0;
  for_each_archive(
      disc.size(), run.saves_on_threads ? archive_threads(disc.size()) : 1, sizes_of(disc),
      DiscWorkBudget,
      [&](std::size_t i) { repack_one(work, disc[i], run, folder, any_refused, slots[i]); },
      [&](std::size_t i) {
        progress.clear();
        const RepackSlot& slot = slots[i];
        ++progress.archives;
        progress.pictures += slot.pictures;
        progress.edits += slot.edited;
        print_lines(err, slot.warnings);
        if (slot.refusal.empty()) return;
        print_lines(err, slot.refusal);
        std::fprintf(err, "cmp-pack: %s: refused (the lines above, of %s)\n", disc[i].name.c_str(),
                     path_in(work, disc[i].folder).c_str());
        ++refusals;
      },
      [&](std::size_t i) {
        progress.show(disc[i].name + ": rebuilding and verifying" + of_count(i, disc.size()));
      });
  if (refusals > 0) {
    for (RepackSlot& slot : slots) {
      if (slot.written) discard_temporary(slot.temporary);
    }
    if (made) fs::remove(outdir, error);  // only while it is empty, as it was made
    std::fprintf(err, "cmp-pack: %s: nothing written: %s of %s refused\n", outdir.c_str(),
                 counted(refusals, "archive").c_str(), std::to_string(disc.size()).c_str());
    return 2;
  }
  bool any = std::any_of(slots.begin(), slots.end(), [](const RepackSlot& s) { return s.written; });
  if (!put_all_in_place(slots, folder, err)) return 2;
  for (const RepackSlot& slot : slots) {
    if (!slot.told.empty()) std::fprintf(err, "cmp-pack: %s\n", slot.told.c_str());
  }
  if (!any) {
    if (made) fs::remove(outdir, error);  // only while it is empty, as it was made
    std::fprintf(err,
                 "cmp-pack: %s: no archive is edited; nothing written (--all copies them all)\n",
                 outdir.c_str());
  }
  progress.summary("repack " + outdir);
  return 0;
}

namespace {

// What verify says of an archive of disc.json missing from OUTDIR, and
// whether that is a difference: always with all, otherwise when its folder
// edits it.
int missing_archive(const Unpacked& folder, const DiscArchive& archive, const DiscRun& run,
                    std::string& told) {
  if (run.all) {
    told = archive.name + ": missing; repack --all writes every archive of the disc";
    return 1;
  }
  FileSource files = folder_files(folder.dir);
  FileNames names = folder_names(folder.dir);
  EditFindings findings =
      find_edits(view_of(folder.original), folder.name_part, files, run.mode, &names);
  bool edited = std::any_of(findings.entries.begin(), findings.entries.end(),
                            [](const EntryEdit& edit) { return edit.edited; });
  told = archive.name + (edited ? ": missing, and its folder edits it"
                                : ": unedited, not there (repack --all copies it)");
  return edited ? 1 : 0;
}

// What verify tells of one archive, made on a worker thread.
struct ArchiveCheck {
  int status = 2;
  std::vector<std::string> lines;  // for standard output
  std::string refusal;             // for standard error
  std::int64_t pictures = 0, edited = 0;
};

// verify of one archive of the disc.
ArchiveCheck verify_one(const std::string& work, const std::string& outdir,
                        const DiscArchive& archive, const DiscRun& run) {
  std::string dir = path_in(work, archive.folder);
  Unpacked folder;
  std::string why;
  Refusal refused = folder_refusal(dir);
  if (!refused) refused = load_unpacked(dir, folder);
  if (!refused) refused = disc_difference(archive, folder);
  std::string path = path_in(outdir, archive.name);
  std::error_code error;
  bool there = fs::exists(fs::symlink_status(path, error));
  Bytes bytes;
  if (!refused && there) {
    if (Refusal unread = read_regular_file(path, MaxArchiveBytes, "an archive", bytes))
      refused = Refusal::because(path + ": " + unread.why());
  }
  ArchiveCheck check;
  check.pictures = static_cast<std::int64_t>(folder.manifest.pictures.size());
  VerifyReport report;
  std::string told;
  if (!refused && !there) {
    check.status = missing_archive(folder, archive, run, told);
  } else if (!refused) {
    check.status = verify_unpacked(folder, view_of(bytes), run.mode, report, why);
    if (check.status == 2) refused = Refusal::because(why);
    check.edited = report.edited;
  }
  if (refused) {
    check.status = 2;
    check.lines.push_back(archive.name + ": cannot be verified");
    check.refusal = "cmp-pack: " + refused.why();
    return check;
  }
  if (told.empty()) {
    for (const std::string& line : report.differences) check.lines.push_back("  " + line);
    told = archive.name + ": " + report.summary();
  }
  check.lines.push_back(told);
  return check;
}

}  // namespace

int verify_disc(const std::string& work, const std::string& outdir, const DiscRun& run,
                std::FILE* out) {
  Disc disc;
  Refusal refused = load_disc(work, disc);
  std::error_code error;
  if (!refused && !fs::is_directory(outdir, error))
    refused = Refusal::because(outdir +
                               ": is no folder; verify of a disc folder takes the "
                               "folder repack wrote");
  if (refused) {
    std::fprintf(stderr, "cmp-pack: %s\n", refused.why().c_str());
    return 2;
  }
  DiscProgress progress(run);
  int worst = 0;
  std::int64_t agree = 0, differ = 0, unread = 0;
  std::vector<ArchiveCheck> checks(disc.size());
  for_each_archive(
      disc.size(), archive_threads(disc.size()), sizes_of(disc), DiscWorkBudget,
      [&](std::size_t i) { checks[i] = verify_one(work, outdir, disc[i], run); },
      [&](std::size_t i) {
        progress.clear();
        ArchiveCheck& check = checks[i];
        ++progress.archives;
        progress.pictures += check.pictures;
        progress.edits += check.edited;
        worst = std::max(worst, check.status);
        (check.status == 0 ? agree : check.status == 1 ? differ : unread) += 1;
        print_lines(out, check.lines);
        std::fflush(out);
        if (!check.refusal.empty()) std::fprintf(stderr, "%s\n", check.refusal.c_str());
        std::fflush(stderr);
        check = ArchiveCheck();
      },
      [&](std::size_t i) {
        progress.show(disc[i].name + ": verifying" + of_count(i, disc.size()));
      });
  std::fprintf(out, "verify: %s: %s agree, %s differ, %s cannot be verified\n",
               counted(static_cast<std::int64_t>(disc.size()), "archive").c_str(),
               std::to_string(agree).c_str(), std::to_string(differ).c_str(),
               std::to_string(unread).c_str());
  std::fflush(out);
  progress.summary("verify " + outdir);
  return worst;
}
