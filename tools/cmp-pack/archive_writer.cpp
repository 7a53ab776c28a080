/*
 * Builds a CMP archive in memory and saves a byte buffer to a file. build_archive first checks the
 * entry count and the total of whole sectors, and touches its output only once both fit. It then
 * writes each index record just before appending that entry, because the archive's size at that
 * moment gives the start sector.
 */
#include "cmp-pack/archive_writer.h"

#include <cstdio>

#include "cmp-pack/big_endian.h"

namespace {

// Start sectors and lengths are stored in 16 bits.
constexpr std::size_t MaxSectors = 65535;

}  // namespace

std::string build_archive(const std::vector<Bytes>& entries, Bytes& archive) {
  if (entries.size() > MaxEntries) {
    return std::to_string(entries.size()) + " entries; the archive head holds " +
           std::to_string(MaxEntries);
  }
  std::size_t sectors = HeaderBytes / SectorSize;
  for (const Bytes& entry : entries) sectors += (entry.size() + SectorSize - 1) / SectorSize;
  if (sectors > MaxSectors) {
    return "the archive would take " + std::to_string(sectors) +
           " sectors; at most 65535 can be addressed";
  }
  archive.assign(HeaderBytes, 0);
  archive[0] = 'C';
  archive[1] = 'M';
  archive[2] = 'P';
  put_be16(archive, 8, entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t length = (entries[i].size() + SectorSize - 1) / SectorSize;
    std::size_t start = length == 0 ? 0 : archive.size() / SectorSize;
    put_be16(archive, 16 + 4 * i, start);
    put_be16(archive, 18 + 4 * i, length);
    archive.insert(archive.end(), entries[i].begin(), entries[i].end());
    // Zero padding to a whole sector keeps the next entry's start exact.
    archive.resize((archive.size() + SectorSize - 1) / SectorSize * SectorSize, 0);
  }
  return "";
}

bool save_file(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; it also flushes, so
  // its failure counts.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}
