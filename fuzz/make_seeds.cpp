// Writes the fuzz targets' seed corpus: small inputs of every kind, made with
// cmp-pack's builders. Usage: make_fuzz_seeds CORPUS-FOLDER
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <utility>
#include <vector>

#include "encoders/archive_writer.h"
#include "encoders/entries.h"
#include "image/encode_png.h"
#include "image/write_bmp.h"

namespace {

// A fixture that cannot be built is a fault of this program: it stops at once.
void must(Refusal refused) {
  if (!refused) return;
  std::fprintf(stderr, "%s\n", refused.why().c_str());
  std::exit(1);
}

IndexedPicture patterned_picture(std::int32_t width, std::int32_t height, std::int32_t colours,
                                 int seed) {
  IndexedPicture made;
  made.width = width;
  made.height = height;
  for (std::int32_t i = 0; i < colours; ++i)
    made.palette.push_back(static_cast<Colour15>(i * 97 + seed));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      made.pixels.push_back(static_cast<std::uint8_t>((x / 4 + y / 3 + seed) % colours));
    }
  }
  return made;
}

Bytes built(Refusal (*make)(const IndexedPicture&, Bytes&), const IndexedPicture& source) {
  Bytes entry;
  must(make(source, entry));
  return entry;
}

Bytes pac_of(int pictures) {
  std::vector<IndexedPicture> set(static_cast<std::size_t>(pictures),
                                  patterned_picture(288, 208, 16, 0));
  for (int p = 0; p < pictures; ++p)
    set[static_cast<std::size_t>(p)].pixels[static_cast<std::size_t>(p * 999)] = 15;
  Bytes entry;
  must(make_pac_entry(set, entry));
  return entry;
}

// The pack target's input for a picture: its size, colour count - 1, palette
// words and pixels.
Bytes pack_input(const IndexedPicture& source) {
  Bytes input{static_cast<std::uint8_t>(source.width >> 8), static_cast<std::uint8_t>(source.width),
              static_cast<std::uint8_t>(source.height >> 8),
              static_cast<std::uint8_t>(source.height),
              static_cast<std::uint8_t>(source.palette.size() - 1)};
  for (Colour15 colour : source.palette) {
    input.push_back(static_cast<std::uint8_t>(colour >> 8));
    input.push_back(static_cast<std::uint8_t>(colour));
  }
  input.insert(input.end(), source.pixels.begin(), source.pixels.end());
  return input;
}

void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A small PNG: rows of filter byte 1 (each byte the difference from the one
// before it), then the samples.
Bytes png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth,
          const Bytes& palette, const Bytes& rows, std::uint8_t interlace = 0,
          const Bytes& transparency = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, head;
  put_be32(head, width);
  put_be32(head, height);
  head.insert(head.end(), {depth, colour_type, 0, 0, interlace});
  append_png_chunk(out, "IHDR", head);
  if (!palette.empty()) append_png_chunk(out, "PLTE", palette);
  if (!transparency.empty()) append_png_chunk(out, "tRNS", transparency);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(size);
  compress(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(size);
  append_png_chunk(out, "IDAT", packed);
  append_png_chunk(out, "IEND", {});
  return out;
}

// Two index records naming one entry, a gap of filler sectors before it and
// bytes after the last sector.
Bytes odd_archive(const Bytes& ss, const Bytes& scb8) {
  Bytes archive;
  must(build_archive({ss, scb8}, archive));
  archive.insert(archive.begin() + HeaderBytes, SectorSize, 0xEE);
  archive[8] = 0, archive[9] = 3;
  archive[16] = 0, archive[17] = 7, archive[18] = 0, archive[19] = 1;  // ss after the gap
  archive[20] = 0, archive[21] = 8, archive[22] = 0, archive[23] = 1;  // scb8
  archive[24] = 0, archive[25] = 7, archive[26] = 0, archive[27] = 1;  // ss again
  archive[5] = 0x42;                                                   // an unused head byte
  archive.insert(archive.end(), {'e', 'n', 'd'});
  return archive;
}

// An archive whose entries begin right after the head's first sector, each
// on whole sectors: the index needs no more of the head, so small entries of
// every kind fit the repack target's input length.
Bytes compact_archive(const std::vector<Bytes>& entries) {
  Bytes archive(SectorSize, 0);
  archive[0] = 'C', archive[1] = 'M', archive[2] = 'P';
  archive[9] = static_cast<std::uint8_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t sectors = (entries[i].size() + SectorSize - 1) / SectorSize;
    std::size_t start = sectors == 0 ? 0 : archive.size() / SectorSize;
    archive[16 + 4 * i + 1] = static_cast<std::uint8_t>(start);
    archive[16 + 4 * i + 3] = static_cast<std::uint8_t>(sectors);
    archive.insert(archive.end(), entries[i].begin(), entries[i].end());
    archive.resize((archive.size() + SectorSize - 1) / SectorSize * SectorSize, 0);
  }
  return archive;
}

