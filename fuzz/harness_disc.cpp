// disc.json of a received work folder: whatever it says, what is read names
// only plain files and folders directly in WORK and OUTDIR, none twice, and
// reads back the same once written again.
#include <cstdio>
#include <cstdlib>

#include "alloc_bound.h"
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
  std::string text(data, data + size);
  Disc disc;
  {
    MeasuredHeap heap;
    Refusal refused = read_disc_json(text, disc);
    require(heap.peak() <= HeapPerTextByte * size + HeapBeyondText,
            "reading a disc.json takes heap in proportion to its text");
    if (refused) return;
  }
  require(!disc.empty() && disc.size() <= MaxDiscArchives, "a disc of one archive or more");
  // Each name read stands in the text between its quotes (as its bytes, as
  // escapes or as hexadecimal digits, none shorter than the bytes they give).
  std::size_t name_bytes = 0;
  for (const DiscArchive& archive : disc) {
    require(archive.folder.size() <= MaxPlainNameBytes && archive.name.size() <= MaxPlainNameBytes,
            "a folder and a name of at most MaxPlainNameBytes");
    name_bytes += archive.folder.size() + archive.name.size() + archive.path.size() + 6;
  }
  require(name_bytes <= size, "no more names than the text holds");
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
