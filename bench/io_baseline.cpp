// The physical limit the extractor is held to: reads the same archives, head
// and entries sector run by sector run, and writes as many files of the same
// sizes as the extraction does, decoding nothing.
// Usage: io_baseline MANIFEST ARCHIVE-FOLDER OUTPUT-FOLDER
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/extract_state.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::ifstream manifest(argv[1]);
  std::string folder = argv[2], output = argv[3], line;
  std::vector<std::uint8_t> header(HeaderBytes), chunk(ChunkBytes);
  int written = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    std::FILE* archive = std::fopen((folder + "/" + name).c_str(), "rb");
    if (archive == nullptr) return 1;
    std::size_t got = std::fread(header.data(), 1, HeaderBytes, archive);
    ByteView head{header.data(), static_cast<std::int64_t>(got)};
    std::int32_t count = read_be16(head, 8);
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t sectors = std::min(read_be16(head, 16 + 4 * i + 2), ChunkSectors);
      if (sectors == 0) continue;
      std::fseek(archive, long{read_be16(head, 16 + 4 * i)} * SectorSize, SEEK_SET);
      if (std::fread(chunk.data(), 1, static_cast<std::size_t>(sectors) * SectorSize, archive) == 0)
        return 1;
    }
    std::fclose(archive);
    std::uint32_t size;
    while (fields >> size) {
      char file[32];
      std::snprintf(file, sizeof file, "/%08d.BMP", written++);
      std::FILE* out = std::fopen((output + file).c_str(), "wb");
      if (out == nullptr) return 1;
      for (std::uint32_t left = size; left > 0;) {
        std::uint32_t step = std::min<std::uint32_t>(left, ChunkBytes);
        std::fwrite(chunk.data(), 1, step, out);
        left -= step;
      }
      std::fclose(out);
    }
  }
  return 0;
}
