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
#include "system/ordered_pool.h"
#include "system/safe_save.h"

namespace {

// A file written by a worker and put in place in order, as the extraction's pictures are.
class FileJob : public PoolJob {
 public:
  FileJob(std::string folder, std::string path, std::size_t size)
      : folder_(std::move(folder)), path_(std::move(path)), file_(size) {
    bytes = static_cast<std::int64_t>(size);
  }
  void work() override { written_ = write_temporary(folder_, view_of(file_), temporary_); }
  PoolStep finish(OrderedPool&) override {
    SaveOutcome saved = written_.refusal ? written_ : put_in_place(temporary_, path_, false);
    PoolStep step;
    step.failure = saved.refusal;
    return step;
  }
  void drop(bool worked) override {
    if (worked && !written_.refusal) discard_temporary(temporary_);
  }

 private:
  std::string folder_, path_;
  Bytes file_;
  Temporary temporary_;
  SaveOutcome written_;
};

}  // namespace

int main(int argc, char** argv) {
  bool writers = argc == 5 && std::strcmp(argv[1], "--writers") == 0;
  if (argc != 4 + writers) return 2;
  argv += writers;
  std::ifstream manifest(argv[1]);
  std::string folder = argv[2], output = std::string(argv[3]) + "/", line;
  std::vector<std::uint8_t> header(HeaderBytes), chunk(ChunkBytes), picture;
  PoolSetup setup;
  setup.workers = 2;
  setup.bytes_in_flight = std::int64_t{2} << 20;
  setup.threaded = writers && remove_temporary_on_signals();
  OrderedPool pool(setup);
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
        if (!pool.queue(std::make_unique<FileJob>(output, output + file, size))) return 1;
      } else if (save_whole(output, output + file, bytes, false).refusal) {
        return 1;
      }
    }
  }
  return pool.drain() ? 1 : 0;
}
