// unpack, status, repack and verify of a whole disc: each archive of
// disc.json through the one-archive code, one archive in memory at a time.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <list>
#include <nlohmann/json.hpp>

#include "system/counted.h"
#include "system/find_archives.h"
#include "system/folders.h"
#include "system/regular_files.h"
#include "system/safe_save.h"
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

  void show(const std::string& text, bool now = true) {
    if (!drawn_) return;
    Clock::time_point time = Clock::now();
    if (!now && time - last_ < std::chrono::milliseconds(100)) return;
    last_ = time;
    line_.draw(text);
  }
  // Leaves the line showing, as the archive's own.
  void keep() { line_.end(); }
  // Takes the line away, for the archive's outcome to take its place.
  void clear() { line_.erase(); }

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
  Clock::time_point start_ = Clock::now(), last_;
};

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
  return Refusal::because(dir + ": is no folder of its own (a link, or a file); unpack made a folder");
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

// Unpacks one archive of the disc into its folder of WORK.
Refusal unpack_one(const std::string& work, DiscArchive& archive, const DiscRun& run,
                   DiscProgress& progress) {
  Bytes bytes;
  std::string why = read_regular_file(archive.path, MaxArchiveBytes, "an archive", bytes);
  if (!why.empty()) return Refusal::because(archive.path + ": " + why);
  archive.size = static_cast<std::int64_t>(bytes.size());
  archive.sha256 = sha256_hex(view_of(bytes));
  std::string dir = path_in(work, archive.folder);
  std::error_code error;
  if (!fs::create_directory(dir, error) || error)
    return Refusal::because(dir + ": cannot be made a folder" +
                            (error ? ": " + error.message() : std::string(": it is there")));
  progress.show(dir + ": unpacking");
  return unpack_into(view_of(bytes), archive.path, dir, run.png, [&](const std::string& file) {
    if (is_folder_note(file)) return;
    ++archive.pictures;
    progress.show(dir + ": " + counted(archive.pictures, "picture"), false);
  });
}

// What of the disc's archives is CMP archives, in the form disc.json keeps.
Refusal disc_of(const std::vector<std::string>& paths, Disc& disc) {
  for (const std::string& path : paths) {
    Bytes bytes;
    std::string why = read_regular_file(path, MaxArchiveBytes, "an archive", bytes);
    if (!why.empty()) return Refusal::because(path + ": " + why);
    std::vector<IndexRecord> records;
    if (!read_index(view_of(bytes), records)) {
      std::fprintf(stderr, "cmp-pack: %s: not a CMP archive; passed over\n", path.c_str());
      continue;
    }
    std::string name = fs::path(path).filename().string();
    disc.push_back({folder_for(name), name, path, 0, "", 0});
  }
  if (disc.empty()) return Refusal::because("no CMP archive among the files named");
  return disc_names_refusal(disc);
}

