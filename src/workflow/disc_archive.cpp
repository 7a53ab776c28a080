/*
 * Checks an archive's folder against its record in disc.json while planning its repack.
 * plan_disc_archive first makes sure the folder is a real one, then lets plan_repack load it, and
 * only then can disc_difference compare the loaded manifest with the record. A refusal on either
 * side of the loading ends up among the plan's problems.
 */
#include "workflow/disc_archive.h"

#include <filesystem>

#include "system/native_text.h"
#include "workflow/sha256.h"
#include "workflow/unpack.h"

namespace fs = std::filesystem;

std::string path_in(const std::string& folder, const std::string& name) {
  return joined_path(folder, name);
}

std::string of_count(std::size_t at, std::size_t count) {
  return " (" + std::to_string(at + 1) + " of " + std::to_string(count) + ")";
}

std::vector<std::int64_t> sizes_of(const Disc& disc) {
  std::vector<std::int64_t> sizes;
  for (const DiscArchive& archive : disc) sizes.push_back(archive.size);
  return sizes;
}

Refusal folder_refusal(const std::string& dir) {
  std::error_code error;
  // Does not follow links, so a link to a folder is refused by the last return, and only a path
  // with nothing there is called missing.
  fs::file_status status = fs::symlink_status(native_path(dir), error);
  if (fs::is_directory(status)) return {};
  if (!fs::exists(status)) return Refusal::because(dir + ": is missing; unpack made it");
  return Refusal::because(dir +
                          ": is no folder of its own (a link, or a file); unpack made a folder");
}

Refusal disc_difference(const DiscArchive& archive, const Unpacked& folder) {
  const ManifestFacts& facts = folder.manifest;
  std::string manifest = path_in(folder.dir, ManifestName);
  if (facts.name != archive.name)
    return Refusal::because(manifest + ": describes " + facts.name + "; " + DiscName +
                            " gives the folder to " + archive.name);
  // A manifest that gives no digest is judged by hashing the original bytes loaded with the
  // folder.
  std::string digest = facts.sha256.empty() ? sha256_hex(view_of(folder.original)) : facts.sha256;
  if (facts.size != archive.size || digest != archive.sha256)
    return Refusal::because(manifest + ": describes another " + archive.name + " than the one " +
                            DiscName + " gives (its size or SHA-256 differs)");
  return {};
}

void plan_disc_archive(const std::string& work, const DiscArchive& archive, PaletteMode mode,
                       RepackPlan& plan) {
  std::string dir = path_in(work, archive.folder);
  if (Refusal r = folder_refusal(dir)) {
    plan.problems.push_back(r.why());
    return;
  }
  plan_repack(dir, mode, plan);
  if (!plan.loaded) return;
  if (Refusal r = disc_difference(archive, plan.folder)) {
    // Placed ahead of the problems plan_repack found, since those concern a folder that belongs to
    // another archive. Clearing loaded marks the plan as unusable although its folder was read.
    plan.problems.insert(plan.problems.begin(), r.why());
    plan.loaded = false;
  }
}
