#include "system/counted.h"
#include "workflow/edits.h"

#include "encoders/entry_encoders.h"
#include "image/output_formats.h"
#include "system/hex_text.h"
#include "system/paths.h"
#include "workflow/palette_lookup.h"
#include "workflow/unpack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// Bit 15 of a palette word is no part of its colour.
bool same_colour(Colour15 a, Colour15 b) {
  return ((a ^ b) & 0x7FFF) == 0;
}

std::string size_text(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The first of the entry's own palette entries that the file's palette does not hold.
std::string palette_difference(const std::vector<Colour15>& file,
                               const std::vector<Colour15>& own) {
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (i >= file.size()) {
      return "palette entry " + std::to_string(i) + " is missing (the file has " +
             counted(static_cast<std::int64_t>(file.size()), "entry", "entries") +
             ", the entry's own are 0 to " +
             std::to_string(own.size() - 1) + ")";
    }
    if (!same_colour(file[i], own[i])) {
      return "palette entry " + std::to_string(i) + " is " + colour_text(file[i]) +
             ", the entry's own is " + colour_text(own[i]);
    }
  }
  return "";
}

// The pixels whose colours the entry's own palette lacks: how many, of how
// many colours, the first of them, and how far the nearest entry moved each.
struct OffPalette {
  std::int64_t pixels = 0, colours = 0;
  std::size_t first_pixel = 0;
  Colour15 first_colour = 0;
  std::int64_t largest_512 = 0;
  std::vector<bool> seen = std::vector<bool>(32768, false);

  void see(std::size_t pixel, Colour15 colour, const PaletteLookup& lookup, std::int32_t taken) {
    if (pixels++ == 0) first_pixel = pixel, first_colour = colour;
    if (seen[colour]) return;
    seen[colour] = true;
    ++colours;
    if (taken >= 0) {
      Colour15 palette_colour = lookup.palette()[static_cast<std::size_t>(taken)];
      largest_512 = std::max(largest_512, colour_distance_512(colour, palette_colour));
    }
  }
  Refusal refusal(std::int32_t width) const {
    return Refusal::because(
        "colour " + colour_text(first_colour) + " (pixel " + pixel_text(first_pixel, width) +
        ") is not among the entry's own palette entries; " + counted(pixels, "pixel") + " in " +
        counted(colours, "colour") + (pixels == 1 ? " is" : " are") +
        " off the palette (with --nearest each takes the nearest palette colour)");
  }
  void tell(PictureReading& reading) const {
    reading.pixels_moved = pixels;
    reading.colours_moved = colours;
    double distance = std::sqrt(static_cast<double>(largest_512) / 512.0);
    reading.largest_distance = std::round(distance * 10) / 10;
  }
};

// Each pixel's colour as an index of the entry's own palette: the original
// pixel's index where its colour is the same, else the first entry of that
// colour; with nearest, a colour the palette lacks takes the nearest entry.
Refusal remap(const ArchivePicture& original, const std::vector<Colour15>& colours, bool nearest,
              IndexedPicture& picture, PictureReading& reading) {
  IndexedPicture before = indexed_picture(original, original.own_colours);
  bool same_size = before.width == picture.width && before.height == picture.height;
  PaletteLookup lookup(before.palette);
  OffPalette off;
  picture.pixels.assign(colours.size(), 0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    Colour15 colour = colours[i] & 0x7FFF;
    std::int32_t index = lookup.exact(colour);
    if (same_size && before.pixels[i] < before.palette.size() &&
        same_colour(before.palette[before.pixels[i]], colour)) {
      index = before.pixels[i];
    } else if (index < 0) {
      index = nearest ? lookup.nearest(colour) : -1;
      off.see(i, colour, lookup, index);
      if (index < 0) continue;
    }
    picture.pixels[i] = static_cast<std::uint8_t>(index);
  }
  if (off.pixels > 0 && (!nearest || before.palette.empty())) return off.refusal(picture.width);
  reading.nearest = nearest;
  off.tell(reading);
  return {};
}

