// The way back: any archive unpacked in memory and repacked gives its own
// bytes again; with one picture changed, repack's output verifies.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "image/picture_file.h"
#include "workflow/repack.h"
#include "workflow/unpack.h"
#include "workflow/verify.h"
#include "harness.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

using Folder = MemoryFolder;

// Each input is extracted up to five times (unpack, repack twice, verify):
// fewer entries and set pictures than the archive target keep it quick. Every
// entry and picture goes through the same code.
constexpr std::int32_t MaxEntries = 4;
constexpr std::int32_t MaxSetPictures = 1;
// The edited round trip runs for one input length in this many; which one
// moves with the input, so both rounds see every kind of archive.
constexpr std::size_t EditEvery = 4;

// One picture file of the folder, chosen by the input's length; null when there is none.
Bytes* chosen_picture(Folder& folder, std::size_t choice) {
  std::vector<Bytes*> pictures;
  for (auto& file : folder) {
    if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".BMP") == 0)
      pictures.push_back(&file.second);
  }
  return pictures.empty() ? nullptr : pictures[choice % pictures.size()];
}

// Changes the first pixel byte of one picture.
void change_a_picture(Folder& folder, std::size_t choice) {
  Bytes* bmp = chosen_picture(folder, choice);
  if (bmp == nullptr) return;
  std::size_t pixels =
      bmp->size() > 13 ? std::size_t{(*bmp)[10]} | std::size_t{(*bmp)[11]} << 8 : 0;
  if (pixels < bmp->size()) (*bmp)[pixels] = static_cast<std::uint8_t>((*bmp)[pixels] + 0x11);
}

// Changes the blue of the first palette entry of the same picture.
void change_a_palette(Folder& folder, std::size_t choice) {
  Bytes* bmp = chosen_picture(folder, choice);
  if (bmp != nullptr && bmp->size() > 56) (*bmp)[54] = static_cast<std::uint8_t>((*bmp)[54] ^ 0x88);
}

}  // namespace

void fuzz_repack(const std::uint8_t* data, std::size_t size) {
  Bytes archive(data, data + size);
  cut_archive_counts(archive, MaxEntries, MaxSetPictures);
  Folder folder;
  // The manifest and the contact sheet, which repack does not read, are made
  // for the inputs that go on to the edited round trip.
  bool edited_round = size % EditEvery == 0;
  if (unpack_archive(view_of(archive), "FUZZ.CMP", sink_into(folder), edited_round))
    return;  // no CMP archive
  RepackResult same =
      repack_archive(view_of(archive), "FUZZ", source_of(folder), PaletteMode::Keep);
  if (!same.problems.empty()) std::fprintf(stderr, "%s\n", same.problems[0].c_str());
  require(same.problems.empty(), "an untouched folder repacks");
  require(same.archive == archive, "an untouched folder repacks to the same bytes");
  if (!edited_round) return;
  change_a_picture(folder, size / EditEvery);
  // The palette flag moves with the input too; a new palette needs one.
  const PaletteMode modes[] = {PaletteMode::Keep, PaletteMode::Remap, PaletteMode::NewPalette};
  PaletteMode mode = modes[size / EditEvery / 3 % 3];
  if (mode == PaletteMode::NewPalette) change_a_palette(folder, size / EditEvery);
  RepackResult edited = repack_archive(view_of(archive), "FUZZ", source_of(folder), mode);
  if (!edited.problems.empty()) return;  // refused: too large, or records naming one entry
  VerifyReport report = verify_archive(view_of(edited.archive), view_of(archive), "FUZZ",
                                       source_of(folder), mode, edited.findings);
  if (!report.differences.empty()) std::fprintf(stderr, "%s\n", report.differences[0].c_str());
  require(report.differences.empty(), "the repacked archive verifies");
  // What repack accepted, a later verify of the written archive with the same
  // flag, finding the edits anew, agrees with.
  VerifyReport later =
      verify_archive(view_of(edited.archive), view_of(archive), "FUZZ", source_of(folder), mode);
  if (!later.differences.empty()) std::fprintf(stderr, "%s\n", later.differences[0].c_str());
  require(later.differences.empty(), "verify agrees with what repack accepted");
}

void fuzz_png(const std::uint8_t* data, std::size_t size) {
  PictureFile picture;
  Refusal refused = read_picture_file({data, static_cast<std::int64_t>(size)}, picture);
  require(!refused || (picture.colours.empty() && picture.indexed.pixels.empty()),
          "a refused file allocates no pixels");
  if (refused) return;
  std::size_t pixels = static_cast<std::size_t>(picture.indexed.width) *
                       static_cast<std::size_t>(picture.indexed.height);
  require(pixels >= 1 && pixels <= static_cast<std::size_t>(PixelBytes),
          "no smaller and no larger than a picture can be");
  require(
      (picture.direct_colour ? picture.colours.size() : picture.indexed.pixels.size()) == pixels,
      "one value per pixel");
  require(picture.indexed.palette.size() <= 256, "at most 256 colours");
}

void fuzz_manifest(const std::uint8_t* data, std::size_t size) {
  ManifestFacts facts;
  if (read_manifest(std::string(data, data + size), facts)) return;
  require(facts.name.find('\0') == std::string::npos, "no NUL in the archive's name");
  // The facts written again as a manifest read back as the same facts.
  ArchiveNotes notes;
  notes.name = facts.name;
  notes.size = facts.size;
  notes.sha256 = facts.sha256;
  EntryNote entry;
  for (const std::string& file : facts.pictures) entry.pictures.push_back({file, 1, 1, 256});
  notes.entries.push_back(entry);
  ManifestFacts again;
  require(!read_manifest(make_manifest(notes), again), "a manifest made reads back");
  require(again.name == facts.name && again.size == facts.size && again.sha256 == facts.sha256 &&
              again.pictures == facts.pictures,
          "the same facts");
}