// A picture of one colour: a tiled kind needs one tile for it.
IndexedPicture flat(std::int32_t width, std::int32_t height, std::int32_t colours) {
  IndexedPicture made = patterned_picture(width, height, colours, 1);
  std::fill(made.pixels.begin(), made.pixels.end(), 1);
  return made;
}

void put_le(Bytes& out, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP of the given head size (12, 40, 108 or 124), depth and compression,
// a palette of `colours` grey entries (3 bytes each in the 12-byte head),
// then data; bit-field masks for 16 and 32 bits at their place.
Bytes bmp(std::int32_t width, std::int32_t height, int bits, int compression, int head_size,
          int colours, const Bytes& data) {
  int entry = head_size == 12 ? 3 : 4;
  std::size_t masks = compression == 3 && head_size == 40 ? 12 : 0;
  std::size_t offset =
      14 + static_cast<std::size_t>(head_size) + masks + static_cast<std::size_t>(entry * colours);
  Bytes out(offset, 0);
  out[0] = 'B', out[1] = 'M';
  put_le(out, 10, static_cast<std::uint32_t>(offset), 4);
  put_le(out, 14, static_cast<std::uint32_t>(head_size), 4);
  if (head_size == 12) {
    put_le(out, 18, static_cast<std::uint32_t>(width), 2);
    put_le(out, 20, static_cast<std::uint32_t>(height), 2);
    put_le(out, 22, 1, 2);
    put_le(out, 24, static_cast<std::uint32_t>(bits), 2);
  } else {
    put_le(out, 18, static_cast<std::uint32_t>(width), 4);
    put_le(out, 22, static_cast<std::uint32_t>(height), 4);
    put_le(out, 26, 1, 2);
    put_le(out, 28, static_cast<std::uint32_t>(bits), 2);
    put_le(out, 30, static_cast<std::uint32_t>(compression), 4);
    put_le(out, 46, static_cast<std::uint32_t>(colours), 4);
    if (compression == 3) {
      put_le(out, 54, bits == 16 ? 0xF800 : 0xFF0000, 4);
      put_le(out, 58, bits == 16 ? 0x07E0 : 0xFF00, 4);
      put_le(out, 62, bits == 16 ? 0x001F : 0xFF, 4);
    }
  }
  std::size_t palette = 14 + static_cast<std::size_t>(head_size) + masks;
  for (int i = 0; i < colours; ++i) {
    for (int c = 0; c < 3; ++c)
      out[palette + static_cast<std::size_t>(entry * i + c)] = static_cast<std::uint8_t>(i * 17);
  }
  out.insert(out.end(), data.begin(), data.end());
  put_le(out, 2, static_cast<std::uint32_t>(out.size()), 4);
  return out;
}

// A picture's rows as a PNG file deflates them: each after its filter byte.
Bytes png_rows(const IndexedPicture& picture) {
  Bytes rows;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    rows.push_back(0);
    auto row = picture.pixels.begin() + y * picture.width;
    rows.insert(rows.end(), row, row + picture.width);
  }
  return rows;
}

void save(const std::string& folder, const std::string& name, const Bytes& bytes) {
  mkdir(folder.c_str(), 0755);
  must(save_file(folder + "/" + name, bytes));
}

void save_text(const std::string& folder, const std::string& name, const std::string& text) {
  save(folder, name, Bytes(text.begin(), text.end()));
}

// `levels` arrays one inside the other around a number.
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + "1" +
         std::string(static_cast<std::size_t>(levels), ']');
}

// `item` again and again, comma-separated, while the whole stays within `room` bytes.
std::string repeated(const std::string& item, std::size_t room) {
  std::string list;
  while (list.size() + item.size() + 1 <= room) list += (list.empty() ? "" : ",") + item;
  return list;
}

