// cmp-pack unpack, repack and verify: round trips, edits of every kind,
// palette safety, limits, and the commands themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "encoders/archive_writer.h"
#include "encoders/entries.h"
#include "encoders/sample.h"
#include "format/big_endian.h"
#include "image/encode_png.h"
#include "image/write_bmp.h"
#include "system/regular_files.h"
#include "test_support.h"
#include "workflow/repack.h"
#include "workflow/sha256.h"
#include "workflow/unpack.h"
#include "workflow/verify.h"

namespace {

using Folder = MemoryFolder;

Folder unpack_in_memory(const Bytes& archive, const std::string& name = "CM01.CMP") {
  Folder folder;
  EXPECT_EQ(unpack_archive(view_of(archive), name, sink_into(folder)).why(), "");
  return folder;
}

RepackResult repack(const Folder& folder, PaletteMode mode = PaletteMode::Keep) {
  FileNames names = names_of(folder);
  return repack_archive(view_of(folder.at(OriginalName)), "CM01", source_of(folder), mode, &names);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The BMP file cmp2bmp writes of the picture: 8 bits with 256 palette entries,
// or 4 bits with 16. Any size: cmp2bmp's encoder needs a picture that fits
// its pixel buffer.
Bytes bmp_of(const IndexedPicture& picture) {
  bool sixteen = picture.bits == 4;
  std::uint32_t colours = sixteen ? 16 : 256, width = static_cast<std::uint32_t>(picture.width),
                height = static_cast<std::uint32_t>(picture.height);
  std::uint32_t row_bytes = sixteen ? width / 2 : width, stride = (row_bytes + 3) / 4 * 4;
  std::uint32_t offset = 54 + 4 * colours;
  Bytes file(offset + stride * height, 0);
  file[0] = 'B', file[1] = 'M';
  put_le32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  put_le32(file.data() + 10, offset);
  put_le32(file.data() + 14, 40);
  put_le32(file.data() + 18, width);
  put_le32(file.data() + 22, height);
  put_le16(file.data() + 26, 1);
  put_le16(file.data() + 28, sixteen ? 4 : 8);
  put_le32(file.data() + 46, colours);
  for (std::uint32_t i = 0; i < colours && i < picture.palette.size(); ++i)
    put_le32(file.data() + 54 + 4 * i, bgr0_from_colour15(picture.palette[i]));
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = file.data() + offset + stride * (height - 1 - y);
    const std::uint8_t* pixels = picture.pixels.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (!sixteen)
        row[x] = pixels[x];
      else
        row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? pixels[x] << 4 : pixels[x]);
    }
  }
  return file;
}

IndexedPicture picture_in(const Folder& folder, const std::string& name) {
  IndexedPicture picture;
  EXPECT_EQ(read_bmp(view_of(folder.at(name)), picture).why(), "") << name;
  return picture;
}

// Every picture file cmp2bmp writes of the archive, by name.
Folder cmp2bmp_pictures(const Bytes& archive) {
  ScratchDir dir;
  TestState test(dir.path + "/");
  extract_bytes(test.state, archive, "CM01");
  Folder pictures;
  for (const std::string& name : list_folder(dir.path)) pictures[name] = read_file(dir / name);
  return pictures;
}

Folder pictures_only(Folder folder) {
  folder.erase(OriginalName);
  folder.erase(ManifestName);
  folder.erase(ContactSheetName);
  return folder;
}

Bytes sample_archive() {
  return make_archive(make_sample_entries());
}

// Archive bytes laid out by hand: entries at chosen sectors, records as given.
struct HandArchive {
  Bytes bytes = Bytes(HeaderBytes, 0);
  std::int32_t count = 0;

  HandArchive() {
    bytes[0] = 'C', bytes[1] = 'M', bytes[2] = 'P';
    for (std::size_t i = 3; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    bytes[12] = 0x5A;               // unused head fields, not zero
    bytes[HeaderBytes - 1] = 0x77;  // past every record
  }
  void record(std::int32_t start, std::int32_t sectors) {
    put_be16(bytes, static_cast<std::size_t>(16 + 4 * count), static_cast<std::uint32_t>(start));
    put_be16(bytes, static_cast<std::size_t>(18 + 4 * count), static_cast<std::uint32_t>(sectors));
    put_be16(bytes, 8, static_cast<std::uint32_t>(++count));
  }
  // Places the entry after `gap` sectors of filler and records it; returns its start.
  std::int32_t add(const Bytes& entry, std::int32_t gap = 0) {
    bytes.resize((bytes.size() + SectorSize - 1) / SectorSize * SectorSize, 0);
    bytes.resize(bytes.size() + static_cast<std::size_t>(gap) * SectorSize, 0xEE);
    std::int32_t start = static_cast<std::int32_t>(bytes.size() / SectorSize);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    // The rest of the last sector is not zero either.
    while (bytes.size() % SectorSize != 0) bytes.push_back(0x3C);
    record(start, static_cast<std::int32_t>((entry.size() + SectorSize - 1) / SectorSize));
    return start;
  }
};

Bytes entry_of(Refusal (*make)(const IndexedPicture&, Bytes&), const IndexedPicture& picture) {
  Bytes entry;
  EXPECT_EQ(make(picture, entry).why(), "");
  return entry;
}

Bytes pac_of(std::vector<IndexedPicture> pictures) {
  Bytes entry;
  EXPECT_EQ(make_pac_entry(pictures, entry).why(), "");
  return entry;
}

// An SCB8 entry of 16 palette words and two records, with bytes the
// extractor never reads set: head bytes 4-27 and the second record.
Bytes odd_scb8() {
  using namespace Scb8Layout;
  Bytes entry = entry_of(make_scb8_entry, make_picture(24, 6, 16, 9));
  for (std::size_t i = 4; i < 28; ++i) entry[i] = static_cast<std::uint8_t>(i);
  std::size_t sub_head = PaletteAt + 2 * 16, second = sub_head + SubHeadBytes + RecordBytes;
  entry[sub_head + RecordCountAt] = 1;
  entry.insert(entry.begin() + static_cast<long>(second), RecordBytes, 0x99);
  return entry;
}

// Every kind, and the layouts cmp-pack never makes: two records naming one
// entry, gaps, trailing bytes, unused head fields set, empty and skipped
// entries, an entry past the archive's end.
Bytes odd_archive() {
  HandArchive a;
  std::int32_t plain = a.add(entry_of(make_plain_entry, make_picture(40, 30, 256, 2)), 2);
  a.record(0, 0);
  a.add(entry_of(make_compressed_entry, make_picture(64, 20, 256, 3)), 1);
  a.record(plain, 1);
  a.add(Bytes{'A', 'N', 'P', 1, 2, 3});
  a.add(entry_of(make_seg_entry, make_picture(512, 240, 256, 4)));
  a.add(pac_of({make_picture(288, 208, 16, 5), make_picture(288, 208, 16, 5)}));
  a.add(odd_scb8());
  a.add(Bytes{'Z', 'Z'});
  a.record(60000, 3);  // beyond the end: reads as zeros
  const char trailer[] = "trailing bytes";
  a.bytes.insert(a.bytes.end(), trailer, trailer + sizeof trailer);
  return a.bytes;
}

TEST(Repack, UntouchedFolderGivesTheSameBytes) {
  struct Case {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"cmp-pack's sample", sample_archive()},
      {"odd layouts", odd_archive()},
      {"no entries", make_archive({})},
      {"head only, cut short", Bytes{'C', 'M', 'P', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder = unpack_in_memory(c.archive);
    RepackResult result = repack(folder);
    EXPECT_EQ(joined(result.problems), "");
    EXPECT_TRUE(result.rebuilt.empty());
    EXPECT_TRUE(result.archive == c.archive);
    VerifyReport report = verify_archive(view_of(result.archive), view_of(c.archive), "CM01",
                                         source_of(folder), PaletteMode::Keep);
    EXPECT_EQ(joined(report.differences), "");
  }
}

TEST(Unpack, WritesWhatCmp2bmpWritesAndTheOriginal) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  EXPECT_TRUE(pictures_only(folder) == cmp2bmp_pictures(archive));
  EXPECT_TRUE(folder.at(OriginalName) == archive);
  // Two records naming one entry yield its picture twice.
  EXPECT_TRUE(folder.at("CM010000.BMP") == folder.at("CM010003.BMP"));
}

TEST(Unpack, ManifestNamesEveryRecordAndTheEntrysOwnPalette) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  const Bytes& text = folder.at(ManifestName);
  nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end());
  EXPECT_EQ(manifest["archive"]["name"], "CM01.CMP");
  EXPECT_EQ(manifest["archive"]["size"], archive.size());
  const nlohmann::json& entries = manifest["entries"];
  ASSERT_EQ(entries.size(), 10u);
  struct Expected {
    const char* kind;
    int pictures, own;
  } expected[] = {{"ss", 1, 256},  {"empty", 0, 0}, {"lz", 1, 256}, {"ss", 1, 256},
                  {"anp", 0, 0},   {"seg", 1, 256}, {"pac", 2, 16}, {"scb8", 1, 16},
                  {"other", 0, 0}, {"lz", 0, 0}};  // zeros past the end: no picture
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]["index"], i);
    EXPECT_EQ(entries[i]["kind"], expected[i].kind);
    EXPECT_EQ(entries[i]["pictures"].size(), std::size_t(expected[i].pictures));
    if (expected[i].pictures > 0) {
      EXPECT_EQ(entries[i]["own_palette_entries"]["count"], expected[i].own);
    }
  }
  EXPECT_EQ(entries[9]["start_sector"], 60000);
  EXPECT_EQ(entries[6]["pictures"][1]["file"], "CM010601.BMP");
  EXPECT_EQ(entries[6]["pictures"][1]["colours"], 16);
  EXPECT_EQ(entries[7]["pictures"][0]["width"], 24);
  EXPECT_EQ(entries[7]["pictures"][0]["height"], 6);
}

TEST(Unpack, ContactSheetShowsEveryPictureAndEveryEmptyEntry) {
  Folder folder = unpack_in_memory(odd_archive());
  const Bytes& bytes = folder.at(ContactSheetName);
  std::string html(bytes.begin(), bytes.end());
  for (const auto& file : pictures_only(folder))
    EXPECT_NE(html.find("<img src=\"" + file.first + "\""), std::string::npos) << file.first;
  EXPECT_NE(html.find("entry 4 · anp: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 1 · empty: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 6 · pac · 2 pictures · sector "), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from the network";
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// New pixels of the same palette: a picture of the given size.
IndexedPicture redrawn(IndexedPicture picture, std::int32_t width, std::int32_t height) {
  std::uint32_t colours = picture.bits == 4 ? 16 : 256;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 13) % colours);
  return picture;
}

// The picture with the pixel at `at` set to a palette entry `step` further on.
IndexedPicture changed_pixel(IndexedPicture picture, std::size_t at, int step = 1) {
  std::uint8_t& pixel = picture.pixels.at(at);
  pixel = static_cast<std::uint8_t>((pixel + step) % (picture.bits == 4 ? 16 : 256));
  return picture;
}

// The BMP file with only the first `kept` palette entries, as editors that
// drop unused colours write it.
Bytes trimmed_palette(Bytes bmp, std::uint32_t kept) {
  std::uint32_t colours = le32_at(bmp, 46);
  bmp.erase(bmp.begin() + 54 + 4 * kept, bmp.begin() + 54 + 4 * colours);
  put_le32(bmp.data() + 2, static_cast<std::uint32_t>(bmp.size()));
  put_le32(bmp.data() + 10, 54 + 4 * kept);
  put_le32(bmp.data() + 46, kept);
  return bmp;
}

Bytes entry_at(const Bytes& archive, std::int32_t index) {
  std::vector<IndexRecord> records;
  read_index(view_of(archive), records);
  return load_entry(view_of(archive), records.at(static_cast<std::size_t>(index)));
}