// The file's palette written into the entry: a palette of fewer entries than
// the entry's own as its first entries, the rest kept. Unless shown (verify's
// reading, which refuses nothing), a pixel may then use only the file's entries.
Refusal write_file_palette(const IndexedPicture& file, bool shown, IndexedPicture& picture,
                     PictureReading& reading) {
  reading.how = Reading::NewPalette;
  std::size_t entries = std::min(file.palette.size(), picture.palette.size());
  for (std::size_t i = 0; !shown && entries < picture.palette.size() && i < file.pixels.size();
       ++i) {
    if (file.pixels[i] < entries) continue;
    return Refusal::because(
        "the file's palette has " +
        counted(static_cast<std::int64_t>(entries), "entry", "entries") +
        ", which --new-palette takes as the entry's first, the rest kept; pixel " +
        pixel_text(i, file.width) + " uses entry " + std::to_string(file.pixels[i]) +
        ", to which the file gives no colour");
  }
  // Words of the same colour stay as they were, bit 15 and all.
  for (std::size_t i = 0; i < entries; ++i) {
    if (!same_colour(file.palette[i], picture.palette[i])) picture.palette[i] = file.palette[i];
  }
  picture.pixels = file.pixels;
  return {};
}

Refusal from_indexed_file(const ArchivePicture& original, const IndexedPicture& file,
                          PaletteMode mode, IndexedPicture& picture, PictureReading& reading) {
  std::string difference = palette_difference(file.palette, picture.palette);
  if (difference.empty()) {
    picture.pixels = file.pixels;
    return {};
  }
  if (mode == PaletteMode::NewPalette || mode == PaletteMode::Shown)
    return write_file_palette(file, mode == PaletteMode::Shown, picture, reading);
  if (mode == PaletteMode::Keep) {
    return Refusal::because(difference +
                            "; an edited picture keeps its entry's palette (or repack with --remap "
                            "or --new-palette)");
  }
  std::vector<Colour15> colours(file.pixels.size());
  for (std::size_t i = 0; i < file.pixels.size(); ++i) {
    if (file.pixels[i] >= file.palette.size()) {
      return Refusal::because("pixel " + pixel_text(i, file.width) + " uses palette entry " +
                              std::to_string(file.pixels[i]) + ", which the file does not have");
    }
    colours[i] = file.palette[file.pixels[i]];
  }
  reading.how = Reading::Remapped;
  return remap(original, colours, mode == PaletteMode::Nearest, picture, reading);
}

std::string moved_text(const PictureReading& reading) {
  if (reading.pixels_moved == 0) return "";
  char distance[32];
  std::snprintf(distance, sizeof distance, "%.1f", reading.largest_distance);
  return "; --nearest moved " + counted(reading.pixels_moved, "pixel") + " of " +
         counted(reading.colours_moved, "colour") + " to the nearest palette colour (the largest " +
         "distance " + distance + ")";
}

}  // namespace

std::string pixel_text(std::size_t pixel, std::int32_t width) {
  return "(" + std::to_string(pixel % static_cast<std::size_t>(width)) + ", " +
         std::to_string(pixel / static_cast<std::size_t>(width)) + ")";
}

std::string colour_text(Colour15 colour) {
  return "#" + hex_digits((colour & 31u) << 3) + hex_digits((colour >> 5 & 31u) << 3) +
         hex_digits((colour >> 10 & 31u) << 3);
}

std::string reading_text(const PictureReading& reading) {
  std::string last = std::to_string(reading.own_entries - 1);
  switch (reading.how) {
    case Reading::Indexes:
      return "";
    case Reading::NewPalette:
      if (!reading.shorter_palette()) return "";
      return "the file's " + counted(reading.palette_entries, "palette entry", "palette entries") +
             " taken as entries 0 to " + std::to_string(reading.palette_entries - 1) + ", " +
             std::to_string(reading.palette_entries) + " to " + last + " kept";
    case Reading::Colours:
      return "no palette (" + std::to_string(reading.bits) +
             " bits a pixel): taken by its colours" +
             (reading.pixels_moved == 0 ? ", each one of the entry's palette colours"
                                        : moved_text(reading));
    case Reading::Remapped:
      return std::string("its palette differs: taken by its colours (") +
             (reading.nearest ? "--nearest)" : "--remap)") + moved_text(reading);
  }
  return "";
}

const char* reading_name(Reading how) {
  switch (how) {
    case Reading::Indexes: return "indexes";
    case Reading::Colours: return "colours";
    case Reading::Remapped: return "remapped";
    case Reading::NewPalette: return "new_palette";
  }
  return "";
}