// A manifest of an archive `name` (JSON text between its quotes) whose one
// entry lists `pictures` (JSON text of the array's items), `extra` beside them.
std::string manifest(const std::string& name, const std::string& pictures,
                     const std::string& extra = "") {
  return R"({"archive": {"name": ")" + name + R"(", "size": 2048)" + extra +
         R"(}, "entries": [{"index": 0, "pictures": [)" + pictures + "]}]}\n";
}

std::string picture(const std::string& file) { return R"({"file": ")" + file + R"("})"; }

const std::string Digest = "b9cf776803d5ba4376b8c3a88af26ec9e000925d88c991abc7d4b00e474e5576";

// A disc.json item of an archive whose folder and name are `name` (JSON text
// between the quotes), `extra` beside them.
std::string disc_item(const std::string& name, const std::string& extra = "") {
  return R"({"folder": ")" + name + R"(", "name": ")" + name + R"(", "path": "d/x", "size": 0, "sha256": ")" +
         Digest + "\"" + extra + "}";
}

std::string disc(const std::string& items) { return R"({"archives": [)" + items + "]}\n"; }

// The names a received folder may hold that no folder made by the tools
// does: too long, with controls, naming a Windows device, or holding what
// Windows refuses. Each as JSON text between quotes; raw bytes stay raw.
const std::vector<std::pair<std::string, std::string>>& hostile_names() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"name-255-bytes", std::string(251, 'N') + ".CMP"},
      {"name-256-bytes", std::string(252, 'N') + ".CMP"},
      {"name-with-c0", "A\\u0001B.CMP"},
      {"name-with-escape-sequence", "\\u001b[2JA.CMP"},
      {"name-with-del", "A\x7f" "B.CMP"},
      {"name-with-c1-csi", "A\xc2\x9b" "2JB.CMP"},
      {"name-with-c1-escaped", "A\\u009bB.CMP"},
      {"name-with-raw-0x9b", "A\x9b" "B.CMP"},
      {"name-con", "CON.CMP"},
      {"name-conin", "CONIN$.CMP"},
      {"name-conout-lower", "conout$.txt"},
      {"name-com1", "COM1"},
      {"name-with-less-than", "A<B.CMP"},
      {"name-with-greater-than", "A>B.CMP"},
      {"name-with-quote", "A\\\"B.CMP"},
      {"name-with-bar", "A|B.CMP"},
      {"name-with-question-mark", "A?B.CMP"},
      {"name-with-star", "A*B.CMP"},
      {"name-ending-in-dot", "AB."},
  };
  return names;
}

// The work folder's documents the fuzzers begin from in hostile shapes:
// nested to the bound and past it, as many values as the input length
// allows, and every hostile name, in `room` bytes at most.
void save_folder_documents(const std::string& corpus, std::size_t room) {
  std::string manifests = corpus + "/manifest", discs = corpus + "/disc";
  // 7 deep, 8 (the bound) and 9: the manifest's document and "archive"
  // hold the arrays, disc.json's document, "archives" and an archive.
  for (int depth : {7, 8, 9}) {
    std::string deep = "nested-" + std::to_string(depth) + "-deep";
    save_text(manifests, deep,
              manifest("a.CMP", picture("a.BMP"), ", \"deep\": " + nested(depth - 2)));
    save_text(discs, deep, disc(disc_item("a.CMP", ", \"deep\": " + nested(depth - 3))));
  }
  save_text(manifests, "nested-past-the-parser", nested(4000));
  save_text(discs, "nested-past-the-parser", nested(4000));
  // Three bytes of text a value: the dearest shape to parse.
  save_text(manifests, "many-empty-objects",
            manifest("a.CMP", picture("a.BMP"), ", \"many\": [" + repeated("{}", room - 120) + "]"));
  // 2^12 + 1 strings: the array has just doubled, as much room spare as used.
  std::string strings;
  for (int i = 0; i <= 4096; ++i) strings += i == 0 ? "\"\"" : ",\"\"";
  save_text(manifests, "many-empty-strings-most-room-spare",
            manifest("a.CMP", picture("a.BMP"), ", \"many\": [" + strings + "]"));
  save_text(manifests, "many-empty-arrays", "[" + repeated("[]", room - 3) + "]\n");
  save_text(manifests, "many-entries",
            R"({"archive": {"name": "a.CMP", "size": 0}, "entries": [)" +
                repeated("{}", room - 60) + "]}\n");
  save_text(manifests, "many-pictures", manifest("a.CMP", repeated(picture(""), room - 100)));
  save_text(discs, "many-empty-objects",
            disc(disc_item("a.CMP", ", \"many\": [" + repeated("{}", room - 250) + "]")));
  save_text(discs, "more-archives-than-a-disc-holds", disc(repeated("{}", room - 20)));
  std::string archives;
  for (int i = 0; archives.size() + 150 < room; ++i)
    archives += (i == 0 ? "" : ",") + disc_item("A" + std::to_string(i));
  save_text(discs, "many-archives", disc(archives));
  for (const auto& [what, name] : hostile_names()) {
    save_text(manifests, "archive-" + what, manifest(name, picture("a.BMP")));
    save_text(manifests, "picture-" + what, manifest("a.CMP", picture(name)));
    save_text(discs, what, disc(disc_item(name)));
  }
  // The same bytes named by hexadecimal digits rather than text.
  save_text(manifests, "picture-name-hex-with-raw-0x9b",
            manifest("a.CMP", R"({"file": "x", "file_hex": "419b42"})"));
  save_text(discs, "name-hex-with-raw-0x9b",
            disc(disc_item("x", R"(, "name_hex": "419b422e434d50", "folder_hex": "419b42")")));
}

