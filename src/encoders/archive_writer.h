// Lays entries out as a CMP archive.
#pragma once

#include <string>
#include <vector>

#include "format/layouts.h"
#include "image/bmp_reader.h"
#include "system/refusal.h"

// The most index records the archive head holds.
constexpr std::size_t MaxEntries = ArchiveLayout::MaxEntries;

// The archive of these entries, in order, each on whole sectors after the head;
// an entry of no bytes gets an empty index record. Refused with why the
// entries do not fit an archive.
Refusal build_archive(const std::vector<Bytes>& entries, Bytes& archive);

// Writes bytes to path whole or not at all (a temporary file, then renamed);
// refused with the system's reason.
Refusal save_file(const std::string& path, const Bytes& bytes);