Refusal picture_from_file(const ArchivePicture& original, const PictureFile& file, PaletteMode mode,
                          IndexedPicture& picture, PictureReading* reading) {
  PictureReading unused;
  PictureReading& read = reading != nullptr ? *reading : unused;
  read = PictureReading{};
  read.bits = file.indexed.bits;
  read.palette_entries = static_cast<std::int32_t>(file.indexed.palette.size());
  read.own_entries = original.own_colours;
  picture = IndexedPicture{};
  picture.width = file.indexed.width;
  picture.height = file.indexed.height;
  picture.bits = original.colours == 256 ? 8 : 4;
  const auto& palette = original.state->palette;
  picture.palette.assign(palette.begin(), palette.begin() + original.own_colours);
  if (!file.direct_colour) return from_indexed_file(original, file.indexed, mode, picture, read);
  read.how = Reading::Colours;
  bool nearest = mode == PaletteMode::Nearest || mode == PaletteMode::Shown;
  return remap(original, file.colours, nearest, picture, read);
}

Refusal read_file_of(const ArchivePicture& picture, const Bytes& bytes, PictureFile& file) {
  Refusal refused = read_picture_file(view_of(bytes), file);
  if (!file.size_refused) return refused;
  return Refusal::because(refused.why() + "; the archive's picture is " +
                          size_text(picture.state->width, picture.state->height));
}

std::string first_difference(const IndexedPicture& archive, const IndexedPicture& file) {
  if (archive.width != file.width || archive.height != file.height) {
    return "is " + size_text(file.width, file.height) + ", the archive's picture " +
           size_text(archive.width, archive.height);
  }
  bool same_pixels =
      archive.pixels.size() == file.pixels.size() &&
      (archive.pixels.empty() ||
       std::memcmp(archive.pixels.data(), file.pixels.data(), archive.pixels.size()) == 0);
  if (!same_pixels) {
    auto differing =
        std::mismatch(archive.pixels.begin(), archive.pixels.end(), file.pixels.begin());
    std::size_t i = static_cast<std::size_t>(differing.first - archive.pixels.begin());
    return "pixel " + pixel_text(i, archive.width) + " is " + std::to_string(file.pixels[i]) +
           ", the archive's " + std::to_string(archive.pixels[i]);
  }
  for (std::size_t i = 0; i < archive.palette.size(); ++i) {
    if (!same_colour(archive.palette[i], file.palette[i])) {
      return "palette entry " + std::to_string(i) + " is " + colour_text(file.palette[i]) +
             ", the archive's " + colour_text(archive.palette[i]);
    }
  }
  return "";
}