void put_be16(Bytes& out, std::size_t at, std::int64_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string corpus = argv[1];
  mkdir(corpus.c_str(), 0755);
  Bytes ss = built(make_plain_entry, patterned_picture(8, 8, 256, 1));
  Bytes lz = built(make_compressed_entry, patterned_picture(16, 16, 256, 2));
  Bytes seg = built(make_seg_entry, patterned_picture(512, 240, 256, 3));
  Bytes pac = pac_of(2);
  Bytes scb8 = built(make_scb8_entry, patterned_picture(16, 4, 16, 4));

  Bytes archive;
  must(build_archive({ss, lz, seg, pac, scb8, Bytes{'A', 'N', 'P'}, {}}, archive));
  save(corpus + "/archive", "every-kind.CMP", archive);
  must(build_archive({}, archive));
  save(corpus + "/archive", "no-entries.CMP", archive);

  // A set whose 16-bit picture count claims the most it can; an index of as
  // many records as the head holds, every one naming the same sectors.
  Bytes one_set;
  must(make_pac_entry({flat(288, 208, 16)}, one_set));
  must(build_archive({one_set}, archive));
  std::size_t set = HeaderBytes + ((std::size_t{one_set[17]} << 16) | (std::size_t{one_set[18]} << 8) |
                                   one_set[19]);
  put_be16(archive, set + 6, 0xFFFF);
  save(corpus + "/archive", "set-claiming-65535-pictures.CMP", archive);
  must(build_archive({one_set}, archive));
  put_be16(archive, 8, (HeaderBytes - 16) / 4);
  for (std::size_t record = 20; record + 4 <= HeaderBytes; record += 4)
    std::copy(archive.begin() + 16, archive.begin() + 20, archive.begin() + static_cast<std::ptrdiff_t>(record));
  save(corpus + "/archive", "every-record-names-one-entry.CMP", archive);
  put_be16(archive, set + 6, 0xFFFF);
  save(corpus + "/archive", "every-record-names-one-set-of-65535.CMP", archive);

  save_folder_documents(corpus, 16384);

  must(build_archive({ss, lz, seg, pac, scb8, Bytes{'A', 'N', 'P'}, {}}, archive));
  save(corpus + "/repack", "every-kind.CMP", archive);
  save(corpus + "/repack", "one-entry-twice-gaps-trailing.CMP", odd_archive(ss, scb8));
  Bytes flat_pac;
  must(make_pac_entry({flat(288, 208, 16)}, flat_pac));
  save(corpus + "/repack", "every-kind-in-16K.CMP",
       compact_archive({ss,
                        built(make_compressed_entry, patterned_picture(8, 8, 256, 2)),
                        built(make_seg_entry, flat(512, 240, 256)),
                        flat_pac,
                        scb8,
                        {}}));

  save(corpus + "/png", "indexed-4x2",
       png(4, 2, 3, 8, {0, 0, 0, 255, 0, 0, 0, 255, 0}, {0, 0, 1, 1, 0, 1, 2, 0, 1, 2}));
  save(corpus + "/png", "four-bit-3x1", png(3, 1, 3, 4, {9, 9, 9, 200, 8, 8}, {0, 0x10, 0x10}));
  save(corpus + "/png", "rgb-2x2",
       png(2, 2, 2, 8, {}, {1, 255, 0, 0, 1, 1, 1, 2, 0, 9, 9, 9, 0, 0, 0}));

  // Interlaced 2 x 2 grey: passes 1, 6 and 7 hold its pixels.
  save(corpus + "/png", "grey-interlaced-2x2", png(2, 2, 0, 8, {}, {0, 10, 0, 20, 0, 30, 40}, 1));
  save(corpus + "/png", "grey-alpha-16-bit-1x2",
       png(1, 2, 4, 16, {}, {0, 1, 2, 3, 4, 0, 5, 6, 7, 8}));
  save(corpus + "/png", "rgba-16-bit-interlaced-1x1",
       png(1, 1, 6, 16, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1));
  save(corpus + "/png", "two-bit-with-trns-5x1",
       png(5, 1, 3, 2, {0, 0, 0, 9, 9, 9, 99, 99, 99, 200, 0, 0}, {0, 0x1B, 0x40}, 0, {0, 128}));
  save(corpus + "/png", "bmp-rle8-moves-4x3",
       bmp(4, 3, 8, 1, 40, 4, {2, 1, 0, 2, 1, 1, 1, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}));
  save(corpus + "/png", "bmp-rle4-5x2",
       bmp(5, 2, 4, 2, 108, 16, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}));
  save(corpus + "/png", "bmp-one-bit-top-down-9x2",
       bmp(9, -2, 1, 0, 124, 2, {0xA5, 0x80, 0, 0, 0x5A, 0, 0, 0}));
  save(corpus + "/png", "bmp-16-bit-fields-2x1", bmp(2, 1, 16, 3, 40, 0, {0x1F, 0xF8, 0xE0, 0x07}));
  save(corpus + "/png", "bmp-os2-head-2x2", bmp(2, 2, 8, 0, 12, 3, {0, 1, 0, 0, 2, 0, 0, 0}));
  save(corpus + "/bmp", "rle8-moves-4x3",
       bmp(4, 3, 8, 1, 40, 4, {2, 1, 0, 2, 1, 1, 1, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}));
  save(corpus + "/bmp", "rle4-5x2",
       bmp(5, 2, 4, 2, 108, 16, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}));
  save(corpus + "/bmp", "one-bit-9x2", bmp(9, 2, 1, 0, 40, 2, {0xA5, 0x80, 0, 0, 0x5A, 0, 0, 0}));

  save(corpus + "/lz", "picture-16x16", lz);
  save(corpus + "/lz", "picture-40x3",
       built(make_compressed_entry, patterned_picture(40, 3, 4, 5)));
  save(corpus + "/lz", "literals", Bytes{0, 0, 0, 9, 0xFF, 'S', 'S', 0, 1, 0, 1, 0, 0});
  save(corpus + "/seg", "screen", seg);
  save(corpus + "/pac", "one-picture", pac_of(1));
  save(corpus + "/pac", "two-pictures", pac);
  save(corpus + "/scb8", "sixteen-colours", scb8);
  save(corpus + "/scb8", "full-palette", built(make_scb8_entry, patterned_picture(8, 2, 256, 6)));

  save(corpus + "/pack", "sixteen-colours-16x4", pack_input(patterned_picture(16, 4, 16, 7)));
  save(corpus + "/pack", "full-palette-40x30", pack_input(patterned_picture(40, 30, 256, 8)));
  save(corpus + "/pack", "two-colours-5x3", pack_input(patterned_picture(5, 3, 2, 9)));

  save(corpus + "/deflate", "rows-of-a-picture", png_rows(patterned_picture(64, 40, 256, 10)));
  save(corpus + "/deflate", "rows-of-one-index", Bytes(2000, 0));
  Bytes noise(9000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * i * 2654435761u >> 13);
  save(corpus + "/deflate", "noise", noise);

  // BMP files as the extractor writes them, 8-bit and 4-bit.
  ExtractState state;
  if (!allocate_buffers(state)) return 1;
  for (std::int32_t i = 0; i < 256; ++i) state.palette[i] = static_cast<Colour15>(i * 131);
  for (std::int32_t i = 0; i < 64; ++i) state.pixels[i] = static_cast<std::uint8_t>(i * 5);
  state.width = 7, state.height = 5;
  encode_bmp(state, 256, state.picture_file);
  save(corpus + "/bmp", "eight-bit.BMP", state.picture_file);
  state.width = 8, state.height = 4;
  encode_bmp(state, 16, state.picture_file);
  save(corpus + "/bmp", "four-bit.BMP", state.picture_file);
  return 0;
}
