// disc.json of a received work folder: whatever it says, what is read names
// only plain files and folders directly in WORK and OUTDIR, none twice, and
// reads back the same once written again.
#include <cstdio>
#include <cstdlib>

#include "harness.h"
#include "workflow/disc.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

bool leads_elsewhere(const std::string& name) {
  return name.empty() || name == "." || name == ".." ||
         name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos;
}

}  // namespace

void fuzz_disc(const std::uint8_t* data, std::size_t size) {
  Disc disc;
  if (read_disc_json(std::string(data, data + size), disc)) return;
  require(!disc.empty() && disc.size() <= MaxDiscArchives, "a disc of one archive or more");
  for (const DiscArchive& archive : disc) {
    require(!leads_elsewhere(archive.folder), "a folder directly in WORK");
    require(!leads_elsewhere(archive.name), "a name directly in OUTDIR");
    require(archive.size >= 0 && archive.sha256.size() == 64, "a size and a digest");
  }
  require(!disc_names_refusal(disc), "names that pass once pass again");
  Disc again;
  require(!read_disc_json(make_disc_json(disc), again), "a disc.json made reads back");
  require(again.size() == disc.size(), "as many archives");
  for (std::size_t i = 0; i < disc.size(); ++i) {
    require(again[i].folder == disc[i].folder && again[i].name == disc[i].name &&
                again[i].path == disc[i].path && again[i].size == disc[i].size &&
                again[i].sha256 == disc[i].sha256 && again[i].pictures == disc[i].pictures,
            "the same archive");
  }
}