namespace {

// True when the file is the BMP or PNG file unpack wrote of the picture: untouched.
bool is_as_unpacked(const ArchivePicture& picture, const Bytes& file, Bytes& written) {
  format_of_file(view_of(file)).encode(*picture.state, picture.colours, written);
  return file == written;
}

bool has_unfilled_picture(const EntryEdit& edit) {
  return edit.edited && std::any_of(edit.pictures.begin(), edit.pictures.end(),
                                    [](const IndexedPicture& p) { return p.pixels.empty(); });
}

// A picture whose file stands for it as the archive has it is kept as an
// empty place while its entry is seen, so that an entry of many pictures
// holds only what changed. Once an entry is known edited, a second
// extraction fills in its places from the archive's own pictures.
void fill_unchanged_pictures(ByteView original, const std::string& name_part,
                             EditFindings& findings) {
  if (std::none_of(findings.entries.begin(), findings.entries.end(), has_unfilled_picture)) return;
  std::vector<std::size_t> seen(findings.entries.size(), 0);
  std::int32_t left = findings.pictures;  // those the first extraction saw
  Refusal unread = visit_pictures_while(original, name_part, [&](const ArchivePicture& picture) {
    EntryEdit& edit = findings.entries[static_cast<std::size_t>(picture.entry)];
    std::size_t at = seen[static_cast<std::size_t>(picture.entry)]++;
    if (edit.edited && at < edit.pictures.size() && edit.pictures[at].pixels.empty())
      edit.pictures[at] = indexed_picture(picture, picture.own_colours);
    return --left > 0;
  });
  (void)unread;  // the first extraction told it among the problems already
}

bool edited_alike(const EntryEdit& a, const EntryEdit& b) {
  bool alike = a.pictures.size() == b.pictures.size();
  for (std::size_t p = 0; alike && p < a.pictures.size(); ++p)
    alike = first_difference(a.pictures[p], b.pictures[p]).empty();
  return alike;
}

// Records that name the same sectors hold one entry: those edited must
// agree, and those not edited follow the first that is.
void check_shared_sectors(EditFindings& findings) {
  for (const EntryEdit& edit : findings.entries) {
    if (!edit.edited || edit.follows >= 0) continue;
    for (EntryEdit& other : findings.entries) {
      if (&other == &edit || other.files.empty() || !other.record.same_sectors(edit.record))
        continue;
      if (!other.edited) {
        other.edited = true;
        other.follows = edit.record.index;
        other.changes.assign(other.files.size(), "");
        other.readings.assign(other.files.size(), PictureReading{});
        continue;
      }
      if (other.follows >= 0 || other.record.index < edit.record.index || edited_alike(edit, other))
        continue;
      findings.problems.push_back(
          other.taken[0] + ": index records " + std::to_string(edit.record.index) + " and " +
          std::to_string(other.record.index) + " name the same sectors, so " + edit.taken[0] +
          " and " + other.taken[0] + " are one entry: edit them alike");
    }
  }
}

std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The places in the folder's list of each name, by its letters folded: a
// picture's files are looked up, not searched for among every name (a set
// may hold 65,535 pictures).
using NamesByFold = std::unordered_map<std::string, std::vector<std::size_t>>;

NamesByFold fold_names(const FileNames* names) {
  NamesByFold folds;
  if (names == nullptr) return folds;
  for (std::size_t i = 0; i < names->size(); ++i) folds[folded((*names)[i])].push_back(i);
  return folds;
}

// The folder's files that may stand for the picture: NAME.BMP first, then
// every other name that is NAME.BMP or NAME.PNG in some letter case, in the
// folder's order.
std::vector<std::string> files_for(const std::string& name, const FileNames* names,
                                   const NamesByFold& folds) {
  std::string bmp = name + ".BMP";
  if (names == nullptr) return {bmp};
  std::vector<std::size_t> places;
  for (const std::string& key : {folded(bmp), folded(name + ".PNG")}) {
    auto found = folds.find(key);
    if (found != folds.end()) places.insert(places.end(), found->second.begin(), found->second.end());
  }
  std::sort(places.begin(), places.end());
  std::vector<std::string> found;
  for (std::size_t place : places) found.push_back((*names)[place]);
  std::stable_partition(found.begin(), found.end(), [&](const std::string& n) { return n == bmp; });
  if (found.empty()) found.push_back(bmp);  // read, to be told missing
  return found;
}

// Indexes past the entry's own palette entries that the edit paints with and
// the original did not: the game shows whatever an earlier picture left there.
std::string borrowed_indexes(const ArchivePicture& picture, const IndexedPicture& before,
                             const IndexedPicture& after) {
  std::array<std::int64_t, 256> used{}, used_before{};
  for (std::uint8_t index : after.pixels) ++used[index];
  for (std::uint8_t index : before.pixels) ++used_before[index];
  std::string listed;
  std::int64_t kinds = 0;
  for (std::size_t i = static_cast<std::size_t>(picture.own_colours); i < used.size(); ++i) {
    if (used[i] == 0 || used_before[i] != 0) continue;
    listed += (kinds++ == 0 ? "" : ", ") + std::to_string(i) + " (" +
              counted(used[i], "pixel") + ")";
  }
  if (kinds == 0) return "";
  return "uses palette " + std::string(kinds == 1 ? "entry " : "entries ") + listed +
         ", outside the entry's own 0 to " + std::to_string(picture.own_colours - 1) +
         "; the game shows there whatever an earlier picture left";
}

std::string change_text(const IndexedPicture& before, const IndexedPicture& after) {
  if (before.width != after.width || before.height != after.height) return "size";
  std::string changed;
  if (before.pixels != after.pixels) changed = "pixels";
  for (std::size_t i = 0; i < before.palette.size() && i < after.palette.size(); ++i) {
    if (!same_colour(before.palette[i], after.palette[i]))
      return changed.empty() ? "palette" : changed + ", palette";
  }
  return changed;
}

// One file that may stand for a picture, as read.
struct Candidate {
  std::string name;
  bool untouched = false;  // the very BMP unpack wrote
  Refusal problem;
  IndexedPicture picture;  // what it stands for, when read and not untouched
  PictureReading reading;  // how it was read
  bool differs = false;    // from the archive's picture
};

// Sees one picture of the original and its files.
struct EditFinder {
  const FileSource& files;
  PaletteMode mode;
  const FileNames* names;
  const std::vector<std::string>* named;
  EditFindings& findings;
  EntryEdit* current = nullptr;
  Bytes bytes, written;
  IndexedPicture before_picture;  // of the picture being seen, when have_before
  bool have_before = false;
  NamesByFold folds = fold_names(names);

