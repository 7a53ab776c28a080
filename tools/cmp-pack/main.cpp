// cmp-pack: builds CMP archives from BMP files, and lists what an archive holds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmp-pack/archive_writer.h"
#include "cmp-pack/entries.h"
#include "cmp-pack/listing.h"
#include "cmp-pack/sample.h"

namespace {

const char Usage[] =
    "usage: cmp-pack OUTPUT.CMP ITEM...   build an archive, one entry per item:\n"
    "         ss:PICTURE.BMP     a plain 8-bit picture\n"
    "         lz:PICTURE.BMP     a compressed 8-bit picture\n"
    "         seg:PICTURE.BMP    a 512 x 240 tiled screen\n"
    "         pac:P1.BMP,P2.BMP  a set of 288 x 208 16-colour pictures\n"
    "         scb8:PICTURE.BMP   an SCB8 picture (width a multiple of 8)\n"
    "         raw:FILE           the file's bytes as they are\n"
    "         empty              an empty index record\n"
    "       cmp-pack list ARCHIVE       show what an archive holds\n"
    "       cmp-pack --sample OUTPUT.CMP  write a sample archive\n";

[[noreturn]] void fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "cmp-pack: %s: %s\n", file.c_str(), reason.c_str());
  std::exit(2);
}

[[noreturn]] void usage() {
  std::fputs(Usage, stderr);
  std::exit(2);
}

IndexedPicture load_picture(const std::string& path) {
  Bytes file;
  if (!load_file(path, file)) fail(path, "cannot be read");
  IndexedPicture picture;
  std::string error = read_bmp({file.data(), static_cast<std::int64_t>(file.size())}, picture);
  if (!error.empty()) fail(path, error);
  return picture;
}

std::vector<std::string> split_commas(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t start = 0, comma;
  while ((comma = list.find(',', start)) != std::string::npos) {
    parts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  parts.push_back(list.substr(start));
  return parts;
}

Bytes make_entry(const std::string& item) {
  if (item == "empty") return {};
  std::size_t colon = item.find(':');
  if (colon == std::string::npos) fail(item, "unknown item; see cmp-pack --help");
  std::string kind = item.substr(0, colon), operand = item.substr(colon + 1);
  Bytes entry;
  if (kind == "raw") {
    if (!load_file(operand, entry)) fail(operand, "cannot be read");
    return entry;
  }
  std::string error;
  if (kind == "pac") {
    std::vector<IndexedPicture> pictures;
    for (const std::string& path : split_commas(operand)) pictures.push_back(load_picture(path));
    error = make_pac_entry(pictures, entry);
  } else {
    std::string (*make)(const IndexedPicture&, Bytes&) = kind == "ss"     ? make_plain_entry
                                                         : kind == "lz"   ? make_compressed_entry
                                                         : kind == "seg"  ? make_seg_entry
                                                         : kind == "scb8" ? make_scb8_entry
                                                                          : nullptr;
    if (make == nullptr) fail(item, "unknown item kind '" + kind + "'");
    error = make(load_picture(operand), entry);
  }
  if (!error.empty()) fail(operand, error);
  if (kind != "raw" && entry.size() > static_cast<std::size_t>(ChunkBytes)) {
    fail(operand, "the entry takes more than the 267 sectors the extractor loads");
  }
  return entry;
}

void write_archive(const std::string& output, const std::vector<Bytes>& entries) {
  Bytes archive;
  std::string error = build_archive(entries, archive);
  if (!error.empty()) fail(output, error);
  if (!save_file(output, archive)) fail(output, "cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) usage();
  std::string first = argv[1];
  if (first == "list") {
    if (argc != 3) usage();
    Bytes archive;
    if (!load_file(argv[2], archive)) fail(argv[2], "cannot be read");
    if (!list_archive({archive.data(), static_cast<std::int64_t>(archive.size())}, stdout)) {
      fail(argv[2], "not a CMP archive");
    }
    return 0;
  }
  if (first == "--sample") {
    if (argc != 3) usage();
    write_archive(argv[2], make_sample_entries());
    return 0;
  }
  std::vector<Bytes> entries;
  for (int i = 2; i < argc; ++i) entries.push_back(make_entry(argv[i]));
  write_archive(first, entries);
  return 0;
}