TEST(Repack, EachKindTakesAnEditedPictureAndLeavesTheRestAlone) {
  struct Case {
    const char* what;
    bool odd;  // the hand-made archive, else cmp-pack's sample
    std::vector<std::string> files;
    std::function<IndexedPicture(const IndexedPicture&)> edit;
    bool grows;  // appended, not in its old sectors
  } cases[] = {
      {"ss pixels", false, {"CM010000.BMP"}, [](auto p) { return changed_pixel(p, 5); }, false},
      {"ss larger", false, {"CM010000.BMP"}, [](auto p) { return redrawn(p, 400, 300); }, true},
      {"ss smaller", false, {"CM010000.BMP"}, [](auto p) { return redrawn(p, 99, 7); }, false},
      {"lz pixels", false, {"CM010001.BMP"}, [](auto p) { return changed_pixel(p, 0); }, false},
      {"lz larger", false, {"CM010001.BMP"}, [](auto p) { return redrawn(p, 500, 400); }, true},
      {"seg pixels", false, {"CM010002.BMP"}, [](auto p) { return redrawn(p, 512, 240); }, true},
      {"pac one picture",
       false,
       {"CM010301.BMP"},
       [](auto p) { return redrawn(p, 288, 208); },
       false},
      {"scb8 pixels", false, {"CM010004.BMP"}, [](auto p) { return changed_pixel(p, 77); }, false},
      {"scb8 size", false, {"CM010004.BMP"}, [](auto p) { return redrawn(p, 64, 32); }, false},
      {"scb8 of two records",
       true,
       {"CM010007.BMP"},
       [](auto p) { return redrawn(p, 16, 3); },
       false},
      {"one entry named twice, edited alike",
       true,
       {"CM010000.BMP", "CM010003.BMP"},
       [](auto p) { return redrawn(p, 60, 40); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = c.odd ? odd_archive() : sample_archive();
    Folder folder = unpack_in_memory(archive);
    for (const std::string& file : c.files) folder[file] = bmp_of(c.edit(picture_in(folder, file)));
    RepackResult result = repack(folder);
    ASSERT_EQ(joined(result.problems), "");
    EXPECT_EQ(result.rebuilt.size(), c.files.size());
    EXPECT_TRUE(cmp2bmp_pictures(result.archive) == pictures_only(folder));
    EXPECT_EQ(result.archive.size() > archive.size(), c.grows);
    VerifyReport report = verify_archive(view_of(result.archive), view_of(archive), "CM01",
                                         source_of(folder), PaletteMode::Keep);
    EXPECT_EQ(joined(report.differences), "");
  }
}

TEST(Repack, KeepsTheBytesTheExtractorDoesNotRead) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  folder["CM010007.BMP"] = bmp_of(redrawn(picture_in(folder, "CM010007.BMP"), 16, 3));
  folder["CM010005.BMP"] = bmp_of(redrawn(picture_in(folder, "CM010005.BMP"), 512, 240));
  RepackResult result = repack(folder);
  ASSERT_EQ(joined(result.problems), "");
  Bytes before = entry_at(archive, 7), after = entry_at(result.archive, 7);
  using namespace Scb8Layout;
  std::size_t second_record = PaletteAt + 2 * 16 + SubHeadBytes + RecordBytes;
  for (std::size_t i : {std::size_t{4}, std::size_t{27}, second_record, second_record + 7})
    EXPECT_EQ(after[i], before[i]) << "SCB8 byte " << i;
  Bytes seg_before = entry_at(archive, 5), seg_after = entry_at(result.archive, 5);
  EXPECT_TRUE(std::equal(seg_before.begin() + 3, seg_before.begin() + 33, seg_after.begin() + 3));
  // Head, gaps and trailing bytes as they were.
  EXPECT_TRUE(
      std::equal(archive.begin() + 24, archive.begin() + HeaderBytes, result.archive.begin() + 24));
  EXPECT_TRUE(std::equal(archive.end() - 15, archive.end(),
                         result.archive.begin() + static_cast<long>(archive.size()) - 15));
}

void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint8_t component(Colour15 colour, int shift) {
  return static_cast<std::uint8_t>((colour >> shift & 31) << 3);
}

// The picture as a PNG: indexed of `depth` bits, or RGB (colour type 2) or
// RGBA (6) of 8 bits; each row with the next filter type in turn.
Bytes png_of(const IndexedPicture& picture, int colour_type, int depth) {
  int channels = colour_type == 2 ? 3 : colour_type == 6 ? 4 : 1;
  std::size_t row_bytes = (static_cast<std::size_t>(picture.width) * channels * depth + 7) / 8;
  std::size_t bpp = std::max(1, channels * depth / 8);
  Bytes raw, previous(row_bytes, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    Bytes row(row_bytes, 0);
    for (std::int32_t x = 0; x < picture.width; ++x) {
      std::uint8_t index = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
      if (channels == 1) {
        std::size_t bit = static_cast<std::size_t>(x * depth);
        row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - depth - bit % 8));
        continue;
      }
      Colour15 colour = picture.palette[index];
      std::uint8_t rgba[4] = {component(colour, 0), component(colour, 5), component(colour, 10),
                              255};
      std::copy(rgba, rgba + channels, row.begin() + x * channels);
    }
    int filter = y % 5;
    raw.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < row_bytes; ++i) {
      int a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      int predictor = filter == 1   ? a
                      : filter == 2 ? b
                      : filter == 3 ? (a + b) / 2
                      : filter == 4 ? (pa <= pb && pa <= pc ? a
                                       : pb <= pc           ? b
                                                            : c)
                                    : 0;
      raw.push_back(static_cast<std::uint8_t>(row[i] - predictor));
    }
    previous = row;
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes head;
  put_be32(head, static_cast<std::uint32_t>(picture.width));
  put_be32(head, static_cast<std::uint32_t>(picture.height));
  head.insert(head.end(),
              {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  append_png_chunk(png, "IHDR", head);
  if (colour_type == 3) {
    Bytes palette;
    for (std::size_t i = 0; i < std::min<std::size_t>(picture.palette.size(), 1u << depth); ++i)
      palette.insert(palette.end(),
                     {component(picture.palette[i], 0), component(picture.palette[i], 5),
                      component(picture.palette[i], 10)});
    append_png_chunk(png, "PLTE", palette);
  }
  append_png_chunk(png, "IDAT", packed);
  append_png_chunk(png, "IEND", {});
  return png;
}

// A 24- or 32-bit BMP of the picture's colours, bottom-up.
Bytes direct_bmp_of(const IndexedPicture& picture, int bits) {
  Bytes file = bmp_of(picture);
  std::uint32_t stride = static_cast<std::uint32_t>((picture.width * bits + 31) / 32 * 4);
  Bytes out(54 + stride * static_cast<std::uint32_t>(picture.height), 0);
  std::copy(file.begin(), file.begin() + 54, out.begin());
  put_le32(out.data() + 2, static_cast<std::uint32_t>(out.size()));
  put_le32(out.data() + 10, 54);
  put_le16(out.data() + 28, static_cast<std::uint32_t>(bits));
  put_le32(out.data() + 46, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      Colour15 colour =
          picture.palette[picture.pixels[static_cast<std::size_t>(y * picture.width + x)]];
      std::size_t at = 54 + stride * static_cast<std::uint32_t>(picture.height - 1 - y) +
                       static_cast<std::size_t>(x * bits / 8);
      out[at] = component(colour, 10), out[at + 1] = component(colour, 5),
      out[at + 2] = component(colour, 0);
    }
  }
  return out;
}

// The picture with palette entries a and b swapped, and its pixels with them:
// it looks the same.
IndexedPicture swapped(IndexedPicture picture, std::uint8_t a, std::uint8_t b) {
  std::swap(picture.palette[a], picture.palette[b]);
  for (std::uint8_t& index : picture.pixels) index = index == a ? b : index == b ? a : index;
  return picture;
}

struct PaletteCase {
  const char* what;
  const char* file;
  std::function<Bytes(const IndexedPicture&)> edit;
  PaletteMode mode;
  const char* refusal;  // a part of the message, or null when it goes in
  bool rebuilt;
};

TEST(Repack, PaletteSafety) {
  PaletteCase cases[] = {
      {"a reordered palette", "CM010000.BMP", [](auto p) { return bmp_of(swapped(p, 3, 5)); },
       PaletteMode::Keep, "CM010000.BMP: palette entry 3 is #", false},
      {"the same with --remap", "CM010000.BMP", [](auto p) { return bmp_of(swapped(p, 3, 5)); },
       PaletteMode::Remap, nullptr, false},
      {"reordered and edited, --remap", "CM010000.BMP",
       [](auto p) { return bmp_of(swapped(changed_pixel(p, 0), 3, 5)); }, PaletteMode::Remap,
       nullptr, true},
      {"entries dropped", "CM010301.BMP", [](auto p) { return trimmed_palette(bmp_of(p), 8); },
       PaletteMode::Keep, "CM010301.BMP: palette entry 8 is missing", false},
      {"a colour not in the palette, --remap", "CM010000.BMP",
       [](auto p) {
         std::vector<Colour15> own = p.palette;
         Colour15 fresh = 0;
         while (std::find(own.begin(), own.end(), fresh) != own.end()) ++fresh;
         p.palette[p.pixels[0]] = fresh;
         return bmp_of(p);
       },
       PaletteMode::Remap, "(pixel (0, 0)) is not among the entry's own palette entries", false},
      {"a 24-bit picture", "CM010004.BMP", [](auto p) { return direct_bmp_of(p, 24); },
       PaletteMode::Keep, "CM010004.BMP: a 24-bit picture has no palette", false},
      {"a 24-bit picture, --remap", "CM010004.BMP",
       [](auto p) { return direct_bmp_of(changed_pixel(p, 1, 128), 24); }, PaletteMode::Remap,
       nullptr, true},
      {"a 32-bit picture, --remap", "CM010002.BMP", [](auto p) { return direct_bmp_of(p, 32); },
       PaletteMode::Remap, nullptr, false},
      {"an indexed PNG", "CM010001.BMP", [](auto p) { return png_of(changed_pixel(p, 2), 3, 8); },
       PaletteMode::Keep, nullptr, true},
      {"a 4-bit PNG of a set picture", "CM010302.BMP",
       [](auto p) { return png_of(changed_pixel(p, 2), 3, 4); }, PaletteMode::Keep, nullptr, true},
      {"an RGB PNG, --remap", "CM010300.BMP",
       [](auto p) { return png_of(changed_pixel(p, 9), 2, 8); }, PaletteMode::Remap, nullptr, true},
      {"an RGBA PNG, --remap", "CM010000.BMP", [](auto p) { return png_of(p, 6, 8); },
       PaletteMode::Remap, nullptr, false},
      {"a new palette", "CM010000.BMP",
       [](auto p) {
         p.palette[7] = 0x1234;
         return bmp_of(p);
       },
       PaletteMode::NewPalette, nullptr, true},
      {"a new palette for one picture of a set", "CM010300.BMP",
       [](auto p) {
         p.palette[7] = 0x1234;
         return bmp_of(p);
       },
       PaletteMode::NewPalette, "CM010301.BMP: its 16 colours differ from CM010300.BMP's", false},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = sample_archive();
    Folder folder = unpack_in_memory(archive);
    folder[c.file] = c.edit(picture_in(folder, c.file));
    RepackResult result = repack(folder, c.mode);
    std::string problems = joined(result.problems);
    if (c.refusal != nullptr) {
      EXPECT_NE(problems.find(c.refusal), std::string::npos) << problems;
      continue;
    }
    ASSERT_EQ(problems, "");
    EXPECT_EQ(result.rebuilt.size(), c.rebuilt ? 1u : 0u);
    if (!c.rebuilt) {
      EXPECT_TRUE(result.archive == archive);
    }
    VerifyReport report = verify_archive(view_of(result.archive), view_of(archive), "CM01",
                                         source_of(folder), c.mode);
    EXPECT_EQ(joined(report.differences), "");
  }
}

TEST(Repack, ANewPaletteTheWholeSetAgreesOnGoesIn) {
  Bytes archive = sample_archive();
  Folder folder = unpack_in_memory(archive);
  for (const char* file : {"CM010300.BMP", "CM010301.BMP", "CM010302.BMP"}) {
    IndexedPicture picture = picture_in(folder, file);
    picture.palette[15] = 0x7C00;
    folder[file] = bmp_of(picture);
  }
  RepackResult result = repack(folder, PaletteMode::NewPalette);
  ASSERT_EQ(joined(result.problems), "");
  EXPECT_EQ(result.rebuilt, std::vector<std::int32_t>{3});
  Folder extracted = cmp2bmp_pictures(result.archive);
  EXPECT_TRUE(extracted.at("CM010301.BMP") == folder.at("CM010301.BMP"));
  EXPECT_EQ(le32_at(extracted.at("CM010302.BMP"), 54 + 4 * 15), 0x0000F8u) << "blue";
}

