// Lays entries out as a CMP archive.
#pragma once

#include <string>
#include <vector>

#include "cmp-pack/bmp_reader.h"

// The most index records the archive head holds.
constexpr std::size_t MaxEntries = (HeaderBytes - 16) / 4;

// The archive of these entries, in order, each on whole sectors after the head;
// an entry of no bytes gets an empty index record. Returns an empty string, or
// why the entries do not fit an archive.
std::string build_archive(const std::vector<Bytes>& entries, Bytes& archive);

// Writes bytes to path; on failure removes what was written and returns false.
bool save_file(const std::string& path, const Bytes& bytes);