Refusal save_in_work(const std::string& work, const char* name, const std::string& text) {
  std::string path = path_in(work, name);
  std::string refusal = output_refusal(path);
  if (!refusal.empty()) return Refusal::because(path + ": " + refusal);
  SaveResult saved = save_whole((fs::path(work) / "").string(), path,
                                ByteView{reinterpret_cast<const std::uint8_t*>(text.data()),
                                         static_cast<std::int64_t>(text.size())},
                                false);
  if (saved.status != SaveStatus::Saved) return Refusal::because(path + ": " + saved.reason);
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
  std::string why = take_empty_folder(work);
  if (!why.empty()) {
    std::fprintf(stderr, "cmp-pack: %s\n", why.c_str());
    return 2;
  }
  for (DiscArchive& archive : disc) {
    if (Refusal r = unpack_one(work, archive, run, progress)) {
      progress.clear();
      std::fprintf(stderr, "cmp-pack: %s\ncmp-pack: %s: left unfinished, without %s\n",
                   r.why().c_str(), work.c_str(), DiscName);
      return 2;
    }
    progress.show(path_in(work, archive.folder) + ": " + counted(archive.pictures, "picture"));
    progress.keep();
    ++progress.archives;
    progress.pictures += archive.pictures;
  }
  std::string list = make_disc_json(disc);
  Refusal saved = static_cast<std::int64_t>(list.size()) > MaxDiscBytes
                      ? Refusal::because(path_in(work, DiscName) + ": would be " +
                                         std::to_string(list.size()) + " bytes; at most " +
                                         std::to_string(MaxDiscBytes) + " are read")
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
  for (std::size_t i = 0; i < disc.size(); ++i) {
    const DiscArchive& archive = disc[i];
    progress.show(archive.name + ": looking at its folder" + of_count(i, disc.size()));
    RepackPlan plan;
    plan_disc_archive(work, archive, run.mode, plan);
    progress.clear();
    int status = status_of(plan);
    worst = std::max(worst, status);
    std::int64_t pictures = pictures_edited(plan.result.findings);
    ++progress.archives;
    progress.pictures += static_cast<std::int64_t>(plan.folder.manifest.pictures.size());
    progress.edits += pictures;
    edited += status == 1 ? 1 : 0;
    refused += status == 2 ? 1 : 0;
    std::string state = status == 2   ? "refused"
                        : status == 1 ? counted(pictures, "picture") + " edited"
                                      : "unedited";
    if (run.json) {
      archives.push_back({{"name", archive.name},
                          {"folder", archive.folder},
                          {"state", state},
                          {"status", Json::parse(status_json_text(plan), nullptr, false)}});
      continue;
    }
    std::fprintf(out, "%s: %s\n", archive.name.c_str(), state.c_str());
    std::fflush(out);
    print_lines(err, plan.warnings);
    std::fflush(err);
    std::vector<std::string> reasons;
    for (const std::string& line : plan.refusal) reasons.push_back(bare(line));
    print_lines(out, reasons, "  ");
    if (status == 1) print_lines(out, status_text(plan), "  ");
  }
  std::string summary =
      "status: " + counted(static_cast<std::int64_t>(disc.size()), "archive") + ": " +
      std::to_string(edited) + " edited, " + std::to_string(refused) + " refused; " +
      (refused > 0 ? "repack would refuse the disc"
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

// A new archive written under a temporary name of OUTDIR, to be put in place.
// Each stays where it was made (a list, not a vector): the list of temporary
// files that a signal removes holds its path's characters.
struct PendingArchive {
  Temporary temporary;
  std::string path;  // in OUTDIR
  std::string told;  // what is said of it once there
};

using PendingArchives = std::list<PendingArchive>;

void discard_all(PendingArchives& pending) {
  for (const PendingArchive& archive : pending) discard_temporary(archive.temporary);
  pending.clear();
}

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

// Puts every pending archive in place; false, having said why, when one cannot be.
bool put_all_in_place(PendingArchives& pending, const std::string& folder, std::FILE* err) {
  std::int64_t placed = 0;
  for (auto archive = pending.begin(); archive != pending.end(); ++archive, ++placed) {
    SaveResult saved = put_in_place_durably(archive->temporary, folder, archive->path);
    if (saved.status == SaveStatus::Saved) continue;
    std::fprintf(err, "cmp-pack: %s: cannot be written: %s\n", archive->path.c_str(),
                 saved.reason.c_str());
    for (auto rest = std::next(archive); rest != pending.end(); ++rest)
      discard_temporary(rest->temporary);
    std::fprintf(err, "cmp-pack: %s new, %s left as they were\n",
                 counted(placed, "archive").c_str(),
                 counted(static_cast<std::int64_t>(pending.size()) - placed, "archive").c_str());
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
    std::string kind = output_refusal(path);
    if (!kind.empty()) refused = Refusal::because(path + ": " + kind);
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
  PendingArchives pending;
  std::int64_t refusals = 0;
  for (std::size_t i = 0; i < disc.size(); ++i) {
    std::string path = path_in(outdir, disc[i].name);
    progress.show(disc[i].name + ": rebuilding and verifying" + of_count(i, disc.size()));
    RepackPlan plan;
    plan_disc_archive(work, disc[i], run.mode, plan);
    progress.clear();
    ++progress.archives;
    progress.pictures += static_cast<std::int64_t>(plan.folder.manifest.pictures.size());
    progress.edits += pictures_edited(plan.result.findings);
    print_lines(err, plan.warnings);
    if (!plan.refusal.empty()) {
      print_lines(err, plan.refusal);
      std::fprintf(err, "cmp-pack: %s: refused (the lines above, of %s)\n", disc[i].name.c_str(),
                   path_in(work, disc[i].folder).c_str());
      ++refusals;
      discard_all(pending);
      continue;
    }
    const Bytes* bytes = new_bytes(plan, run.all);
    if (bytes == nullptr || refusals > 0) continue;
    // Written at once, so that one archive's bytes at a time are held.
    pending.push_back({{}, path, told_of(plan, path)});
    SaveResult saved = write_durable_temporary(folder, view_of(*bytes), pending.back().temporary);
    if (saved.status != SaveStatus::Saved) {
      std::fprintf(err, "cmp-pack: %s: cannot be written: %s\n", path.c_str(),
                   saved.reason.c_str());
      pending.pop_back();
      ++refusals;
      discard_all(pending);
    }
  }
  if (refusals > 0) {
    if (made) fs::remove(outdir, error);  // only while it is empty, as it was made
    std::fprintf(err, "cmp-pack: %s: nothing written: %s of %s refused\n", outdir.c_str(),
                 counted(refusals, "archive").c_str(), std::to_string(disc.size()).c_str());
    return 2;
  }
  if (!put_all_in_place(pending, folder, err)) return 2;
  for (const PendingArchive& archive : pending) std::fprintf(err, "cmp-pack: %s\n", archive.told.c_str());
  if (pending.empty())
    std::fprintf(err, "cmp-pack: %s: no archive is edited; nothing written (--all copies them all)\n",
                 outdir.c_str());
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

// verify of one archive of the disc; returns its exit status.
int verify_one(const std::string& work, const std::string& outdir, const DiscArchive& archive,
               const DiscRun& run, std::FILE* out, DiscProgress& progress) {
  std::string dir = path_in(work, archive.folder);
  Unpacked folder;
  std::string why;
  Refusal refused = folder_refusal(dir);
  if (!refused && !load_unpacked(dir, folder, why)) refused = Refusal::because(why);
  if (!refused) refused = disc_difference(archive, folder);
  std::string path = path_in(outdir, archive.name);
  std::error_code error;
  bool there = fs::exists(fs::symlink_status(path, error));
  Bytes bytes;
  if (!refused && there) {
    why = read_regular_file(path, MaxArchiveBytes, "an archive", bytes);
    if (!why.empty()) refused = Refusal::because(path + ": " + why);
  }
  VerifyReport report;
  int status = 2;
  std::string told;
  if (!refused && !there) {
    status = missing_archive(folder, archive, run, told);
  } else if (!refused) {
    status = verify_unpacked(folder, view_of(bytes), run.mode, report, why);
    if (status == 2) refused = Refusal::because(why);
  }
  progress.clear();
  progress.pictures += static_cast<std::int64_t>(folder.manifest.pictures.size());
  progress.edits += report.edited;
  if (refused) {
    std::fprintf(out, "%s: cannot be verified\n", archive.name.c_str());
    std::fflush(out);
    std::fprintf(stderr, "cmp-pack: %s\n", refused.why().c_str());
    std::fflush(stderr);
    return 2;
  }
  if (told.empty()) {
    print_lines(out, report.differences, "  ");
    told = archive.name + ": " + report.summary();
  }
  std::fprintf(out, "%s\n", told.c_str());
  return status;
}

}  // namespace

int verify_disc(const std::string& work, const std::string& outdir, const DiscRun& run,
                std::FILE* out) {
  Disc disc;
  Refusal refused = load_disc(work, disc);
  std::error_code error;
  if (!refused && !fs::is_directory(outdir, error))
    refused = Refusal::because(outdir + ": is no folder; verify of a disc folder takes the "
                                        "folder repack wrote");
  if (refused) {
    std::fprintf(stderr, "cmp-pack: %s\n", refused.why().c_str());
    return 2;
  }
  DiscProgress progress(run);
  int worst = 0;
  std::int64_t agree = 0, differ = 0, unread = 0;
  for (std::size_t i = 0; i < disc.size(); ++i) {
    progress.show(disc[i].name + ": verifying" + of_count(i, disc.size()));
    int status = verify_one(work, outdir, disc[i], run, out, progress);
    ++progress.archives;
    worst = std::max(worst, status);
    (status == 0 ? agree : status == 1 ? differ : unread) += 1;
  }
  std::fprintf(out, "verify: %s: %s agree, %s differ, %s cannot be verified\n",
               counted(static_cast<std::int64_t>(disc.size()), "archive").c_str(),
               std::to_string(agree).c_str(), std::to_string(differ).c_str(),
               std::to_string(unread).c_str());
  std::fflush(out);
  progress.summary("verify " + outdir);
  return worst;
}
