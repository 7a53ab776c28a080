// Which pictures of an unpacked folder were edited, and what each stands for
// in its entry's terms: one palette index per pixel, the entry's own palette.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "decoders/archive_pictures.h"
#include "image/picture_file.h"
#include "system/refusal.h"

// Whatever the mode, a picture of 16, 24 or 32 bits (or a grey or RGB PNG)
// has only its colours: each is looked up in the entry's own palette.
enum class PaletteMode {
  Keep,        // an edited picture keeps its entry's own palette entries
  Remap,       // each pixel's colour is looked up in the entry's own palette
  NewPalette,  // the picture's palette goes into the entry (a shorter one as its first entries)
  Nearest,     // as Remap, and a colour the palette lacks takes the nearest palette colour
  Shown,       // verify's reading: what the file shows, whatever flag repack was given
};

// How a picture's file stands for the picture in its entry's terms.
enum class Reading {
  Indexes,     // the file's palette indexes; its palette holds the entry's own entries
  Colours,     // a file of 16, 24 or 32 bits (or grey or RGB): its colours looked up
  Remapped,    // an indexed file whose palette differs: its colours looked up (--remap)
  NewPalette,  // the file's palette written into the entry
};

// What was done to read a picture's file: what status tells of it, and
// what a review of the edit shows.
struct PictureReading {
  Reading how = Reading::Indexes;
  std::int32_t bits = 8;             // the file's bits a pixel
  std::int32_t palette_entries = 0;  // the file's palette entries (0 without a palette)
  std::int32_t own_entries = 0;      // the entry's own palette entries
  // With a colour lookup and --nearest: the pixels and distinct colours that
  // took the nearest palette colour, and the largest distance one moved
  // (colour_distance, rounded to a tenth).
  bool nearest = false;
  std::int64_t pixels_moved = 0, colours_moved = 0;
  double largest_distance = 0;
  // NewPalette with a file of fewer palette entries than the entry's own:
  // entries 0 to palette_entries - 1 are the file's, the rest kept.
  bool shorter_palette() const {
    return how == Reading::NewPalette && palette_entries < own_entries;
  }
};

// The reading in words, for status: empty when there is nothing to tell
// (the indexes taken as they are, or a whole new palette).
std::string reading_text(const PictureReading& reading);
// Its name in status --json: "indexes", "colours", "remapped", "new_palette".
const char* reading_name(Reading how);

// Reads a file of the folder by name; refused with why it cannot be had.
using FileSource = std::function<Refusal(const std::string& name, Bytes& bytes)>;
// The names of the files in the folder.
using FileNames = std::vector<std::string>;

// What unpack writes beside the pictures, and what else a folder may hold
// without a warning.
bool is_folder_note(const std::string& name);

// What the file stands for next to the extracted picture: its pixels as
// indexes and the palette's first original.own_colours entries. Refused with
// why the file cannot stand for a picture of that entry.
// With reading, what was done to read it.
Refusal picture_from_file(const ArchivePicture& original, const PictureFile& file, PaletteMode mode,
                          IndexedPicture& picture, PictureReading* reading = nullptr);

// Reads the folder's file of the picture; a file refused for its size is
// told with the archive's picture's size. Refused with why not.
Refusal read_file_of(const ArchivePicture& picture, const Bytes& bytes, PictureFile& file);

// The first way the folder's picture differs from the archive's: size,
// pixel or own palette entry; empty when they agree.
std::string first_difference(const IndexedPicture& archive, const IndexedPicture& file);

// A 5-bit colour as #rrggbb, components widened by << 3.
std::string colour_text(Colour15 colour);
// Pixel i of a picture of that width as "(x, y)".
std::string pixel_text(std::size_t pixel, std::int32_t width);

struct EntryEdit {
  IndexRecord record;
  EntryKind kind = EntryKind::Unknown;   // of its pictures, once one is seen
  bool edited = false;
  std::int32_t follows = -1;             // the index record whose edit this one takes, or -1
  std::vector<std::string> files;        // NAME.BMP of each picture it yields
  std::vector<std::string> taken;        // per picture: the folder's file that stands for it
  std::vector<std::string> changes;      // per picture: "pixels", "size", "palette"; or empty
  std::vector<IndexedPicture> pictures;  // what the folder's files stand for; edited entries only
                                         // (of those that follow, the followed one's hold them)
  std::vector<bool> untouched;           // per picture: its file is the BMP unpack wrote
  std::vector<PictureReading> readings;  // per picture: how its file was read; edited entries only
  // More pictures than a rebuilt entry of its kind could hold within the
  // bytes the extractor loads: none is held, and an edit is refused.
  bool too_many = false;
};

struct EditFindings {
  std::vector<EntryEdit> entries;     // one per index record
  std::vector<std::string> problems;  // "FILE: reason", one per refused picture
  std::vector<std::string> warnings;  // "FILE: what", things repack goes on past
  std::int32_t pictures = 0;
  // With the manifest's pictures given: the first picture the archive yields
  // that the manifest does not name in its place (the walk ends at it), or
  // else the first the manifest names past the archive's last.
  std::string unnamed_picture, unyielded_name;
};

// Compares every picture of the original archive with its file in the folder.
// With names, a picture's file is any of them equal to NAME.BMP or NAME.PNG
// in any letter case; an edited one is taken, and two that differ from the
// picture and from each other are refused; a name that matches no picture is
// warned of. Without names, NAME.BMP alone is read.
// An entry is edited when one of its pictures differs in pixels, size or the
// entry's own palette entries; index records that name the same sectors hold
// one entry: when one is edited the others follow it, when several are they
// must be edited alike.
// With named, the manifest's picture files in order: the walk ends at the
// first picture the manifest does not name, so that what is held and done
// stays within what the manifest lists, whatever the archive claims.
EditFindings find_edits(ByteView original, const std::string& name_part, const FileSource& files,
                        PaletteMode mode, const FileNames* names = nullptr,
                        const std::vector<std::string>* named = nullptr);

// True when two picture files name one picture: the same name up to the
// extension (a folder unpacked with --png names NAME.PNG for NAME.BMP).
bool same_stem(const std::string& a, const std::string& b);

// The entry whose pictures an edited entry takes: its own, or the one it follows.
const EntryEdit& holder_of(const EditFindings& findings, const EntryEdit& edit);

// The pictures the findings take as changed, records that follow an edit aside.
std::int64_t pictures_edited(const EditFindings& findings);
