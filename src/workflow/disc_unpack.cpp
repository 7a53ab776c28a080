// unpack of a whole disc: each archive into its folder of WORK, then
// disc.json and the disc's contact sheet.
#include <atomic>
#include <filesystem>

#include "system/counted.h"
#include "system/find_archives.h"
#include "system/native_text.h"
#include "system/regular_files.h"
#include "system/safe_save.h"
#include "workflow/disc_archive.h"
#include "workflow/disc_jobs.h"
#include "workflow/disc_work.h"
#include "workflow/unpack.h"

namespace fs = std::filesystem;

namespace {

// Unpacks one archive of the disc into its folder of WORK, counting its pictures.
Refusal unpack_one(const std::string& work, DiscArchive& archive, bool png,
                   std::atomic<std::int64_t>& pictures) {
  Bytes bytes;
  if (Refusal refused = read_regular_file(archive.path, MaxArchiveBytes, "an archive", bytes))
    return Refusal::because(archive.path + ": " + refused.why());
  // Replaces the size gather_disc noted with that of the bytes unpacked now, so that size and
  // SHA-256 describe the same bytes. The other commands later refuse a folder whose manifest
  // disagrees with either.
  archive.size = static_cast<std::int64_t>(bytes.size());
  std::string dir = path_in(work, archive.folder);
  std::error_code error;
  // create_directory returns false without an error when the folder already exists. That is
  // refused too, with "it is there" as the reason, so no archive is unpacked over files of
  // another.
  if (!fs::create_directory(native_path(dir), error) || error)
    return Refusal::because(dir + ": cannot be made a folder" +
                            (error ? ": " + error.message() : std::string(": it is there")));
  return unpack_into(
      view_of(bytes), archive.path, dir, png,
      [&](const std::string& file) {
        if (is_folder_note(file)) return;
        // The count is raised before it is compared, so exactly the first DiscSheetThumbnails
        // pictures are kept by name, and later ones are only counted. It is atomic because the
        // progress line reads it while this worker still adds to it.
        if (++pictures <= DiscSheetThumbnails) archive.firsts.push_back(file);
      },
      &archive.sha256);
}

Refusal save_in_work(const std::string& work, const char* name, const std::string& text) {
  std::string path = path_in(work, name);
  if (Refusal refused = output_refusal(path)) return Refusal::because(path + ": " + refused.why());
  // The view points into text without copying it, so text must stay unchanged until save_whole
  // returns.
  ByteView bytes{reinterpret_cast<const std::uint8_t*>(text.data()),
                 static_cast<std::int64_t>(text.size())};
  if (Refusal failed = save_whole(joined_path(work, ""), path, bytes, false).refusal)
    return Refusal::because(path + ": " + failed.why());
  return {};
}

// disc.json and the disc's contact sheet, once every archive is unpacked.
Refusal save_disc_notes(const std::string& work, const Disc& disc) {
  std::string list = make_disc_json(disc);
  // Measured before either file is saved, so a list too long to be read back leaves neither the
  // contact sheet nor disc.json behind.
  if (static_cast<std::int64_t>(list.size()) > MaxDiscBytes)
    return Refusal::because(path_in(work, DiscName) + ": would be " + std::to_string(list.size()) +
                            " bytes; at most " + std::to_string(MaxDiscBytes) + " are read");
  // The sheet goes first and disc.json last, so if the sheet fails, the folder is still without
  // disc.json, as the message of unpack_disc says.
  if (Refusal saved = save_in_work(work, ContactSheetName, make_disc_sheet(disc))) return saved;
  return save_in_work(work, DiscName, list);
}

// Every archive into its folder, in the disc's order as they are told;
// false once one is refused, with why in refusals.
bool unpack_each(Disc& disc, const std::string& work, const DiscRun& run, UnpackHooks& hooks,
                 std::vector<Refusal>& refusals, DiscOutcome& outcome) {
  // Made at full size at once: atomics cannot be moved, so this vector could not grow later.
  std::vector<std::atomic<std::int64_t>> pictures(disc.size());
  std::atomic<bool> refused{false};
  for_each_archive(
      disc.size(), run.saves_on_threads ? archive_threads(disc.size()) : 1, sizes_of(disc),
      DiscWorkBudget,
      [&](std::size_t i) {
        // Looked at only before an archive is begun. Those already under way on other threads run
        // to their end and may be refused as well, so refusals can hold more than one reason.
        if (refused) return;
        refusals[i] = unpack_one(work, disc[i], run.png, pictures[i]);
        if (refusals[i]) refused = true;
      },
      [&](std::size_t i) {
        // After a refusal nothing more is told or counted, even for an archive that was unpacked
        // in full.
        if (refused) return;
        disc[i].pictures = pictures[i];
        hooks.unpacked(path_in(work, disc[i].folder) + ": " + counted(disc[i].pictures, "picture"));
        ++outcome.archives;
        outcome.pictures += disc[i].pictures;
      },
      [&](std::size_t i) {
        if (!refused)
          hooks.working(path_in(work, disc[i].folder) + ": " + counted(pictures[i], "picture") +
                        of_count(i, disc.size()));
      });
  return !refused;
}

// Starts from a new outcome, so the archive and picture counts of a run that was cut short are not
// passed on.
DiscOutcome refused_with(std::vector<std::string> told) {
  DiscOutcome outcome;
  outcome.status = ExitRefused;
  outcome.told = std::move(told);
  return outcome;
}

}  // namespace

