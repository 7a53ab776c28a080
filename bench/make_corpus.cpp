// Writes the benchmark corpus, deterministic from its seed:
//   disc/     about ten archives, about 300 MB in all (--quick: one of about 10 MB),
//             every entry kind in plausible shares;
//   manifest  the size of every picture file the extraction of disc/ writes;
//   one/      an archive of one entry;   big/  one of 3,068 entries, about 120 MB;
//   many/     1,000 archives of one small entry each.
// Usage: make_bench_corpus FOLDER [--quick]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "artwork.h"
#include "encoders/archive_writer.h"
#include "encoders/entries.h"

namespace {

// A fixture that cannot be built is a fault of this program: it stops at once.
void must(Refusal refused) {
  if (!refused) return;
  std::fprintf(stderr, "%s\n", refused.why().c_str());
  std::exit(1);
}

std::uint32_t single_file_size(std::uint32_t width, std::uint32_t height) {
  return 1078 + (width + (4 - width % 4) % 4) * height;
}

constexpr std::uint32_t SetPictureFileSize = 118 + 144 * 208;

struct Archive {
  std::vector<Bytes> entries;
  std::vector<std::uint32_t> outputs;  // sizes of the files its extraction writes
  std::size_t bytes = HeaderBytes;
  void add(Bytes entry) {
    bytes += (entry.size() + SectorSize - 1) / SectorSize * SectorSize;
    entries.push_back(std::move(entry));
  }
};

// Frames of an animation: one background, a shape that moves.
std::vector<IndexedPicture> animation(std::int32_t frames, std::uint32_t seed) {
  IndexedPicture background = draw_artwork(288, 208, 16, seed);
  std::vector<IndexedPicture> set;
  for (std::int32_t frame = 0; frame < frames; ++frame) {
    IndexedPicture picture = background;
    for (std::int32_t y = 80; y < 120; ++y) {
      for (std::int32_t x = 20 + 16 * frame; x < 60 + 16 * frame && x < 288; ++x)
        picture.pixels[static_cast<std::size_t>(y * 288 + x)] = 15;
    }
    set.push_back(picture);
  }
  return set;
}

void add_random_entry(Archive& archive, Random& random, std::uint32_t seed) {
  static const std::int32_t sizes[][2] = {{320, 200}, {320, 240}, {256, 256},
                                          {400, 300}, {160, 120}, {640, 400}};
  const std::int32_t* size = sizes[random.below(6)];
  std::int32_t share = random.below(100);
  Bytes entry;
  if (share < 40) {  // compressed pictures: the largest share
    must(make_compressed_entry(draw_artwork(size[0], size[1], 256, seed), entry));
    archive.outputs.push_back(
        single_file_size(static_cast<std::uint32_t>(size[0]), static_cast<std::uint32_t>(size[1])));
  } else if (share < 62) {
    must(make_plain_entry(draw_artwork(size[0], size[1], 256, seed), entry));
    archive.outputs.push_back(
        single_file_size(static_cast<std::uint32_t>(size[0]), static_cast<std::uint32_t>(size[1])));
  } else if (share < 72) {
    must(make_seg_entry(draw_artwork(512, 240, 256, seed), entry));
    archive.outputs.push_back(single_file_size(512, 240));
  } else if (share < 80) {
    std::int32_t frames = 4 + random.below(13);
    must(make_pac_entry(animation(frames, seed), entry));
    archive.outputs.insert(archive.outputs.end(), static_cast<std::size_t>(frames),
                           SetPictureFileSize);
  } else if (share < 88) {
    std::int32_t width = 8 * (20 + random.below(40)), height = 100 + random.below(156);
    must(make_scb8_entry(draw_artwork(width, height, 256, seed), entry));
    archive.outputs.push_back(
        single_file_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
  } else if (share < 94) {  // kinds the extractor passes over
    entry.assign(static_cast<std::size_t>(4096 + random.below(60000)), 0);
    std::memcpy(entry.data(), share % 2 ? "ANP" : "XYZ", 3);
    for (std::size_t i = 3; i < entry.size(); i += 7)
      entry[i] = static_cast<std::uint8_t>(random.next());
  }  // else: an empty entry
  archive.add(std::move(entry));
}

bool write_archive(const std::string& path, const Archive& archive) {
  Bytes bytes;
  if (Refusal refused = build_archive(archive.entries, bytes)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), refused.why().c_str());
    return false;
  }
  return !save_file(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string folder = argv[1];
  bool quick = argc > 2 && std::strcmp(argv[2], "--quick") == 0;
  int archives = quick ? 1 : 10;
  std::size_t archive_bytes = (quick ? std::size_t{10} : std::size_t{30}) << 20;
  for (const char* sub : {"", "/disc", "/one", "/big", "/many"})
    mkdir((folder + sub).c_str(), 0755);

  Random random{12345};
  std::uint32_t seed = 1;
  std::FILE* manifest = std::fopen((folder + "/manifest").c_str(), "w");
  for (int a = 1; a <= archives; ++a) {
    Archive archive;
    while (archive.bytes < archive_bytes) add_random_entry(archive, random, seed++);
    char name[16];
    std::snprintf(name, sizeof name, "CM%02d.CMP", a);
    if (!write_archive(folder + "/disc/" + name, archive)) return 1;
    std::fprintf(manifest, "%s", name);
    for (std::uint32_t size : archive.outputs) std::fprintf(manifest, " %u", size);
    std::fprintf(manifest, "\n");
  }
  std::fclose(manifest);

  Archive one, big, small;
  Bytes entry;
  must(make_plain_entry(draw_artwork(320, 200, 256, 7), entry));
  one.add(entry);
  if (!write_archive(folder + "/one/CM01.CMP", one)) return 1;
  must(make_plain_entry(draw_artwork(200, 190, 256, 8), entry));  // 19 sectors each
  for (int i = 0; i < (quick ? 300 : 3068); ++i) big.add(entry);
  if (!write_archive(folder + "/big/CM01.CMP", big)) return 1;
  must(make_plain_entry(draw_artwork(64, 64, 256, 9), entry));
  small.add(entry);
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04X.CMP", i);  // four characters: every base name differs
    if (!write_archive(folder + "/many/" + name, small)) return 1;
  }
  return 0;
}
