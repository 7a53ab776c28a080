// The physical limit the extractor is held to: reads the same archives, head
// and entries sector run by sector run, and writes as many files of the same
// sizes as the extraction does, decoding nothing. Files are saved as the
// extractor saves them: under a temporary name, then renamed.
// Usage: io_baseline [--writers] MANIFEST ARCHIVE-FOLDER OUTPUT-FOLDER
// --writers: through the tool's writer threads, which write the files side
// by side and put them in place in order, instead of one after the other.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/extract_state.h"
#include "format/layouts.h"
#include "image/picture_writer.h"
#include "system/safe_save.h"

int main(int argc, char** argv) {
  bool writers = argc == 5 && std::strcmp(argv[1], "--writers") == 0;
  if (argc != 4 + writers) return 2;
  argv += writers;
  std::ifstream manifest(argv[1]);
  std::string folder = argv[2], output = std::string(argv[3]) + "/", line;
  std::vector<std::uint8_t> header(HeaderBytes), chunk(ChunkBytes), picture;
  if (writers) start_picture_writer(WriterSetup{}, remove_temporary_on_signals());
  int written = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    std::FILE* archive = std::fopen((folder + "/" + name).c_str(), "rb");
    if (archive == nullptr) return 1;
    std::size_t got = std::fread(header.data(), 1, HeaderBytes, archive);
    ByteView head{header.data(), static_cast<std::int64_t>(got)};
    using namespace ArchiveLayout;
    std::int32_t count = read_be16(head, EntryCountAt);
    for (std::int32_t i = 0; i < count; ++i) {
      std::int64_t record = IndexAt + RecordBytes * i;
      std::int32_t sectors = std::min(read_be16(head, record + RecordSectorsAt), ChunkSectors);
      if (sectors == 0) continue;
      std::fseek(archive, long{read_be16(head, record + RecordStartAt)} * SectorSize, SEEK_SET);
      if (std::fread(chunk.data(), 1, static_cast<std::size_t>(sectors) * SectorSize, archive) == 0)
        return 1;
    }
    std::fclose(archive);
    std::uint32_t size;
    while (fields >> size) {
      char file[32];
      std::snprintf(file, sizeof file, "%08d.BMP", written++);
      if (picture.size() < size) picture.resize(size);
      ByteView bytes{picture.data(), static_cast<std::int64_t>(size)};
      if (writers) {
        save_file_in_order(output, output + file, bytes);
      } else if (save_whole(output, output + file, bytes, false).refusal) {
        return 1;
      }
    }
  }
  if (writers) finish_picture_writer();
  return 0;
}
