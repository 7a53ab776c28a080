// What cmp-pack reads and writes: regular files, each of no more bytes than
// its role can need, so that a link to a device or a FIFO put where a file
// belongs is refused rather than read without end or replaced.
#pragma once

#include <cstdint>
#include <string>

#include "format/extract_state.h"
#include "system/refusal.h"

// An archive: every sector its index records can address.
constexpr std::int64_t MaxArchiveSectors = 65535;
constexpr std::int64_t MaxArchiveBytes = MaxArchiveSectors * SectorSize;
// A picture file: the largest picture of an archive (262,144 pixels) at four
// bytes a pixel is 1 MiB of BMP rows, or 1.25 MiB of a PNG's filtered rows
// before compression; the rest is room for the heads, palettes and chunks
// that editors add.
constexpr std::int64_t MaxPictureFileBytes = std::int64_t{4} << 20;
// manifest.json: the records of the largest index and the pictures they yield.
constexpr std::int64_t MaxManifestBytes = std::int64_t{32} << 20;
// The file of a raw: item: no entry is loaded beyond its first 267 sectors.
constexpr std::int64_t MaxRawEntryBytes = ChunkBytes;

// Reads the whole file at path, which must be a regular file once links are
// followed and hold at most max_bytes; role names what it is for ("an
// archive"). Refused with why not, to follow "PATH: ".
Refusal read_regular_file(const std::string& path, std::int64_t max_bytes, const char* role,
                          Bytes& bytes);

// Refused when path is no regular file once links are followed ("is a FIFO,
// not a regular file"); not when it is one, or when nothing is there.
Refusal kind_refusal(const std::string& path);

// Not refused when a file may be saved as path: nothing is there, or a
// regular file once links are followed (a link that leads nowhere is
// replaced). Otherwise refused with why not, to follow "PATH: ".
Refusal output_refusal(const std::string& path);
