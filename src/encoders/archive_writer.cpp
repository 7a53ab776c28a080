/*
 * Packs entries into one archive image in memory, and saves such images to disk. Both limits are
 * checked before the output is touched, so a refused build leaves it as it was. The head goes in
 * first; then each entry gets its index record and its bytes, padded with zeros to a sector's end.
 */
#include "encoders/archive_writer.h"

#include <algorithm>
#include <cstdio>

#include "format/archive_index.h"
#include "format/big_endian.h"
#include "format/layouts.h"
#include "system/platform.h"
#include "system/safe_save.h"

Refusal build_archive(const std::vector<Bytes>& entries, Bytes& archive) {
  if (entries.size() > MaxEntries) {
    return Refusal::because(std::to_string(entries.size()) + " entries; the archive head holds " +
                            std::to_string(MaxEntries));
  }
  std::size_t sectors = ArchiveLayout::HeadSectors;
  // Rounds up: an entry of SectorSize + 1 bytes counts as two sectors, an empty one as none.
  for (const Bytes& entry : entries) sectors += (entry.size() + SectorSize - 1) / SectorSize;
  if (sectors > ArchiveLayout::MaxSectors) {
    return Refusal::because("the archive would take " + std::to_string(sectors) +
                            " sectors; at most 65535 can be addressed");
  }
  archive.assign(HeaderBytes, 0);
  put_archive_head(archive, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t length = (entries[i].size() + SectorSize - 1) / SectorSize;
    // Taken before the bytes go in, so it is the sector this entry begins on.
    std::size_t start = length == 0 ? 0 : archive.size() / SectorSize;
    put_index_record(archive, static_cast<std::int64_t>(i), static_cast<std::uint32_t>(start),
                     static_cast<std::uint32_t>(length));
    archive.insert(archive.end(), entries[i].begin(), entries[i].end());
    archive.resize((archive.size() + SectorSize - 1) / SectorSize * SectorSize, 0);
  }
  return {};
}

Refusal save_file(const std::string& path, const Bytes& bytes) {
  std::string folder = directory_of(path, native_path_syntax());
  return save_whole(folder, path, view_of(bytes), false).refusal;
}
