#include "workflow/edits.h"

#include "image/write_bmp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Bit 15 of a palette word is no part of its colour.
bool same_colour(Colour15 a, Colour15 b) {
  return ((a ^ b) & 0x7FFF) == 0;
}

std::string at_text(std::size_t pixel, std::int32_t width) {
  return "(" + std::to_string(pixel % static_cast<std::size_t>(width)) + ", " +
         std::to_string(pixel / static_cast<std::size_t>(width)) + ")";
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
             std::to_string(file.size()) + " entries, the entry's own are 0 to " +
             std::to_string(own.size() - 1) + ")";
    }
    if (!same_colour(file[i], own[i])) {
      return "palette entry " + std::to_string(i) + " is " + colour_text(file[i]) +
             ", the entry's own is " + colour_text(own[i]);
    }
  }
  return "";
}

// Each pixel's colour as an index of the entry's own palette: the original
// pixel's index where its colour is the same, else the first entry of that colour.
std::string remap(const ArchivePicture& original, const std::vector<Colour15>& colours,
                  IndexedPicture& picture) {
  IndexedPicture before = indexed_picture(original, original.own_colours);
  bool same_size = before.width == picture.width && before.height == picture.height;
  std::array<std::int32_t, 32768> first{};
  first.fill(-1);
  for (std::size_t i = before.palette.size(); i-- > 0;)
    first[before.palette[i] & 0x7FFF] = static_cast<std::int32_t>(i);
  picture.pixels.assign(colours.size(), 0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    Colour15 colour = colours[i] & 0x7FFF;
    if (same_size && before.pixels[i] < before.palette.size() &&
        same_colour(before.palette[before.pixels[i]], colour)) {
      picture.pixels[i] = before.pixels[i];
    } else if (first[colour] >= 0) {
      picture.pixels[i] = static_cast<std::uint8_t>(first[colour]);
    } else {
      return "colour " + colour_text(colour) + " (pixel " + at_text(i, picture.width) +
             ") is not among the entry's own palette entries";
    }
  }
  return "";
}

std::string from_indexed_file(const ArchivePicture& original, const IndexedPicture& file,
                              PaletteMode mode, IndexedPicture& picture) {
  std::string difference = palette_difference(file.palette, picture.palette);
  if (difference.empty()) {
    picture.pixels = file.pixels;
    return "";
  }
  if (mode == PaletteMode::NewPalette) {
    if (file.palette.size() < picture.palette.size()) return difference;
    // Words of the same colour stay as they were, bit 15 and all.
    for (std::size_t i = 0; i < picture.palette.size(); ++i) {
      if (!same_colour(file.palette[i], picture.palette[i])) picture.palette[i] = file.palette[i];
    }
    picture.pixels = file.pixels;
    return "";
  }
  if (mode == PaletteMode::Keep) {
    return difference +
           "; an edited picture keeps its entry's palette (or repack with --remap "
           "or --new-palette)";
  }
  std::vector<Colour15> colours(file.pixels.size());
  for (std::size_t i = 0; i < file.pixels.size(); ++i) {
    if (file.pixels[i] >= file.palette.size()) {
      return "pixel " + at_text(i, file.width) + " uses palette entry " +
             std::to_string(file.pixels[i]) + ", which the file does not have";
    }
    colours[i] = file.palette[file.pixels[i]];
  }
  return remap(original, colours, picture);
}

}  // namespace

std::string colour_text(Colour15 colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", (colour & 31) << 3, (colour >> 5 & 31) << 3,
                (colour >> 10 & 31) << 3);
  return text;
}

std::string picture_from_file(const ArchivePicture& original, const PictureFile& file,
                              PaletteMode mode, IndexedPicture& picture) {
  picture = IndexedPicture{};
  picture.width = file.indexed.width;
  picture.height = file.indexed.height;
  picture.bits = original.colours == 256 ? 8 : 4;
  const auto& palette = original.state->palette;
  picture.palette.assign(palette.begin(), palette.begin() + original.own_colours);
  if (!file.direct_colour) return from_indexed_file(original, file.indexed, mode, picture);
  if (mode != PaletteMode::Remap) {
    return "a " + std::to_string(file.indexed.bits) +
           "-bit picture has no palette; it goes back with --remap only";
  }
  return remap(original, file.colours, picture);
}

