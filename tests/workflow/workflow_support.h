// What the tests of unpack, repack and verify share: folders unpacked in
// memory, repacked, extracted by cmp2bmp's walker; archives laid out by hand;
// pictures edited as a user edits them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/byte_reader.h"
#include "image/bmp_reader.h"
#include "picture_files.h"
#include "system/refusal.h"
#include "test_support.h"
#include "workflow/repack.h"
#include "workflow/unpacked_folder.h"

using Folder = MemoryFolder;

Folder unpack_in_memory(const Bytes& archive, const std::string& name = "CM01.CMP");

RepackResult repack(const Folder& folder, PaletteMode mode = PaletteMode::Keep);

// The lines, each ended by a newline.
std::string joined(const std::vector<std::string>& lines);

IndexedPicture picture_in(const Folder& folder, const std::string& name);

// Every picture file cmp2bmp writes of the archive, by name.
Folder cmp2bmp_pictures(const Bytes& archive);

// The folder without original.CMP, manifest.json and the contact sheet.
Folder pictures_only(Folder folder);

Bytes sample_archive();

// Archive bytes laid out by hand: entries at chosen sectors, records as given.
struct HandArchive {
  Bytes bytes;
  std::int32_t count = 0;

  HandArchive();
  void record(std::int32_t start, std::int32_t sectors);
  // Places the entry after `gap` sectors of filler and records it; returns its start.
  std::int32_t add(const Bytes& entry, std::int32_t gap = 0);
};

Bytes entry_of(Refusal (*make)(const IndexedPicture&, Bytes&), const IndexedPicture& picture);

Bytes pac_of(std::vector<IndexedPicture> pictures);

// Every kind, and the layouts cmp-pack never makes: two records naming one
// entry, gaps, trailing bytes, unused head fields set, empty and skipped
// entries, an entry past the archive's end. Its SCB8 entry (7) has 16
// palette words and two records, with bytes the extractor never reads set:
// head bytes 4-27 and the second record.
Bytes odd_archive();

// New pixels of the same palette: a picture of the given size.
IndexedPicture redrawn(IndexedPicture picture, std::int32_t width, std::int32_t height);

// The picture with the pixel at `at` set to a palette entry `step` further on.
IndexedPicture changed_pixel(IndexedPicture picture, std::size_t at, int step = 1);

// The picture with palette entries a and b swapped, and its pixels with them:
// it looks the same.
IndexedPicture swapped(IndexedPicture picture, std::uint8_t a, std::uint8_t b);