  // Only edited entries keep what their pictures stand for.
  void finish_entry() {
    if (current == nullptr || current->edited) return;
    current->pictures.clear();
    current->untouched.clear();
    current->readings.clear();
  }

  // The archive's picture with its own palette entries, made when first asked:
  // an untouched file needs none.
  const IndexedPicture& before(const ArchivePicture& picture) {
    if (!have_before) before_picture = indexed_picture(picture, picture.own_colours);
    have_before = true;
    return before_picture;
  }

  Candidate read(const ArchivePicture& picture, const std::string& name) {
    Candidate c;
    c.name = name;
    Refusal unread = files(name, bytes);
    c.untouched = !unread && is_as_unpacked(picture, bytes, written);
    if (c.untouched) return c;
    PictureFile file;
    c.problem = unread ? unread : read_file_of(picture, bytes, file);
    if (!c.problem) c.problem = picture_from_file(picture, file, mode, c.picture, &c.reading);
    c.differs = !c.problem && !first_difference(before(picture), c.picture).empty();
    return c;
  }

  // The one candidate that stands for the picture; null after a problem.
  const Candidate* choose(const std::vector<Candidate>& candidates) {
    const Candidate* edited = nullptr;
    bool problem = false;
    for (const Candidate& c : candidates) {
      if (c.problem) {
        findings.problems.push_back(c.name + ": " + c.problem.why());
        problem = true;
      } else if (c.differs && edited == nullptr) {
        edited = &c;
      } else if (c.differs && !first_difference(edited->picture, c.picture).empty()) {
        findings.problems.push_back(edited->name + " and " + c.name +
                                    ": both differ from the archive's picture and from each "
                                    "other; keep the one that goes back");
        problem = true;
      }
    }
    if (problem) return nullptr;
    if (edited != nullptr) return edited;
    for (const Candidate& c : candidates) {
      if (c.untouched) return &c;
    }
    return &candidates[0];
  }

  // False when the manifest, given, names another file in this picture's place.
  bool named_here(const std::string& file) {
    if (named == nullptr) return true;
    std::size_t at = static_cast<std::size_t>(findings.pictures);
    if (at < named->size() && same_stem(file, (*named)[at])) return true;
    findings.unnamed_picture = file;
    return false;
  }

  // Past the pictures a rebuilt entry of its kind can hold, an entry keeps none.
  void count_picture(const ArchivePicture& picture, EntryEdit& edit) {
    std::int64_t sectors = 0;
    edit.kind = picture.kind;
    if (edit.too_many ||
        !too_many_to_rebuild(picture.kind, static_cast<std::int64_t>(edit.files.size()), sectors))
      return;
    edit.too_many = true;
    std::vector<IndexedPicture>().swap(edit.pictures);
  }