// A picture of noise: every tile of it distinct.
IndexedPicture noise(IndexedPicture picture, std::uint32_t seed) {
  std::uint32_t colours = picture.bits == 4 ? 16 : 256, state = seed;
  for (std::uint8_t& pixel : picture.pixels) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>((state >> 16) % colours);
  }
  return picture;
}

Bytes set_of_twenty() {
  return make_archive({pac_of(std::vector<IndexedPicture>(20, make_picture(288, 208, 16, 3)))});
}

Bytes plain_before_a_far_record() {
  HandArchive a;
  a.add(entry_of(make_plain_entry, make_picture(16, 16, 256, 1)));
  a.record(65530, 2);
  return a.bytes;
}

// The sample with one more record, naming every sector from the archive's first.
Bytes sample_with_a_record_over_the_head() {
  Bytes archive = sample_archive();
  put_be16(archive, 8, 8);
  put_be16(archive, 16 + 4 * 7 + 2, static_cast<std::uint32_t>(archive.size() / SectorSize));
  return archive;
}

TEST(Repack, RefusesWhatTheKindOrTheArchiveCannotHold) {
  struct Case {
    const char* what;
    std::function<Bytes()> archive;
    std::function<void(Folder&)> edit;
    const char* refusal;
  } cases[] = {
      {"ss beyond the pixel buffer", sample_archive,
       [](Folder& f) {
         f["CM010000.BMP"] = bmp_of(redrawn(picture_in(f, "CM010000.BMP"), 513, 512));
       },
       "CM010000.BMP: is 513 x 512; a picture has 1 to 65535 pixels a side and at most 262144 "
       "pixels; the archive's picture is 320 x 200"},
      {"lz beyond the pixel buffer", sample_archive,
       [](Folder& f) {
         f["CM010001.BMP"] = bmp_of(redrawn(picture_in(f, "CM010001.BMP"), 512, 512));
       },
       "CM010001.BMP: is 512 × 512, more than the 261626 pixels a compressed picture holds"},
      {"lz that packs to more than its length field holds", sample_archive,
       [](Folder& f) {
         f["CM010001.BMP"] = bmp_of(noise(redrawn(picture_in(f, "CM010001.BMP"), 500, 500), 5));
       },
       "CM010001.BMP: packs to "},
      {"seg of another size", sample_archive,
       [](Folder& f) {
         f["CM010002.BMP"] = bmp_of(redrawn(picture_in(f, "CM010002.BMP"), 512, 239));
       },
       "CM010002.BMP: is 512 × 239; a tiled screen holds 512 × 240 only"},
      {"pac of another size", sample_archive,
       [](Folder& f) {
         f["CM010301.BMP"] = bmp_of(redrawn(picture_in(f, "CM010301.BMP"), 288, 200));
       },
       "CM010301.BMP: is 288 × 200; a set picture holds 288 × 208 only"},
      {"pac picture of a 17th colour", sample_archive,
       [](Folder& f) {
         IndexedPicture p = picture_in(f, "CM010301.BMP");
         p.bits = 8;
         p.pixels[4] = 16;
         f["CM010301.BMP"] = bmp_of(p);
       },
       "CM010301.BMP: uses palette entry 16; a picture set has 16 colours"},
      {"scb8 width not a multiple of 8", sample_archive,
       [](Folder& f) { f["CM010004.BMP"] = bmp_of(redrawn(picture_in(f, "CM010004.BMP"), 12, 4)); },
       "CM010004.BMP: is 12 wide; SCB8 widths are multiples of 8 up to 2040"},
      {"scb8 too high", sample_archive,
       [](Folder& f) {
         f["CM010004.BMP"] = bmp_of(redrawn(picture_in(f, "CM010004.BMP"), 8, 256));
       },
       "CM010004.BMP: is 256 high; SCB8 heights are 1 to 255"},
      {"two records naming one entry, edited differently", odd_archive,
       [](Folder& f) {
         f["CM010000.BMP"] = bmp_of(changed_pixel(picture_in(f, "CM010000.BMP"), 1));
         f["CM010003.BMP"] = bmp_of(changed_pixel(picture_in(f, "CM010003.BMP"), 0));
       },
       "CM010003.BMP: index records 0 and 3 name the same sectors, so CM010000.BMP and "
       "CM010003.BMP are one entry: edit them alike"},
      {"an entry over 267 sectors", set_of_twenty,
       [](Folder& f) {
         for (int p = 0; p < 20; ++p) {
           std::string file =
               "CM01" + std::string(p < 16 ? "000" : "001") + "0123456789ABCDEF"[p % 16] + ".BMP";
           f[file] = bmp_of(noise(picture_in(f, file), static_cast<std::uint32_t>(p + 1)));
         }
       },
       "sectors; the extractor loads at most 267"},
      {"an archive over 65535 sectors", plain_before_a_far_record,
       [](Folder& f) {
         f["CM010000.BMP"] = bmp_of(redrawn(picture_in(f, "CM010000.BMP"), 200, 200));
       },
       "makes the archive 65552 sectors; at most 65535 can be addressed"},
      {"an entry moved while another record reads the head", sample_with_a_record_over_the_head,
       [](Folder& f) { f["CM010002.BMP"] = bmp_of(noise(picture_in(f, "CM010002.BMP"), 1)); },
       "CM010002.BMP: the rebuilt entry must move, which changes the index records, and index "
       "record 7 reads them"},
      {"a picture missing from the folder", sample_archive,
       [](Folder& f) { f.erase("CM010002.BMP"); }, "CM010002.BMP: is missing from the folder"},
      {"a file that is no picture", sample_archive,
       [](Folder& f) {
         f["CM010002.BMP"] = Bytes{'B', 'M', 1};
       },
       "CM010002.BMP: not a BMP file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder = unpack_in_memory(c.archive());
    c.edit(folder);
    std::string problems = joined(repack(folder).problems);
    EXPECT_NE(problems.find(c.refusal), std::string::npos) << problems;
  }
}

// Cases that drive the native cmp-pack with POSIX means (FIFOs, devices,
// links, limits, tracing): the Windows run, which tests cmp-pack.exe, leaves
// them to the native one instead of repeating it.
#define SKIP_IN_THE_WINDOWS_RUN()                                         \
  if (std::getenv("CMP_PACK_E2E_EXE") != nullptr)                         \
  GTEST_SKIP() << "POSIX files and tracing: the native run has this case"

CommandRun run_edit(const std::string& arguments) {
  return run_shell(tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") + " " + arguments + " 2>&1");
}

TEST(EditCommands, UnpackRepackVerifyOnDisk) {
  ScratchDir dir;
  Bytes archive = sample_archive();
  write_file(dir / "CM01.CMP", archive);
  std::string folder = "'" + dir.path + "/CM01'";
  ASSERT_EQ(run_edit("unpack '" + dir.path + "/CM01.CMP' " + folder).status, 0);
  CommandRun again = run_edit("unpack '" + dir.path + "/CM01.CMP' " + folder);
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.output.find("not empty"), std::string::npos) << again.output;

  write_file(dir / "NOT.CMP", Bytes{'B', 'M'});
  CommandRun not_cmp = run_edit("unpack '" + dir.path + "/NOT.CMP' '" + dir.path + "/NOT'");
  EXPECT_EQ(not_cmp.status, 2);
  EXPECT_NE(not_cmp.output.find("NOT.CMP: not a CMP archive"), std::string::npos) << not_cmp.output;
  EXPECT_FALSE(file_exists(dir / "NOT"));

  CommandRun same = run_edit("repack " + folder + " '" + dir.path + "/SAME.CMP'");
  EXPECT_EQ(same.status, 0) << same.output;
  EXPECT_TRUE(read_file(dir / "SAME.CMP") == archive);
  EXPECT_EQ(run_edit("verify " + folder + " '" + dir.path + "/SAME.CMP'").output,
            as_written("verify: all agree (7 pictures and 7 unedited entries compared)\n"));

  // An archive whose entry 0 holds another picture: one line for its picture,
  // one for its bytes.
  Folder edited = unpack_in_memory(archive);
  edited["CM010000.BMP"] = bmp_of(changed_pixel(picture_in(edited, "CM010000.BMP"), 321));
  write_file(dir / "OTHER.CMP", repack(edited).archive);
  CommandRun other = run_edit("verify " + folder + " '" + dir.path + "/OTHER.CMP'");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.output.find("CM010000.BMP: pixel (1, 1) is "), std::string::npos) << other.output;
  EXPECT_NE(other.output.find("entry 0: its bytes differ from original.CMP's"), std::string::npos);
  EXPECT_NE(other.output.find("verify: 2 differences"), std::string::npos);

  // A refused repack writes nothing.
  write_file(dir / "CM01/CM010000.BMP", bmp_of(swapped(picture_in(edited, "CM010000.BMP"), 3, 5)));
  CommandRun refused = run_edit("repack " + folder + " '" + dir.path + "/NEW.CMP'");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("CM010000.BMP: palette entry 3 is"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(file_exists(dir / "NEW.CMP"));
  CommandRun both = run_edit("repack --remap --new-palette " + folder + " x.CMP");
  EXPECT_NE(both.status, 0);
  EXPECT_NE(both.output.find("excludes"), std::string::npos) << both.output;
  EXPECT_EQ(run_edit("repack --remap " + folder + " '" + dir.path + "/NEW.CMP'").status, 0);
  EXPECT_TRUE(file_exists(dir / "NEW.CMP"));
}

TEST(Repack, AnEntryOthersReadIntoMovesAndLeavesThemTheirBytes) {
  HandArchive a;
  std::int32_t start = a.add(entry_of(make_plain_entry, make_picture(100, 60, 256, 7)));
  a.record(start + 1, 1);  // reads the middle of the picture's sectors
  Bytes archive = a.bytes;
  Folder folder = unpack_in_memory(archive);
  folder["CM010000.BMP"] = bmp_of(changed_pixel(picture_in(folder, "CM010000.BMP"), 0));
  RepackResult result = repack(folder);
  ASSERT_EQ(joined(result.problems), "");
  EXPECT_GT(result.archive.size(), archive.size()) << "appended, not written over";
  EXPECT_TRUE(entry_at(result.archive, 1) == entry_at(archive, 1));
  EXPECT_TRUE(cmp2bmp_pictures(result.archive) == pictures_only(folder));
}

TEST(PictureFile, ReadsBitFieldsAndRefusesWhatItCannotRead) {
  IndexedPicture small = make_picture(5, 3, 256, 4);
  Bytes fields = direct_bmp_of(small, 32);
  put_le32(fields.data() + 30, 3);  // bit fields: red, green, blue masks after the 40-byte head
  fields.insert(fields.begin() + 54, 12, 0);
  put_le32(fields.data() + 10, 66);
  put_le32(fields.data() + 54, 0x00FF0000), put_le32(fields.data() + 58, 0x0000FF00),
      put_le32(fields.data() + 62, 0xFF);
  PictureFile read;
  ASSERT_EQ(read_picture_file(view_of(fields), read).why(), "");
  ASSERT_TRUE(read.direct_colour);
  for (std::size_t i = 0; i < small.pixels.size(); ++i)
    ASSERT_EQ(read.colours[i], small.palette[small.pixels[i]]) << i;

  Bytes png = png_of(small, 3, 8);
  // One byte changed; in the head chunk, with its checksum made anew.
  auto broken = [&](std::size_t at, std::uint8_t value) {
    Bytes b = png;
    b[at] = value;
    if (at >= 16 && at < 29) {
      std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17));
      for (int i = 0; i < 4; ++i)
        b[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"a checksum", broken(png.size() - 20, png[png.size() - 20] ^ 1), "checksum is wrong"},
      {"16 bits an index", broken(24, 16), "colour type 3 with 16 bits a sample is no PNG picture"},
      {"no colour type", broken(25, 5), "colour type 5 with 8 bits a sample is no PNG picture"},
      {"interlaced, its rows not", broken(28, 1), "the PNG pixel data is damaged or short"},
      {"cut short", Bytes(png.begin(), png.end() - 13), "runs past the end of the file"},
      {"RLE8 in name only", bmp_of(small), "its RLE pixels run past the picture's last row (3 rows)"},
      {"too many pixels", png_of(make_picture(1024, 257, 256), 3, 8),
       "is 1024 x 257; a picture has 1 to 65535 pixels a side and at most 262144 pixels"},
  };
  put_le32(cases[5].file.data() + 30, 1);
  for (const Case& c : cases) {
    PictureFile picture;
    std::string why = read_picture_file(view_of(c.file), picture).why();
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

// A later picture's file shows palette entries an earlier entry set; they are
// not its entry's own, so a change there rebuilds and refuses nothing.
TEST(Repack, PaletteEntriesCarriedFromEarlierEntriesTakeNoPart) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  IndexedPicture screen = picture_in(folder, "CM010005.BMP");
  screen.palette[200] = static_cast<Colour15>(screen.palette[200] ^ 0x1F);
  folder["CM010005.BMP"] = bmp_of(screen);
  RepackResult result = repack(folder, PaletteMode::NewPalette);
  ASSERT_EQ(joined(result.problems), "");
  EXPECT_EQ(result.rebuilt, std::vector<std::int32_t>{5});
  Folder extracted = cmp2bmp_pictures(result.archive);
  EXPECT_TRUE(extracted.at("CM010005.BMP") == folder.at("CM010005.BMP"));
  // The SCB8 picture of entry 7 owns entries 0 to 15; its file's entry 200 is
  // the screen's, now changed.
  EXPECT_NE(extracted.at("CM010007.BMP"), folder.at("CM010007.BMP"));
  EXPECT_EQ(file_pixels(extracted.at("CM010007.BMP")), file_pixels(folder.at("CM010007.BMP")));
  VerifyReport report = verify_archive(view_of(result.archive), view_of(archive), "CM01",
                                       source_of(folder), PaletteMode::NewPalette);
  EXPECT_EQ(joined(report.differences), "");
}

// ---- Hostile files: what a work folder passed on by someone else may hold.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// The PNG file with another size in its head, the head's checksum made anew.
Bytes png_sized(Bytes png, std::uint32_t width, std::uint32_t height) {
  Bytes size;
  put_be32(size, width);
  put_be32(size, height);
  std::copy(size.begin(), size.end(), png.begin() + 16);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i)
    png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// The BMP file with one 32-bit field set.
Bytes bmp_field(Bytes bmp, std::size_t at, std::uint32_t value) {
  put_le32(bmp.data() + at, value);
  return bmp;
}

// A 24-bit BMP head of the given size, no pixels.
Bytes direct_bmp_head(std::uint32_t width, std::uint32_t height) {
  return bmp_field(bmp_field(direct_bmp_of(make_picture(2, 2, 256), 24), 18, width), 22, height);
}

// A character device of the kind that reads zeros without end, made here.
bool make_zero_device(const std::string& path) {
  return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// dir holds CM01.CMP (cmp-pack's sample) and work/, unpacked from it.
struct WorkFolder {
  ScratchDir dir;
  Bytes archive = sample_archive();
  WorkFolder() {
    write_file(dir / "CM01.CMP", archive);
    EXPECT_EQ(unpack_to_folder(dir / "CM01.CMP", dir / "work").why(), "");
  }
  std::string operator/(const std::string& name) const { return dir / name; }
  IndexedPicture picture(const std::string& name) const {
    IndexedPicture read;
    EXPECT_EQ(read_bmp(view_of(read_file(dir / ("work/" + name))), read).why(), "");
    return read;
  }
  // Runs cmp-pack in dir as it would run on a hostile folder: within 512 MB
  // of address space and 20 seconds. (AddressSanitizer reserves terabytes of
  // address space for itself: its build runs within the time alone.)
  CommandRun cmp_pack(const std::string& arguments) const {
    return run_shell("cd '" + dir.path + "' && " +
                     (UnderAddressSanitizer ? "" : "ulimit -v 524288 && ") +
                     "timeout 20 '" CMP_PACK_EDIT_EXE "' " + arguments + " 2>&1");
  }
};

void replace_with(const std::string& path, const std::function<bool(const std::string&)>& make) {
  std::filesystem::remove(path);
  ASSERT_TRUE(make(path)) << path;
}

TEST(HostileFiles, EveryFileReadIsRefusedAtOnceWithItsReason) {
  SKIP_IN_THE_WINDOWS_RUN();
  bool devices = [] {
    ScratchDir probe;
    return make_zero_device(probe / "zero");
  }();
  auto fifo = [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; };
  auto zero = [](const std::string& path) { return make_zero_device(path); };
  auto link_to_zero = [](const std::string& path) {
    return make_zero_device(path + ".device") &&
           symlink((path + ".device").c_str(), path.c_str()) == 0;
  };
  auto folder = [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; };
  auto sparse = [](std::int64_t size) {
    return [size](const std::string& path) {
      write_file(path, Bytes{'C', 'M', 'P'});
      std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
      return true;
    };
  };
  auto bytes = [](std::function<Bytes(const WorkFolder&)> make) {
    return
        [make](const WorkFolder& work, const std::string& path) { write_file(path, make(work)); };
  };
  auto made = [](std::function<bool(const std::string&)> make) {
    return [make](const WorkFolder&, const std::string& path) { replace_with(path, make); };
  };
  // The work folder's manifest.json with one text in it put otherwise.
  auto manifest_with = [](std::string text, std::string instead) {
    return [text, instead](const WorkFolder& w) {
      Bytes manifest = read_file(w / "work/manifest.json");
      std::string json(manifest.begin(), manifest.end());
      json.replace(json.find(text), text.size(), instead);
      return Bytes(json.begin(), json.end());
    };
  };
  Bytes small_png = png_of(make_picture(2, 2, 4), 6, 8);
  Bytes small_bmp = bmp_of(make_picture(8, 8, 256));
  struct Case {
    const char* what;
    std::string file;  // planted in the scratch folder
    std::function<void(const WorkFolder&, const std::string&)> plant;
    std::string arguments;
    int status;
    std::string said;
    bool device = false;  // needs a device node of its own
  } cases[] = {
      {"a PNG head whose product overflows", "work/CM010000.BMP",
       bytes([&](auto&) { return png_sized(small_png, 3221253849u, 4294929460u); }),
       "repack --remap work out.CMP", 2,
       "CM010000.BMP: is 3221253849 x 4294929460; a picture has 1 to 65535 pixels a side and at "
       "most 262144 pixels; the archive's picture is 320 x 200"},
      {"a PNG head of all ones", "work/CM010000.BMP",
       bytes([&](auto&) { return png_sized(small_png, 0xFFFFFFFF, 0xFFFFFFFF); }),
       "verify --remap work CM01.CMP", 1, "CM010000.BMP: is 4294967295 x 4294967295; a picture"},
      {"a PNG of no width", "work/CM010001.BMP",
       bytes([&](auto&) { return png_sized(small_png, 0, 200); }), "repack --remap work out.CMP", 2,
       "CM010001.BMP: is 0 x 200; a picture has"},
      {"a PNG one pixel wider than a side can be", "work/CM010001.BMP",
       bytes([&](auto&) { return png_sized(small_png, 65536, 1); }), "repack --remap work out.CMP",
       2, "CM010001.BMP: is 65536 x 1; a picture has"},
      {"a PNG of one row more than a picture holds", "work/CM010001.BMP",
       bytes([&](auto&) { return png_sized(small_png, 512, 513); }), "repack --remap work out.CMP",
       2, "CM010001.BMP: is 512 x 513; a picture has"},
      {"a 24-bit BMP of no width and 2^31 rows", "work/CM010000.BMP",
       bytes([](auto&) { return direct_bmp_head(0, 0x80000000u); }), "repack --remap work out.CMP",
       2,
       "CM010000.BMP: is 0 x 2147483648; a picture has 1 to 65535 pixels a side and at most "
       "262144 pixels; the archive's picture is 320 x 200"},
      {"an 8-bit BMP of the largest signed sides", "work/CM010000.BMP", bytes([&](auto&) {
         return bmp_field(bmp_field(small_bmp, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF);
       }),
       "repack work out.CMP", 2, "CM010000.BMP: is 2147483647 x 2147483647"},
      {"a BMP palette count past its depth", "work/CM010000.BMP",
       bytes([&](auto&) { return bmp_field(small_bmp, 46, 0x7FFFFFFF); }), "repack work out.CMP", 2,
       "CM010000.BMP: gives 2147483647 palette entries; a palette holds 1 to 256"},
      {"BMP pixels far past the end", "work/CM010000.BMP",
       bytes([&](auto&) { return bmp_field(small_bmp, 10, 0x7FFFFFF0); }), "repack work out.CMP", 2,
       "CM010000.BMP: pixels run past the end of the file"},
      {"a picture that is a link to a device", "work/CM010000.BMP", made(link_to_zero),
       "repack work out.CMP", 2, "CM010000.BMP: is a character device, not a regular file", true},
      {"a picture that is a FIFO", "work/CM010002.BMP", made(fifo), "verify work CM01.CMP", 1,
       "CM010002.BMP: is a FIFO, not a regular file"},
      {"a picture that is a folder", "work/CM010002.BMP", made(folder), "repack work out.CMP", 2,
       "CM010002.BMP: is a folder, not a regular file"},
      {"a picture file larger than any picture needs", "work/CM010002.BMP", made(sparse(5 << 20)),
       "repack work out.CMP", 2,
       "CM010002.BMP: is 5242880 bytes; a picture file is at most 4194304 bytes"},
      {"original.CMP a link to a device", "work/original.CMP", made(link_to_zero),
       "repack work out.CMP", 2, "work/original.CMP: is a character device, not a regular file",
       true},
      {"original.CMP a FIFO", "work/original.CMP", made(fifo), "verify work CM01.CMP", 2,
       "work/original.CMP: is a FIFO, not a regular file"},
      {"original.CMP cut short", "work/original.CMP", bytes([](const WorkFolder& w) {
         return Bytes(w.archive.begin(), w.archive.begin() + 20000);
       }),
       "repack work out.CMP", 2,
       "work/original.CMP: is 20000 bytes; manifest.json says the archive unpacked was "},
      {"original.CMP of another byte", "work/original.CMP", bytes([](const WorkFolder& w) {
         Bytes changed = w.archive;
         changed[HeaderBytes + 100] ^= 1;
         return changed;
       }),
       "verify work CM01.CMP", 2,
       "work/original.CMP: is not the archive unpacked: its SHA-256 differs from the one "
       "manifest.json gives"},
      {"manifest.json a link to a device", "work/manifest.json", made(link_to_zero),
       "repack work out.CMP", 2, "work/manifest.json: is a character device, not a regular file",
       true},
      {"manifest.json a FIFO", "work/manifest.json", made(fifo), "verify work CM01.CMP", 2,
       "work/manifest.json: is a FIFO, not a regular file"},
      {"manifest.json larger than any manifest", "work/manifest.json", made(sparse(40 << 20)),
       "repack work out.CMP", 2, "work/manifest.json: is 41943040 bytes; a manifest is at most "},
      {"manifest.json naming a picture the original does not yield", "work/manifest.json",
       bytes(manifest_with("CM010002.BMP", "CM01XXXX.BMP")),
       "repack work out.CMP", 2,
       "work/manifest.json: does not name CM010002.BMP, which original.CMP yields"},
      {"manifest.json naming its archive with a NUL", "work/manifest.json",
       bytes(manifest_with("\"CM01.CMP\"", "\"CM\\u0000/../x.CMP\"")),
       "verify work CM01.CMP", 2, "work/manifest.json: gives an archive name holding a NUL byte"},
      // Names that would steer the terminal they are printed on.
      {"manifest.json naming its archive with terminal controls", "work/manifest.json",
       bytes(manifest_with("\"CM01.CMP\"", "\"CM\\u001b]0;x\\u0007.CMP\"")),
       "status work", 2, "work/manifest.json: gives an archive name holding a control character"},
      {"manifest.json naming a picture with terminal controls", "work/manifest.json",
       bytes(manifest_with("CM010002.BMP", "CM01\\u001b[2J.BMP")),
       "repack work out.CMP", 2,
       "work/manifest.json: gives a picture file name holding a control character"},
      {"a file in the work folder named with terminal controls", "work/CM01\x1b[2J.BMP",
       bytes([small_bmp](const WorkFolder&) { return small_bmp; }), "status work", 0,
       "CM01\\x1b[2J.BMP: matches no picture of the archive"},
      {"unpack of an archive named with terminal controls", "CM\x1b]0;x\a01.CMP",
       bytes([](const WorkFolder& w) { return read_file(w / "CM01.CMP"); }),
       "unpack 'CM\x1b]0;x\a01.CMP' new", 2,
       "CM\\x1b]0;x\\x0701.CMP: its name holds a control character"},
      {"unpack of a device", "zero.CMP", made(zero), "unpack zero.CMP new", 2,
       "zero.CMP: is a character device, not a regular file", true},
      {"unpack of a FIFO", "fifo.CMP", made(fifo), "unpack fifo.CMP new", 2,
       "fifo.CMP: is a FIFO, not a regular file"},
      {"unpack of an archive past 65535 sectors", "big.CMP", made(sparse(MaxArchiveBytes + 1)),
       "unpack big.CMP new", 2,
       "big.CMP: is 134215681 bytes; an archive is at most 134215680 bytes"},
      {"list of a device", "zero.CMP", made(zero), "list zero.CMP", 2,
       "zero.CMP: is a character device", true},
      {"list --json of a FIFO", "fifo.CMP", made(fifo), "list --json fifo.CMP", 2,
       "fifo.CMP: is a FIFO"},
      {"verify of a device", "zero.CMP", made(link_to_zero), "verify work zero.CMP", 2,
       "zero.CMP: is a character device", true},
      {"build from a raw FIFO", "fifo.bin", made(fifo), "build out.CMP raw:fifo.bin", 2,
       "fifo.bin: is a FIFO"},
      {"build from a raw device", "zero.bin", made(zero), "build out.CMP raw:zero.bin", 2,
       "zero.bin: is a character device", true},
      {"build from a raw file past what an entry loads", "big.bin",
       made(sparse(MaxRawEntryBytes + 1)), "build out.CMP raw:big.bin", 2,
       "big.bin: is 546817 bytes; a raw entry is at most 546816 bytes"},
      {"build from a picture that is a link to a device", "zero.bmp", made(link_to_zero),
       "build out.CMP ss:zero.bmp", 2, "zero.bmp: is a character device", true},
      {"extract of a FIFO named as it is", "fifo.CMP", made(fifo), "extract -q -o new fifo.CMP", 1,
       "fifo.CMP: is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.device && !devices) {
      std::printf("not run without the right to make a device: %s\n", c.what);
      continue;
    }
    WorkFolder work;
    c.plant(work, work / c.file);
    CommandRun run = work.cmp_pack(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;  // 124: timed out; 134: out of memory
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "a terminal control printed";
    EXPECT_FALSE(file_exists(work / "out.CMP"));
    EXPECT_FALSE(file_exists(work / "new") && !list_folder(work / "new").empty());
  }
}

// Device nodes and FIFOs made here stand where an output goes: each command
// refuses and leaves them as they were.
TEST(HostileFiles, OutputsThatAreNoRegularFileAreLeftAlone) {
  SKIP_IN_THE_WINDOWS_RUN();
  WorkFolder work;
  bool devices = make_zero_device(work / "device");
  ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", (work / "link").c_str()), 0);
  write_file(work / "ok.bmp", bmp_of(make_picture(8, 8, 256)));
  std::filesystem::create_directories(work / "out");
  ASSERT_EQ(mkfifo((work / "out/CM010001.BMP").c_str(), 0600), 0);
  struct Case {
    std::string arguments, node, said;
    int status;
  } cases[] = {
      {"repack work device", "device", "device: exists and is a character device", 2},
      {"repack work link", "fifo",
       "link: exists and is a FIFO, not a regular file; it is left alone", 2},
      {"build fifo ss:ok.bmp", "fifo", "fifo: exists and is a FIFO", 2},
      {"sample link", "fifo", "link: exists and is a FIFO", 2},
      {"unpack CM01.CMP fifo", "fifo", "fifo: is not a folder; unpack fills an empty folder", 2},
      {"extract -q -o out CM01.CMP", "out/CM010001.BMP",
       "out/CM010001.BMP: exists and is a FIFO, not a regular file", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.node == "device" && !devices) continue;
    CommandRun run = work.cmp_pack(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    struct stat status;
    ASSERT_EQ(lstat((work / c.node).c_str(), &status), 0);
    EXPECT_TRUE(c.node == "device" ? S_ISCHR(status.st_mode) : S_ISFIFO(status.st_mode));
  }
}

TEST(HostileFiles, RepackWritesNothingOverItsOwnFolder) {
  SKIP_IN_THE_WINDOWS_RUN();
  WorkFolder work;
  ASSERT_EQ(symlink("work/original.CMP", (work / "link.CMP").c_str()), 0);
  ASSERT_EQ(symlink("work", (work / "alias").c_str()), 0);
  Bytes manifest = read_file(work / "work/manifest.json");
  for (const char* out : {"work/original.CMP", "work/manifest.json", "work/CM010000.BMP",
                          "link.CMP", "alias/original.CMP", "./work/../work/manifest.json"}) {
    SCOPED_TRACE(out);
    CommandRun run = work.cmp_pack(std::string("repack work ") + out);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(std::string(out) + ": is "), std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find(
            "of the folder work, which repack reads; the new archive takes a name of its own"),
        std::string::npos)
        << run.output;
  }
  EXPECT_TRUE(read_file(work / "work/original.CMP") == work.archive);
  EXPECT_TRUE(read_file(work / "work/manifest.json") == manifest);
  EXPECT_EQ(work.cmp_pack("repack work work/new.CMP").status, 0) << "a new file of the folder";
}

// Each command that writes is stopped by SIGTERM while a temporary file of it
// exists. strace holds its first rename back, then fails it: the signal, sent
// to the process (the pid the temporary file's name gives) meanwhile, ends it
// before it could remove the file itself, so only the cleanup on the signal
// removes it. (strace's own signal= injection sends the signal to the thread
// in the call, which holds these signals back for the thread that takes them.)
TEST(HostileFiles, ASignalDuringAnyWriteLeavesNoTemporaryFile) {
  SKIP_IN_THE_WINDOWS_RUN();
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  struct Case {
    std::string arguments, folder;  // where its temporary files go
  } cases[] = {
      {"unpack CM01.CMP new", "new"},          {"repack work out/new.CMP", "out"},
      {"build out/b.CMP raw:CM01.CMP", "out"}, {"sample out/s.CMP", "out"},
      {"extract -q -o out CM01.CMP", "out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    WorkFolder work;
    std::filesystem::create_directories(work / "out");
    std::string script =
        "cd '" + work.dir.path +
        "' && { strace -f -o /dev/null -e trace=rename "
        "-e inject=rename:error=EIO:delay_enter=1500000:when=1 '" CMP_PACK_EDIT_EXE "' " +
        c.arguments + " & } && for i in $(seq 200); do t=$(ls -a " + c.folder +
        " 2>/dev/null | grep '^\\.cmp-pack-.*\\.tmp$' | head -1); [ -n \"$t\" ] && break; "
        "sleep 0.05; done; p=${t#.cmp-pack-}; kill -TERM \"${p%%-*}\"; wait $!; echo \"ended $?\"";
    CommandRun run = run_shell("bash -c \"$(cat <<'END'\n" + script + "\nEND\n)\"");
    EXPECT_NE(run.output.find("ended 143"), std::string::npos)
        << "ended by SIGTERM: " << run.output;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.dir.path)) {
      std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) << name;
    }
  }
}

TEST(HostileFiles, ANameThatIsNoUtf8GoesThereAndBack) {
  // The folder is unpacked here, natively, with the name's raw bytes; Wine
  // shows a Windows program another name for bytes that are no UTF-8.
  SKIP_IN_THE_WINDOWS_RUN();
  ScratchDir dir;
  Bytes archive = sample_archive();
  std::string name =
      "\xff\xfe"
      "AB.CMP";
  write_file(dir / name, archive);
  ASSERT_EQ(unpack_to_folder(dir / name, dir / "work").why(), "");
  Bytes text = read_file(dir / "work/manifest.json");
  nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end());
  EXPECT_EQ(manifest["archive"]["name_hex"], "fffe41422e434d50");
  EXPECT_EQ(manifest["entries"][0]["pictures"][0]["file_hex"],
            "fffe414230303030"
            "2e424d50");
  EXPECT_TRUE(file_exists(dir / "work/\xff\xfe"
                                "AB0000.BMP"));
  IndexedPicture picture;
  ASSERT_EQ(read_bmp(view_of(read_file(dir / "work/\xff\xfe"
                                             "AB0000.BMP")),
                     picture)
                .why(),
            "");
  write_file(dir /
                 "work/\xff\xfe"
                 "AB0000.BMP",
             bmp_of(changed_pixel(picture, 7)));
  CommandRun repacked = run_edit("repack '" + dir.path + "/work' '" + dir.path + "/new.CMP'");
  EXPECT_EQ(repacked.status, 0) << repacked.output;
  CommandRun verified = run_edit("verify '" + dir.path + "/work' '" + dir.path + "/new.CMP'");
  EXPECT_EQ(verified.status, 0) << verified.output;
}

// verify takes repack's palette flags: what repack accepted with one, verify
// with the same agrees with; without it, the edit stands out.
TEST(HostileFiles, VerifyWithRepacksFlagAgreesWithRepack) {
  struct Case {
    const char* flag;
    std::function<Bytes(const IndexedPicture&)> edit;
  } cases[] = {
      {"--new-palette",
       [](IndexedPicture p) {
         p.palette[7] = 0x1234;
         return bmp_of(p);
       }},
      {"--remap",
       [](const IndexedPicture& p) { return direct_bmp_of(changed_pixel(p, 1, 128), 24); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    WorkFolder work;
    write_file(work / "work/CM010000.BMP", c.edit(work.picture("CM010000.BMP")));
    CommandRun repacked = work.cmp_pack(std::string("repack ") + c.flag + " work new.CMP");
    ASSERT_EQ(repacked.status, 0) << repacked.output;
    CommandRun same = work.cmp_pack(std::string("verify ") + c.flag + " work new.CMP");
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_NE(same.output.find("verify: all agree"), std::string::npos) << same.output;
    EXPECT_EQ(work.cmp_pack("verify work new.CMP").status, 1);
  }
}

}  // namespace

namespace {

// What a day's work produces reaches the disk around its rename: the new
// archive is flushed before it is renamed, and its folder after.
TEST(HostileFiles, RepackAndBuildFlushTheArchiveThenItsFolder) {
  SKIP_IN_THE_WINDOWS_RUN();
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  for (const char* arguments : {"repack work new.CMP", "build new.CMP raw:CM01.CMP"}) {
    SCOPED_TRACE(arguments);
    WorkFolder work;
    CommandRun run =
        run_shell("cd '" + work.dir.path +
                  "' && strace -f -o trace -e trace=fsync,rename '" CMP_PACK_EDIT_EXE "' " +
                  arguments + " >/dev/null 2>&1; grep -v '^+++' trace");
    std::vector<std::string> calls;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      for (const char* call : {"fsync(", "rename("}) {
        if (line.find(call) != std::string::npos && line.find("= 0") != std::string::npos)
          calls.push_back(call);
      }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync(", "rename(", "fsync("})) << run.output;
  }
}

TEST(Sha256, GivesTheStandardDigests) {
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // The last length whose tail takes one block, the first whose tail takes
      // two, and a whole block.
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    Bytes bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(sha256_hex(view_of(bytes)), c.digest);
  }
}

}  // namespace

namespace {

// A full disk, as strace makes the first write fail: the line names the file
// and gives the system's reason.
TEST(HostileFiles, AFailedWriteGivesTheFileAndTheSystemsReason) {
  SKIP_IN_THE_WINDOWS_RUN();
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  // Its first write is AddressSanitizer's own probe of memory, which must not fail.
  if (UnderAddressSanitizer) GTEST_SKIP() << "the first write is not cmp-pack's";
  struct Case {
    std::string arguments, said;
  } cases[] = {
      {"build out.CMP raw:CM01.CMP", "out.CMP: cannot be written: No space left on device"},
      {"sample out.CMP", "out.CMP: cannot be written: No space left on device"},
      {"unpack CM01.CMP new", "new/CM010000.BMP: No space left on device"},
      {"repack work out.CMP", "out.CMP: cannot be written: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    WorkFolder work;
    CommandRun run = run_shell("cd '" + work.dir.path +
                               "' && strace -f -o /dev/null -e trace=write "
                               "-e inject=write:error=ENOSPC:when=1 '" CMP_PACK_EDIT_EXE "' " +
                               c.arguments + " 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_FALSE(file_exists(work / "out.CMP"));
  }
}

}  // namespace

// --- Pictures as real editors save them -------------------------------------

// The writers of ImageMagick and Pillow, where this machine has them:
// scripts/test installs both, and CI must have them.
bool have_writer(const std::string& probe, const char* name) {
  if (run_shell(probe + " >/dev/null 2>&1").status == 0) return true;
  if (std::getenv("CI") != nullptr) ADD_FAILURE() << name << " is missing";
  return false;
}
const char Convert[] = "/usr/bin/convert";

std::string shell_word(const std::string& text) {
  return "'" + text + "'";
}

// What the user paints: for each pixel an index of the picture's own palette.
using Painting = std::function<std::uint8_t(const IndexedPicture&, std::int32_t x, std::int32_t y)>;

// A rectangle of one index over the picture.
Painting rectangle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                   std::uint8_t index) {
  return [=](const IndexedPicture& p, std::int32_t x, std::int32_t y) {
    bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
    return inside ? index : p.pixels[static_cast<std::size_t>(y * p.width + x)];
  };
}

IndexedPicture painted(const IndexedPicture& picture, const Painting& paint) {
  IndexedPicture out = picture;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x)
      out.pixels[static_cast<std::size_t>(y * picture.width + x)] = paint(picture, x, y);
  }
  return out;
}

// What --remap makes of the painted indexes: the original's index where
// the colour is the same, else the first entry of the colour.
IndexedPicture remapped(const IndexedPicture& original, IndexedPicture picture) {
  auto colour = [&](std::uint8_t index) { return picture.palette[index] & 0x7FFF; };
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    std::uint8_t& index = picture.pixels[i];
    if (colour(original.pixels[i]) == colour(index)) {
      index = original.pixels[i];
      continue;
    }
    std::uint8_t first = 0;
    while (colour(first) != colour(index)) ++first;
    index = first;
  }
  return picture;
}

std::string rgb_text(Colour15 colour) {
  return "rgb(" + std::to_string(component(colour, 0)) + "," + std::to_string(component(colour, 5)) +
         "," + std::to_string(component(colour, 10)) + ")";
}

// RLE4 of the picture (16 colours): runs of two alternating indexes, a
// move right over every three or more pixels of index 0, a move up over a
// row of index 0 alone, an end of row after each row, and the end mark.
Bytes rle4_bmp_of(const IndexedPicture& picture) {
  Bytes file = bmp_of(picture);
  std::size_t offset = le32_at(file, 10);
  file.resize(offset);
  auto at = [&](std::int32_t x, std::int32_t y) {
    return picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
  };
  for (std::int32_t row = 0; row < picture.height; ++row) {
    std::int32_t y = picture.height - 1 - row, x = 0;
    bool blank = true;
    for (std::int32_t i = 0; i < picture.width; ++i) blank = blank && at(i, y) == 0;
    if (blank && row + 1 < picture.height) {
      file.insert(file.end(), {0, 2, 0, 1});
      continue;
    }
    while (x < picture.width) {
      std::int32_t zeros = 0;
      while (x + zeros < picture.width && at(x + zeros, y) == 0 && zeros < 255) ++zeros;
      if (zeros >= 3 && x + zeros < picture.width) {
        file.insert(file.end(), {0, 2, static_cast<std::uint8_t>(zeros), 0});
        x += zeros;
        continue;
      }
      std::int32_t count = std::min(2, picture.width - x);
      std::uint8_t pair = static_cast<std::uint8_t>(at(x, y) << 4 | (count > 1 ? at(x + 1, y) : 0));
      file.insert(file.end(), {static_cast<std::uint8_t>(count), pair});
      x += count;
    }
    file.insert(file.end(), {0, 0});
  }
  file.insert(file.end(), {0, 1});
  put_le32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  put_le32(file.data() + 30, 2);
  put_le32(file.data() + 34, static_cast<std::uint32_t>(file.size() - offset));
  return file;
}

// A 1-bit BMP of a picture of indexes 0 and 1, its palette those two entries.
Bytes one_bit_bmp_of(const IndexedPicture& picture) {
  std::uint32_t stride = static_cast<std::uint32_t>((picture.width + 31) / 32 * 4);
  Bytes file(62 + stride * static_cast<std::uint32_t>(picture.height), 0);
  file[0] = 'B', file[1] = 'M';
  put_le32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  put_le32(file.data() + 10, 62);
  put_le32(file.data() + 14, 40);
  put_le32(file.data() + 18, static_cast<std::uint32_t>(picture.width));
  put_le32(file.data() + 22, static_cast<std::uint32_t>(-picture.height));  // top-down
  put_le16(file.data() + 26, 1);
  put_le16(file.data() + 28, 1);
  put_le32(file.data() + 46, 2);
  for (std::uint32_t i = 0; i < 2; ++i)
    put_le32(file.data() + 54 + 4 * i, bgr0_from_colour15(picture.palette[i]));
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      if (picture.pixels[static_cast<std::size_t>(y * picture.width + x)] != 0)
        file[62 + stride * static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return file;
}

// One edit as the user makes it: a rectangle painted in one palette entry's
// colour, or (pattern) the whole picture redrawn in its first `pattern` entries.
struct Edit {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint8_t index = 0;
  int pattern = 0;
  IndexedPicture painted;  // the original's indexes with the edit
  std::string draw() const {  // ImageMagick's drawing of it
    return "+antialias -fill '" + rgb_text(painted.palette[index]) + "' -draw 'rectangle " +
           std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + "," +
           std::to_string(y1) + "'";
  }
  std::string pillow_paint() const {  // Pillow's, on image `picture` of mode P
    return "pixels = picture.load()\nfor y in range(" + std::to_string(y0) + ", " +
           std::to_string(y1 + 1) + "):\n  for x in range(" + std::to_string(x0) + ", " +
           std::to_string(x1 + 1) + "):\n    pixels[x, y] = " + std::to_string(index) + "\n";
  }
};

// A 16-bit BMP with bit fields: the archive's 5-bit components as they are,
// red in the top bits, a V4 head of 108 bytes holding the masks.
Bytes bit_field_bmp_of(const IndexedPicture& picture) {
  std::uint32_t stride = static_cast<std::uint32_t>((picture.width * 16 + 31) / 32 * 4);
  std::uint32_t offset = 14 + 108;
  Bytes file(offset + stride * static_cast<std::uint32_t>(picture.height), 0);
  file[0] = 'B', file[1] = 'M';
  put_le32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  put_le32(file.data() + 10, offset);
  put_le32(file.data() + 14, 108);
  put_le32(file.data() + 18, static_cast<std::uint32_t>(picture.width));
  put_le32(file.data() + 22, static_cast<std::uint32_t>(picture.height));
  put_le16(file.data() + 26, 1);
  put_le16(file.data() + 28, 16);
  put_le32(file.data() + 30, 3);
  put_le32(file.data() + 54, 0x7C00), put_le32(file.data() + 58, 0x03E0),
      put_le32(file.data() + 62, 0x001F);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      Colour15 c = picture.palette[picture.pixels[static_cast<std::size_t>(y * picture.width + x)]];
      std::uint32_t word = (c & 31) << 10 | (c >> 5 & 31) << 5 | (c >> 10 & 31);
      put_le16(file.data() + offset + stride * static_cast<std::uint32_t>(picture.height - 1 - y) +
                   2 * static_cast<std::uint32_t>(x),
               word);
    }
  }
  return file;
}

struct EditorCase {
  const char* what;
  const char* picture;   // NAME.BMP as unpacked
  const char* saved_as;  // the file the editor saves in the work folder
  bool remap;            // status, repack and verify take --remap
  int pattern;           // 0: a rectangle; else the picture redrawn in this many entries
  // A shell command that makes `out` from `in` with the edit; or empty, with
  // the file made by hand in by_hand.
  std::function<std::string(const Edit&, const std::string& in, const std::string& out,
                            Bytes& by_hand)>
      save;
  const char* writer;  // "convert", "pillow", or "" for files made by hand
};

// An index whose colour no lower entry has: drawn in that colour, remap gives it back.
std::uint8_t unique_index(const IndexedPicture& picture, std::uint8_t from) {
  for (std::uint8_t i = from;; ++i) {
    bool first = true;
    for (std::uint8_t j = 0; j < i; ++j)
      first = first && (picture.palette[j] & 0x7FFF) != (picture.palette[i] & 0x7FFF);
    if (first) return i;
  }
}

std::string pillow(const std::string& body, const std::string& in, const std::string& out) {
  return "/usr/bin/python3 -c " +
         shell_word("import sys\nfrom PIL import Image\npicture = Image.open(sys.argv[1]).copy()\n" + body) +
         " " + shell_word(in) + " " + shell_word(out);
}

std::string magick(const Edit& edit, const std::string& in, const std::string& options,
                   const std::string& out) {
  return std::string(Convert) + " " + shell_word(in) + " " + edit.draw() + " " + options + " " +
         shell_word(out);
}

// Each writer saves an edit; status tells it, repack takes it, verify agrees,
// and cmp2bmp extracts the painted pixels exactly from the new archive.
TEST(Editors, WhatEachWriterSavesGoesBackExactly) {
  bool imagemagick = have_writer(std::string(Convert) + " -version", "ImageMagick");
  bool pillow_there = have_writer("/usr/bin/python3 -c 'import PIL'", "Pillow");
  auto im = [](const char* options, const char* prefix) {
    return [options, prefix](const Edit& e, const std::string& in, const std::string& out,
                             Bytes&) { return magick(e, in, options, prefix + out); };
  };
  auto pil = [](const char* save) {
    return [save](const Edit& e, const std::string& in, const std::string& out, Bytes&) {
      return pillow(e.pillow_paint() + save, in, out);
    };
  };
  auto by_hand = [](Bytes (*make)(const IndexedPicture&)) {
    return [make](const Edit& e, const std::string&, const std::string&, Bytes& file) {
      file = make(e.painted);
      return std::string();
    };
  };
  EditorCase cases[] = {
      {"ImageMagick's BMP (V5 head)", "CM010000", "CM010000.BMP", true, 0,
       im("-type Palette", "BMP:"), "convert"},
      {"ImageMagick's BMP3 (RLE8)", "CM010000", "CM010000.BMP", true, 0,
       im("-type Palette", "BMP3:"), "convert"},
      {"ImageMagick's BMP3 uncompressed", "CM010001", "CM010001.BMP", true, 0,
       im("-type Palette -compress None", "BMP3:"), "convert"},
      {"ImageMagick's BMP2 (the OS/2 head)", "CM010000", "CM010000.BMP", true, 0,
       im("-type Palette", "BMP2:"), "convert"},
      {"ImageMagick's 4-bit BMP of a set picture", "CM010301", "CM010301.BMP", true, 0,
       im("-type Palette", "BMP:"), "convert"},
      {"ImageMagick's 24-bit BMP", "CM010002", "CM010002.BMP", true, 0,
       im("-type TrueColor", "BMP3:"), "convert"},
      {"ImageMagick's PNG beside the BMP, in lower case", "CM010000", "cm010000.png", true, 0,
       im("-type Palette", "PNG:"), "convert"},
      {"ImageMagick's interlaced PNG", "CM010004", "CM010004.png", true, 0,
       im("-type Palette -interlace PNG", "PNG:"), "convert"},
      {"ImageMagick's 16-bit RGB PNG", "CM010000", "CM010000.PNG", true, 0, im("", "PNG48:"),
       "convert"},
      {"ImageMagick's 16-bit RGBA PNG, interlaced", "CM010302", "CM010302.PNG", true, 0,
       im("-interlace PNG", "PNG64:"), "convert"},
      {"Pillow's BMP, the indexes kept", "CM010000", "cm010000.bmp", false, 0,
       pil("picture.save(sys.argv[2], \"BMP\")"), "pillow"},
      {"Pillow's PNG, the indexes kept", "CM010001", "CM010001.PNG", false, 0,
       pil("picture.save(sys.argv[2], \"PNG\")"), "pillow"},
      {"Pillow's PNG with tRNS", "CM010004", "CM010004.png", false, 0,
       pil("picture.save(sys.argv[2], \"PNG\", transparency=0)"), "pillow"},
      {"Pillow's RGBA PNG", "CM010002", "CM010002.PNG", true, 0,
       pil("picture.convert(\"RGBA\").save(sys.argv[2], \"PNG\")"), "pillow"},
      {"Pillow's 4-bit PNG of a set picture", "CM010300", "CM010300.png", false, 0,
       pil("picture.save(sys.argv[2], \"PNG\", bits=4)"), "pillow"},
      {"Pillow's 2-bit PNG", "CM010301", "CM010301.PNG", true, 4,
       pil("picture.putdata([((x // 7 + y // 5) % 4) for y in range(208) for x in range(288)])\n"
           "picture.save(sys.argv[2], \"PNG\", bits=2)"),
       "pillow"},
      {"RLE4 with moves right and up", "CM010300", "CM010300.BMP", false, 0, by_hand(rle4_bmp_of),
       ""},
      {"a 1-bit top-down BMP", "CM010302", "CM010302.BMP", true, 2, by_hand(one_bit_bmp_of), ""},
      {"a 16-bit bit-field BMP, 5 bits a component", "CM010001", "CM010001.BMP", true, 0,
       by_hand(bit_field_bmp_of), ""},
      {"a 1-bit PNG", "CM010301", "CM010301.PNG", true, 2,
       by_hand([](const IndexedPicture& p) { return png_of(p, 3, 1); }), ""},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.what);
    if ((std::string(c.writer) == "convert" && !imagemagick) ||
        (std::string(c.writer) == "pillow" && !pillow_there))
      continue;
    ScratchDir dir;
    write_file(dir / "CM01.CMP", sample_archive());
    std::string work = dir / "work";
    ASSERT_EQ(run_edit("unpack " + shell_word(dir / "CM01.CMP") + " " + shell_word(work)).status, 0);
    std::string in = work + "/" + c.picture + ".BMP";
    IndexedPicture original;
    ASSERT_EQ(read_bmp(view_of(read_file(in)), original).why(), "");
    Edit edit;
    edit.index = unique_index(original, original.palette.size() > 16 ? 40 : 5);
    edit.x0 = 3, edit.y0 = 2, edit.x1 = 40, edit.y1 = 5;
    edit.pattern = c.pattern;
    edit.painted = c.pattern > 0
                       ? painted(original,
                                 [&](const IndexedPicture&, std::int32_t x, std::int32_t y) {
                                   return static_cast<std::uint8_t>(
                                       (c.pattern == 4 ? x / 7 + y / 5 : x / 3 + y) % c.pattern);
                                 })
                       : painted(original, rectangle(3, 2, 40, 5, edit.index));
    if (std::string(c.saved_as) == "CM010300.BMP")  // the RLE4 case: blank rows and runs
      edit.painted = painted(edit.painted, [](const IndexedPicture& p, std::int32_t x,
                                              std::int32_t y) {
        return y % 9 == 0 || (x > 10 && x < 60) ? std::uint8_t{0}
                                               : p.pixels[static_cast<std::size_t>(y * p.width + x)];
      });
    Bytes made;
    std::string out = work + "/" + c.saved_as;
    std::string command = c.save(edit, in, out, made);
    if (command.empty()) {
      write_file(out, made);
    } else {
      CommandRun saved = run_shell(command + " 2>&1");
      ASSERT_EQ(saved.status, 0) << command << "\n" << saved.output;
    }
    std::string flags = c.remap ? "--remap " : "";
    CommandRun status = run_edit("status " + flags + shell_word(work));
    EXPECT_EQ(status.status, 1) << status.output;
    EXPECT_NE(status.output.find(std::string(c.saved_as) + ": entry "), std::string::npos)
        << status.output;
    std::string archive = dir / "NEW.CMP";
    CommandRun repacked = run_edit("repack " + flags + shell_word(work) + " " + shell_word(archive));
    ASSERT_EQ(repacked.status, 0) << repacked.output;
    EXPECT_NE(repacked.output.find("1 entry rebuilt"), std::string::npos) << repacked.output;
    CommandRun verified = run_edit("verify " + flags + shell_word(work) + " " + shell_word(archive));
    EXPECT_EQ(verified.status, 0) << verified.output;
    Folder pictures = cmp2bmp_pictures(read_file(archive));
    IndexedPicture extracted = picture_in(pictures, std::string(c.picture) + ".BMP");
    IndexedPicture expected = c.remap ? remapped(original, edit.painted) : edit.painted;
    EXPECT_TRUE(extracted.pixels == expected.pixels) << "the pixels cmp2bmp extracts";
  }
}