Refusal find_disc_archives(const std::vector<std::string>& arguments,
                           std::vector<std::string>& paths) {
  for (const std::string& argument : arguments) {
    std::error_code error;
    // The link itself is looked at, not its target, so a broken link counts as a named file and is
    // not taken for a search.
    if (fs::exists(fs::symlink_status(native_path(argument), error))) {
      paths.push_back(argument);
      continue;
    }
    ArchiveSearch search = find_archives(argument);
    // The first argument that matches nothing ends the search; paths may then already hold what
    // earlier arguments gave.
    if (search.archives.empty()) return Refusal::because(argument + ": " + no_match_text(search));
    for (const FoundArchive& found : search.archives) paths.push_back(found.path);
  }
  return {};
}

// Reads each file whole to see whether it has an index. A file that cannot be read refuses the
// disc, while one that reads but has no index is only noted in passed_over.
Refusal gather_disc(const std::vector<std::string>& paths, Disc& disc,
                    std::vector<std::string>& passed_over) {
  for (const std::string& path : paths) {
    Bytes bytes;
    if (Refusal refused = read_regular_file(path, MaxArchiveBytes, "an archive", bytes))
      return Refusal::because(path + ": " + refused.why());
    std::vector<IndexRecord> records;
    if (!read_index(view_of(bytes), records)) {
      passed_over.push_back(path);
      continue;
    }
    std::string name = path_text(native_path(path).filename());
    // The digest and the picture count are not known yet; unpack_one and unpack_each fill them in.
    disc.push_back({folder_for(name), name, path, static_cast<std::int64_t>(bytes.size()), "", 0});
  }
  if (disc.empty()) return Refusal::because("no CMP archive among the files named");
  // Only the file name is kept of each path, so a/X.CMP and b/X.CMP get the same name and folder
  // here; the names are therefore checked once the list is whole.
  return disc_names_refusal(disc);
}

DiscOutcome unpack_disc(Disc& disc, const std::string& work, const DiscRun& run,
                        UnpackHooks& hooks) {
  if (Refusal refused = take_empty_folder(work)) return refused_with({refused.why()});
  // The mark is set before the first archive and taken back by mark_finished only after disc.json
  // is saved, so a run that stops between the two leaves it standing.
  if (Refusal refused = mark_unfinished(work)) return refused_with({refused.why()});
  std::string unfinished = work + ": left unfinished, without " + DiscName;
  std::vector<Refusal> refusals(disc.size());
  DiscOutcome outcome;
  if (!unpack_each(disc, work, run, hooks, refusals, outcome)) {
    std::vector<std::string> told;
    // Goes by slot, so the reasons come in the disc's order, whichever thread failed first.
    for (const Refusal& r : refusals) {
      if (r) told.push_back(r.why());
    }
    told.push_back(unfinished);
    return refused_with(told);
  }
  if (Refusal saved = save_disc_notes(work, disc)) return refused_with({saved.why(), unfinished});
  // The message about a missing disc.json is left out here, since the file is already saved by
  // now.
  if (Refusal marked = mark_finished(work)) return refused_with({marked.why()});
  outcome.completed = true;
  return outcome;
}
