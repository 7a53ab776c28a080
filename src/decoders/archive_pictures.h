// An archive extracted in memory by the walker and decoders cmp2bmp uses: its
// index records, and every picture it yields with the entry it came from.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "decoders/entry_decoders.h"
#include "format/archive_index.h"
#include "format/extract_state.h"
#include "image/bmp_reader.h"
#include "system/refusal.h"

// The entry's bytes as the walker loads them: zeros past the archive's end.
// With a limit, no more than that many of them.
Bytes load_entry(ByteView archive, const IndexRecord& record, std::int64_t limit = ChunkBytes);

// True when two records' entries load as the same bytes.
bool same_entry_bytes(ByteView a, const IndexRecord& in_a, ByteView b, const IndexRecord& in_b);

// One picture as extraction hands it over.
struct ArchivePicture {
  std::string name;  // without ".BMP"
  std::int32_t entry = 0;
  EntryKind kind = EntryKind::Unknown;
  std::int32_t colours = 256;  // 256, or 16 for set pictures
  std::int32_t own_colours = 256;
  const ExtractState* state = nullptr;  // the current picture: size, palette, pixels
};

// The picture with one palette index per pixel and the palette's first `count` entries.
IndexedPicture indexed_picture(const ArchivePicture& picture, std::int32_t count);

using PictureVisitor = std::function<void(const ArchivePicture&)>;
// Sees a picture; false when the walk is to leave the archive there.
using PictureWatcher = std::function<bool(const ArchivePicture&)>;

// Extracts the archive's bytes with a fresh state, as cmp2bmp extracts that
// archive alone, and hands every picture to visit. Refused with why the bytes
// could not be read.
Refusal visit_pictures(ByteView archive, const std::string& name_part, const PictureVisitor& visit);

// The same, leaving the archive at the first picture watch answers false:
// the pictures after it are not decoded.
Refusal visit_pictures_while(ByteView archive, const std::string& name_part,
                             const PictureWatcher& watch);