  bool see(const ArchivePicture& picture) {
    EntryEdit& edit = findings.entries[static_cast<std::size_t>(picture.entry)];
    std::string file = picture.name + ".BMP";
    if (!named_here(file)) return false;
    if (&edit != current) finish_entry();
    current = &edit;
    ++findings.pictures;
    edit.files.push_back(file);
    count_picture(picture, edit);
    have_before = false;
    std::vector<Candidate> candidates;
    for (const std::string& name : files_for(picture.name, names, folds))
      candidates.push_back(read(picture, name));
    const Candidate* chosen = choose(candidates);
    edit.taken.push_back(chosen != nullptr ? chosen->name : candidates[0].name);
    edit.untouched.push_back(chosen != nullptr && chosen->untouched);
    if (chosen == nullptr || !chosen->differs) {
      edit.changes.emplace_back();
      // Filled in from the archive once the entry is edited.
      if (!edit.too_many) edit.pictures.emplace_back();
      edit.readings.emplace_back();
      return true;
    }
    edit.edited = true;
    edit.changes.push_back(change_text(before(picture), chosen->picture));
    std::string borrowed = borrowed_indexes(picture, before(picture), chosen->picture);
    if (!borrowed.empty()) findings.warnings.push_back(chosen->name + ": " + borrowed);
    if (!edit.too_many) edit.pictures.push_back(chosen->picture);
    edit.readings.push_back(chosen->reading);
    return true;
  }
};

// An edited entry of more pictures than its kind can rebuild is refused at its
// first changed picture.
void refuse_too_many(EditFindings& findings) {
  std::vector<IndexRecord> refused;  // records sharing sectors are one entry, refused once
  for (const EntryEdit& edit : findings.entries) {
    if (!edit.edited || !edit.too_many || edit.follows >= 0 ||
        std::any_of(refused.begin(), refused.end(),
                    [&](const IndexRecord& r) { return r.same_sectors(edit.record); }))
      continue;
    refused.push_back(edit.record);
    std::int64_t sectors = 0;
    too_many_to_rebuild(edit.kind, static_cast<std::int64_t>(edit.files.size()), sectors);
    std::size_t p = 0;
    while (p + 1 < edit.changes.size() && edit.changes[p].empty()) ++p;
    findings.problems.push_back(edit.taken[p] + ": the rebuilt entry takes at least " +
                                std::to_string(sectors) +
                                " sectors; the extractor loads at most 267");
  }
}

// Names of the folder that stand for no picture.
void warn_of_strays(const EditFindings& findings, const FileNames& names,
                    std::vector<std::string>& warnings) {
  std::vector<std::string> known;
  for (const EntryEdit& edit : findings.entries) {
    for (const std::string& file : edit.files) {
      std::string stem = folded(file.substr(0, file.size() - 4));
      known.push_back(stem + ".bmp");
      known.push_back(stem + ".png");
    }
  }
  std::sort(known.begin(), known.end());
  for (const std::string& name : names) {
    if (is_folder_note(name) || std::binary_search(known.begin(), known.end(), folded(name)))
      continue;
    warnings.push_back(shown_name(name) +
                       ": matches no picture of the archive; repack leaves it aside");
  }
}

}  // namespace

bool is_folder_note(const std::string& name) {
  return name == OriginalName || name == ManifestName || name == ContactSheetName;
}

EditFindings find_edits(ByteView original, const std::string& name_part, const FileSource& files,
                        PaletteMode mode, const FileNames* names,
                        const std::vector<std::string>* named) {
  EditFindings findings;
  std::vector<IndexRecord> records;
  read_index(original, records);
  for (const IndexRecord& record : records) {
    EntryEdit edit;
    edit.record = record;
    findings.entries.push_back(edit);
  }
  EditFinder finder{files, mode, names, named, findings, nullptr, {}, {}, {}, false};
  Refusal refused = visit_pictures_while(
      original, name_part, [&](const ArchivePicture& picture) { return finder.see(picture); });
  finder.finish_entry();
  if (refused) findings.problems.push_back(refused.why());
  std::size_t seen = static_cast<std::size_t>(findings.pictures);
  if (named != nullptr && findings.unnamed_picture.empty() && seen < named->size())
    findings.unyielded_name = (*named)[seen];
  fill_unchanged_pictures(original, name_part, findings);
  check_shared_sectors(findings);
  refuse_too_many(findings);
  // A walk that ended early leaves the later pictures' files unseen.
  if (names != nullptr && findings.unnamed_picture.empty())
    warn_of_strays(findings, *names, findings.warnings);
  return findings;
}

const EntryEdit& holder_of(const EditFindings& findings, const EntryEdit& edit) {
  if (edit.follows < 0) return edit;
  return findings.entries[static_cast<std::size_t>(edit.follows)];
}

bool same_stem(const std::string& a, const std::string& b) {
  return a.size() == b.size() && a.size() >= 4 && a.compare(0, a.size() - 4, b, 0, b.size() - 4) == 0;
}

std::int64_t pictures_edited(const EditFindings& findings) {
  std::int64_t pictures = 0;
  for (const EntryEdit& edit : findings.entries) {
    if (!edit.edited || edit.follows >= 0) continue;
    for (const std::string& change : edit.changes) pictures += change.empty() ? 0 : 1;
  }
  return pictures;
}