std::string read_file_of(const ArchivePicture& picture, const Bytes& bytes, PictureFile& file) {
  std::string why = read_picture_file(view_of(bytes), file);
  if (file.size_refused)
    why += "; the archive's picture is " + size_text(picture.state->width, picture.state->height);
  return why;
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
    return "pixel " + at_text(i, archive.width) + " is " + std::to_string(file.pixels[i]) +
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

// True when the file is the BMP file unpack wrote of the picture: untouched.
bool is_as_unpacked(const ArchivePicture& picture, const Bytes& file, Bytes& written) {
  encode_bmp(*picture.state, picture.colours, written);
  return file == written;
}

// An untouched picture's size and own palette; its pixels are read back from
// its file only when its entry turns out to be edited.
IndexedPicture without_pixels(const ArchivePicture& picture) {
  IndexedPicture out;
  out.width = picture.state->width;
  out.height = picture.state->height;
  out.bits = picture.colours == 256 ? 8 : 4;
  out.palette.assign(picture.state->palette.begin(),
                     picture.state->palette.begin() + picture.own_colours);
  return out;
}

void read_untouched_pixels(EntryEdit& edit, const FileSource& files) {
  Bytes bytes;
  for (std::size_t p = 0; p < edit.pictures.size(); ++p) {
    IndexedPicture read;
    if (edit.untouched[p] && files(edit.files[p], bytes).empty() &&
        read_bmp(view_of(bytes), read).empty())
      edit.pictures[p].pixels = std::move(read.pixels);
  }
}

// Records that name the same sectors hold one entry: edited, all must agree.
void check_shared_sectors(EditFindings& findings) {
  for (const EntryEdit& edit : findings.entries) {
    if (!edit.edited) continue;
    for (EntryEdit& other : findings.entries) {
      if (&other == &edit || other.files.empty() || !other.record.same_sectors(edit.record))
        continue;
      bool alike = other.edited && other.pictures.size() == edit.pictures.size();
      for (std::size_t p = 0; alike && p < edit.pictures.size(); ++p)
        alike = first_difference(edit.pictures[p], other.pictures[p]).empty();
      if (alike || (other.edited && other.record.index < edit.record.index)) continue;
      const EntryEdit& low = other.record.index < edit.record.index ? other : edit;
      const EntryEdit& high = &low == &edit ? other : edit;
      findings.problems.push_back(
          high.files[0] + ": index records " + std::to_string(low.record.index) + " and " +
          std::to_string(high.record.index) + " name the same sectors, so " + low.files[0] +
          " and " + high.files[0] + " are one entry: edit them alike");
    }
  }
}

}  // namespace

namespace {

// What the file of a picture that is not as unpacked stands for; an empty
// string, or why it stands for nothing.
std::string compare_with_file(const ArchivePicture& picture, const std::string& unread,
                              const Bytes& bytes, PaletteMode mode, EntryEdit& edit) {
  IndexedPicture before = indexed_picture(picture, picture.own_colours);
  PictureFile read;
  std::string problem = unread.empty() ? read_file_of(picture, bytes, read) : unread;
  IndexedPicture after;
  if (problem.empty()) problem = picture_from_file(picture, read, mode, after);
  if (!problem.empty()) {
    edit.pictures.push_back(std::move(before));
    return problem;
  }
  if (!first_difference(before, after).empty()) edit.edited = true;
  edit.pictures.push_back(std::move(after));
  return "";
}

// Sees one picture of the original and its file.
struct EditFinder {
  const FileSource& files;
  PaletteMode mode;
  EditFindings& findings;
  EntryEdit* current = nullptr;
  Bytes bytes, written;

  // Only edited entries keep what their pictures stand for.
  void finish_entry() {
    if (current == nullptr || current->edited) return;
    current->pictures.clear();
    current->untouched.clear();
  }

  void see(const ArchivePicture& picture) {
    EntryEdit& edit = findings.entries[static_cast<std::size_t>(picture.entry)];
    if (&edit != current) finish_entry();
    current = &edit;
    ++findings.pictures;
    std::string file = picture.name + ".BMP";
    edit.files.push_back(file);
    std::string unread = files(file, bytes);
    bool untouched = unread.empty() && is_as_unpacked(picture, bytes, written);
    edit.untouched.push_back(untouched);
    if (untouched) {
      edit.pictures.push_back(without_pixels(picture));
      return;
    }
    std::string problem = compare_with_file(picture, unread, bytes, mode, edit);
    if (!problem.empty()) findings.problems.push_back(file + ": " + problem);
  }
};

}  // namespace

EditFindings find_edits(ByteView original, const std::string& name_part, const FileSource& files,
                        PaletteMode mode) {
  EditFindings findings;
  std::vector<IndexRecord> records;
  read_index(original, records);
  for (const IndexRecord& record : records) findings.entries.push_back({record, false, {}, {}, {}});
  EditFinder finder{files, mode, findings, nullptr, {}, {}};
  std::string error = visit_pictures(original, name_part,
                                     [&](const ArchivePicture& picture) { finder.see(picture); });
  finder.finish_entry();
  if (!error.empty()) findings.problems.push_back(error);
  for (EntryEdit& edit : findings.entries) {
    if (edit.edited) read_untouched_pixels(edit, files);
  }
  check_shared_sectors(findings);
  return findings;
}