// --- Where repack finds an edit, and what it says of it ----------------------

TEST(Repack, FindsTheEditByAnyCaseAndEitherKindOfFile) {
  Folder base = unpack_in_memory(sample_archive());
  IndexedPicture original = picture_in(base, "CM010000.BMP");
  IndexedPicture one = changed_pixel(original, 5), other = changed_pixel(original, 9);
  struct Case {
    const char* what;
    std::function<void(Folder&)> edit;
    std::size_t rebuilt;
    const char* problem;  // or empty
    const char* warning;  // or empty
    const IndexedPicture* pixels;  // what cmp2bmp extracts of CM010000 then
  } cases[] = {
      {"a PNG beside the BMP", [&](Folder& f) { f["CM010000.PNG"] = png_of(one, 3, 8); }, 1, "",
       "", &one},
      {"the BMP in lower case alone",
       [&](Folder& f) {
         f.erase("CM010000.BMP");
         f["cm010000.bmp"] = bmp_of(one);
       },
       1, "", "", &one},
      {"an untouched PNG alone",
       [&](Folder& f) {
         f.erase("CM010000.BMP");
         f["Cm010000.png"] = png_of(original, 3, 8);
       },
       0, "", "", &original},
      {"two files edited alike",
       [&](Folder& f) {
         f["CM010000.BMP"] = bmp_of(one);
         f["cm010000.PNG"] = png_of(one, 3, 8);
       },
       1, "", "", &one},
      {"two files edited differently",
       [&](Folder& f) {
         f["CM010000.BMP"] = bmp_of(one);
         f["cm010000.png"] = png_of(other, 3, 8);
       },
       0,
       "CM010000.BMP and cm010000.png: both differ from the archive's picture and from each "
       "other; keep the one that goes back",
       "", nullptr},
      {"a name that matches no picture",
       [&](Folder& f) { f["CM01000O.BMP"] = bmp_of(one); }, 0, "",
       "CM01000O.BMP: matches no picture of the archive; repack leaves it aside", &original},
      {"neither file", [&](Folder& f) { f.erase("CM010000.BMP"); }, 0,
       "CM010000.BMP: is missing from the folder", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder = base;
    c.edit(folder);
    RepackResult result = repack(folder);
    std::string problems = joined(result.problems), warnings = joined(result.findings.warnings);
    if (*c.problem == '\0') {
      EXPECT_EQ(problems, "");
    } else {
      EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    }
    if (*c.warning == '\0') {
      EXPECT_EQ(warnings, "");
    } else {
      EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    }
    if (c.pixels == nullptr) continue;
    EXPECT_EQ(result.rebuilt.size(), c.rebuilt);
    EXPECT_TRUE(picture_in(cmp2bmp_pictures(result.archive), "CM010000.BMP").pixels ==
                c.pixels->pixels);
    FileNames names = names_of(folder);
    VerifyReport report = verify_archive(view_of(result.archive), view_of(folder.at(OriginalName)),
                                         "CM01", source_of(folder), PaletteMode::Keep, &names);
    EXPECT_EQ(joined(report.differences), "");
  }
}

// An SCB8 entry owns 16 palette entries; painting with 200 and 201 borrows
// what an earlier picture left there.
TEST(Repack, PaletteEntriesBorrowedFromEarlierPicturesAreNamed) {
  Folder folder = unpack_in_memory(odd_archive());
  IndexedPicture picture = picture_in(folder, "CM010007.BMP");
  ASSERT_LT(*std::max_element(picture.pixels.begin(), picture.pixels.end()), 16);
  picture.pixels[0] = picture.pixels[1] = picture.pixels[2] = 200;
  picture.pixels[7] = 201;
  picture.pixels[8] = 15;  // its own: no word
  folder["CM010007.BMP"] = bmp_of(picture);
  RepackResult result = repack(folder);
  EXPECT_EQ(joined(result.problems), "");
  EXPECT_EQ(joined(result.findings.warnings),
            "CM010007.BMP: uses palette entries 200 (3 pixels), 201 (1 pixel), outside the "
            "entry's own 0 to 15; the game shows there whatever an earlier picture left\n");
  EXPECT_EQ(result.rebuilt.size(), 1u);
  EXPECT_TRUE(picture_in(cmp2bmp_pictures(result.archive), "CM010007.BMP").pixels ==
              picture.pixels);

  // Where the original painted with a borrowed entry already, that entry is not named.
  Folder again = unpack_in_memory(result.archive);
  IndexedPicture more = picture_in(again, "CM010007.BMP");
  more.pixels[3] = 200;
  again["CM010007.BMP"] = bmp_of(more);
  EXPECT_EQ(joined(repack(again).findings.warnings), "");
}

// Records 0 and 3 of the odd archive name one entry: an edit of either
// picture file, the other untouched, goes into both.
TEST(Repack, ARecordNamingAnEditedEntrysSectorsFollowsTheEdit) {
  for (const char* edited : {"CM010000.BMP", "CM010003.BMP"}) {
    SCOPED_TRACE(edited);
    Folder folder = unpack_in_memory(odd_archive());
    IndexedPicture picture = changed_pixel(picture_in(folder, edited), 4);
    folder[edited] = bmp_of(picture);
    RepackResult result = repack(folder);
    ASSERT_EQ(joined(result.problems), "");
    EXPECT_EQ(result.rebuilt.size(), 2u) << "both records, one entry";
    Folder pictures = cmp2bmp_pictures(result.archive);
    EXPECT_TRUE(picture_in(pictures, "CM010000.BMP").pixels == picture.pixels);
    EXPECT_TRUE(picture_in(pictures, "CM010003.BMP").pixels == picture.pixels);
    std::vector<IndexRecord> records;
    read_index(view_of(result.archive), records);
    EXPECT_TRUE(records[0].same_sectors(records[3]));
    FileNames names = names_of(folder);
    EXPECT_EQ(joined(verify_archive(view_of(result.archive), view_of(folder.at(OriginalName)),
                                    "CM01", source_of(folder), PaletteMode::Keep, &names)
                         .differences),
              "");
  }
}

TEST(EditCommands, StatusTellsWhatRepackWouldDoAndExitsByIt) {
  ScratchDir dir;
  write_file(dir / "CM01.CMP", sample_archive());
  std::string work = shell_word(dir / "work");
  ASSERT_EQ(run_edit("unpack " + shell_word(dir / "CM01") + " " + work).status, 0)
      << ".CMP supplied";
  CommandRun clean = run_edit("status " + work);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.output,
            as_written("status: nothing edited; repack would write original.CMP again\n"));

  Folder folder;
  for (const std::string& name : list_folder(dir / "work")) folder[name] = read_file(dir / ("work/" + name));
  IndexedPicture one = changed_pixel(picture_in(folder, "CM010000.BMP"), 5);
  write_file(dir / "work/CM010000.BMP", bmp_of(one));
  write_file(dir / "work/CM01000O.BMP", bmp_of(one));
  CommandRun edited = run_edit("status " + work);
  EXPECT_EQ(edited.status, 1) << edited.output;
  EXPECT_NE(edited.output.find(as_written(
                "CM010000.BMP: entry 0 (a plain picture): pixels changed; in place, 32 sectors "
                "from sector 6\n")),
            std::string::npos)
      << edited.output;
  EXPECT_NE(edited.output.find("cmp-pack: warning: CM01000O.BMP: matches no picture"),
            std::string::npos);
  EXPECT_NE(edited.output.find("status: 1 picture edited; repack would rebuild 1 entry and "
                               "write the archive; verify: all agree (7 pictures and 6 unedited "
                               "entries compared)"),
            std::string::npos)
      << edited.output;
  CommandRun json = run_edit("status --json " + work + " 2>/dev/null");
  EXPECT_EQ(json.status, 1);
  nlohmann::json parsed = nlohmann::json::parse(json.output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.output;
  EXPECT_EQ(parsed["status"], 1);
  EXPECT_EQ(parsed["edited"][0]["file"], "CM010000.BMP");
  EXPECT_EQ(parsed["edited"][0]["changed"], "pixels");
  EXPECT_EQ(parsed["edited"][0]["placed"]["where"], "in place");
  EXPECT_EQ(parsed["warnings"].size(), 1u);

  // A palette the entry does not have: status gives repack's refusal, word for word.
  write_file(dir / "work/CM010000.BMP", bmp_of(swapped(one, 3, 5)));
  CommandRun refused = run_edit("status " + work);
  EXPECT_EQ(refused.status, 2);
  CommandRun repacked = run_edit("repack " + work + " " + shell_word(dir / "NEW.CMP"));
  EXPECT_EQ(repacked.status, 2);
  std::string refusal = repacked.output.substr(0, repacked.output.find("cmp-pack: " + dir.path));
  EXPECT_NE(refusal.find("CM010000.BMP: palette entry 3 is"), std::string::npos) << refusal;
  EXPECT_NE(refused.output.find(refusal), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("status: repack would refuse this folder"), std::string::npos);
  EXPECT_FALSE(file_exists(dir / "NEW.CMP"));
  EXPECT_EQ(run_edit("status --remap " + work).status, 1) << "the colours are there, swapped";
}

TEST(EditCommands, UnpackWritesPngFilesThatRepackTakesBack) {
  ScratchDir dir;
  Bytes archive = sample_archive();
  write_file(dir / "CM01.CMP", archive);
  std::string work = shell_word(dir / "work");
  ASSERT_EQ(run_edit("unpack --png " + shell_word(dir / "CM01.CMP") + " " + work).status, 0);
  EXPECT_TRUE(file_exists(dir / "work/CM010000.PNG"));
  EXPECT_FALSE(file_exists(dir / "work/CM010000.BMP"));
  Bytes manifest_bytes = read_file(dir / "work/manifest.json");
  std::string manifest(manifest_bytes.begin(), manifest_bytes.end());
  EXPECT_NE(manifest.find("\"file\": \"CM010302.PNG\""), std::string::npos);
  EXPECT_EQ(run_edit("status " + work).status, 0);
  // The same pixels deflated otherwise, as an earlier unpack or an editor
  // saving without a change writes them, are no edit.
  write_file(dir / "work/CM010302.PNG",
             png_of(picture_in(unpack_in_memory(archive), "CM010302.BMP"), 3, 4));
  CommandRun same = run_edit("status " + work);
  EXPECT_EQ(same.status, 0) << same.output;
  ASSERT_EQ(run_edit("repack " + work + " " + shell_word(dir / "SAME.CMP")).status, 0);
  EXPECT_TRUE(read_file(dir / "SAME.CMP") == archive);

  IndexedPicture one = changed_pixel(picture_in(unpack_in_memory(archive), "CM010301.BMP"), 17);
  write_file(dir / "work/CM010301.PNG", png_of(one, 3, 4));
  EXPECT_EQ(run_edit("status " + work).status, 1);
  CommandRun repacked = run_edit("repack " + work + " " + shell_word(dir / "NEW.CMP"));
  ASSERT_EQ(repacked.status, 0) << repacked.output;
  EXPECT_EQ(run_edit("verify " + work + " " + shell_word(dir / "NEW.CMP")).status, 0);
  EXPECT_TRUE(picture_in(cmp2bmp_pictures(read_file(dir / "NEW.CMP")), "CM010301.BMP").pixels ==
              one.pixels);

  CommandRun missing = run_edit("unpack " + shell_word(dir / "CM02") + " " + shell_word(dir / "two"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("no archive matches"), std::string::npos) << missing.output;
}

TEST(EditCommands, EachCommandsHelpEndsWithItsExample) {
  for (const char* command :
       {"build", "sample", "list", "extract", "unpack", "status", "repack", "verify"}) {
    SCOPED_TRACE(command);
    CommandRun help = run_edit(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0);
    std::string text = help.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::string last = text.substr(text.rfind('\n') + 1);
    EXPECT_EQ(last.rfind("Example: cmp-pack " + std::string(command) + " ", 0), 0u) << last;
  }
}

// An 8-bit (or 4-bit) BMP head of 16 palette entries before the given RLE data.
Bytes rle_bmp(std::int32_t width, std::int32_t height, int bits, const Bytes& data) {
  IndexedPicture blank = make_picture(width, height, 16, 1);
  blank.bits = bits;
  Bytes file = bmp_of(blank);
  std::size_t offset = le32_at(file, 10);
  file.resize(offset);
  file.insert(file.end(), data.begin(), data.end());
  put_le32(file.data() + 30, bits == 8 ? 1 : 2);
  return file;
}

TEST(PictureFile, ReadsRunsExactlyAndRefusesBrokenOnes) {
  // RLE8 of 5 x 3: a run, an end of row, indexes as they are, a move, the end.
  PictureFile read;
  ASSERT_EQ(read_picture_file(view_of(rle_bmp(5, 3, 8, {3, 7, 2, 9, 0, 0, 0, 3, 1, 2, 3,
                                                        0, 0, 0, 0, 2, 2, 0, 1, 4, 0, 1})),
                              read)
                .why(),
            "");
  // Bottom-up: the first row read is the last one.
  std::vector<std::uint8_t> expected = {0, 0, 4, 0, 0, 1, 2, 3, 0, 0, 7, 7, 7, 9, 9};
  EXPECT_TRUE(read.indexed.pixels == expected);
  ASSERT_EQ(
      read_picture_file(view_of(rle_bmp(6, 1, 4, {3, 0x12, 0, 3, 0x45, 0x60, 0, 1})), read).why(),
      "");
  expected = {1, 2, 1, 4, 5, 6};
  EXPECT_TRUE(read.indexed.pixels == expected) << "RLE4: alternating runs, then indexes as they are";

  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"a run past the row", rle_bmp(4, 2, 8, {5, 1, 0, 1}),
       "an RLE run passes the end of row 0 (4 pixels)"},
      {"indexes past the row", rle_bmp(4, 2, 4, {0, 6, 0x11, 0x11, 0x11, 0, 0, 1}),
       "an RLE run passes the end of row 0 (4 pixels)"},
      {"rows past the top", rle_bmp(4, 1, 8, {0, 0, 1, 1, 0, 1}),
       "its RLE pixels run past the picture's last row (1 rows)"},
      {"a move past the edge", rle_bmp(4, 2, 8, {0, 2, 5, 0, 0, 1}),
       "an RLE move goes past the picture's edge"},
      {"no end mark", rle_bmp(4, 2, 8, {2, 1}), "its RLE pixels end before their end-of-picture mark"},
      {"indexes cut short", rle_bmp(4, 2, 8, {0, 4, 1, 2}),
       "its RLE pixels end before their end-of-picture mark"},
      {"a move cut short", rle_bmp(4, 2, 8, {0, 2, 1}),
       "its RLE pixels end before their end-of-picture mark"},
      {"RLE8 of 4 bits", [] {
         Bytes b = rle_bmp(4, 2, 4, {0, 1});
         put_le32(b.data() + 30, 1);
         return b;
       }(), "compression 1 does not go with 4 bits a pixel"},
      {"a JPEG inside", [] {
         Bytes b = rle_bmp(4, 2, 8, {0, 1});
         put_le32(b.data() + 30, 4);
         return b;
       }(), "holds a JPEG picture inside a BMP head (compression 4)"},
      {"2 bits a pixel", [] {
         Bytes b = rle_bmp(4, 2, 8, {0, 1});
         put_le16(b.data() + 28, 2);
         return b;
       }(), "has 2 bits a pixel; a BMP has 1, 4, 8, 16, 24 or 32"},
      {"a head past the end", [] {
         Bytes b = rle_bmp(4, 2, 8, {0, 1});
         b.resize(40);
         return b;
       }(), "its head runs past the end of the file"},
  };
  for (const Case& c : cases) {
    PictureFile picture;
    std::string why = read_picture_file(view_of(c.file), picture).why();
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

// PNG of every colour type and depth a writer may choose, made here by hand:
// grey of 1 to 16 bits, grey and alpha, RGB and RGBA of 16 bits, interlaced.
TEST(PictureFile, ReadsEveryPngColourTypeAndDepth) {
  struct Case {
    int colour_type, depth;
    bool interlaced;
  } cases[] = {{0, 1, false}, {0, 2, true},  {0, 4, false}, {0, 8, true},  {0, 16, false},
               {4, 8, false}, {4, 16, true}, {2, 16, true}, {6, 16, false}, {3, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colour_type) + "/" + std::to_string(c.depth) +
                 (c.interlaced ? " interlaced" : ""));
    const std::int32_t width = 13, height = 11;
    int channels = c.colour_type == 0 || c.colour_type == 3 ? 1
                   : c.colour_type == 4                     ? 2
                   : c.colour_type == 2                     ? 3
                                                            : 4;
    int most = (1 << std::min(c.depth, 8)) - 1;
    // A sample of the pixel: its grey level or index, or a component of it.
    auto sample = [&](std::int32_t x, std::int32_t y, int channel) {
      return (x * 5 + y * 3 + channel * 7) % (most + 1);
    };
    // The rows of one pass: each with filter type 0.
    auto rows = [&](std::int32_t x0, std::int32_t y0, std::int32_t dx, std::int32_t dy, Bytes& raw) {
      for (std::int32_t y = y0; y < height; y += dy) {
        if (x0 >= width) return;
        raw.push_back(0);
        std::vector<int> samples;
        for (std::int32_t x = x0; x < width; x += dx) {
          for (int ch = 0; ch < channels; ++ch) samples.push_back(sample(x, y, ch));
        }
        Bytes row((samples.size() * static_cast<std::size_t>(c.depth) + 7) / 8, 0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
          if (c.depth == 16) {
            row[2 * i] = static_cast<std::uint8_t>(samples[i]);
            row[2 * i + 1] = 0x5A;  // the low byte takes no part
          } else {
            std::size_t bit = i * static_cast<std::size_t>(c.depth);
            row[bit / 8] |= static_cast<std::uint8_t>(samples[i] << (8 - c.depth - bit % 8));
          }
        }
        raw.insert(raw.end(), row.begin(), row.end());
      }
    };
    Bytes raw;
    if (c.interlaced) {
      const int adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
      for (const auto& pass : adam7) rows(pass[0], pass[1], pass[2], pass[3], raw);
    } else {
      rows(0, 0, 1, 1, raw);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, head;
    put_be32(head, width);
    put_be32(head, height);
    head.insert(head.end(), {static_cast<std::uint8_t>(c.depth),
                             static_cast<std::uint8_t>(c.colour_type), 0, 0,
                             static_cast<std::uint8_t>(c.interlaced ? 1 : 0)});
    append_png_chunk(png, "IHDR", head);
    if (c.colour_type == 3) append_png_chunk(png, "PLTE", Bytes(12, 0x80));
    append_png_chunk(png, "tRNS", Bytes(c.colour_type == 3 ? 1 : c.colour_type == 0 ? 2 : 6, 0));
    append_png_chunk(png, "IDAT", packed);
    append_png_chunk(png, "IEND", {});
    PictureFile read;
    ASSERT_EQ(read_picture_file(view_of(png), read).why(), "");
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        std::size_t at = static_cast<std::size_t>(y * width + x);
        if (c.colour_type == 3) {
          ASSERT_EQ(read.indexed.pixels[at], sample(x, y, 0));
          continue;
        }
        auto level = [&](int channel) {
          std::uint32_t v = static_cast<std::uint32_t>(sample(x, y, channel));
          return c.depth >= 8 ? v : v * 255 / static_cast<std::uint32_t>(most);
        };
        Colour15 want = c.colour_type == 2 || c.colour_type == 6
                            ? colour15_from_rgb(level(0), level(1), level(2))
                            : colour15_from_rgb(level(0), level(0), level(0));
        ASSERT_EQ(read.colours[at], want) << x << ", " << y;
      }
    }
  }
}
