#include "workflow/workflow_support.h"

#include <gtest/gtest.h>

#include "encoders/entries.h"
#include "encoders/sample.h"
#include "format/archive_index.h"
#include "format/big_endian.h"
#include "format/layouts.h"
#include "workflow/unpack.h"

Folder unpack_in_memory(const Bytes& archive, const std::string& name) {
  Folder folder;
  EXPECT_EQ(unpack_archive(view_of(archive), name, sink_into(folder)).why(), "");
  auto manifest = folder.find(ManifestName);
  if (manifest != folder.end()) {
    const Bytes& text = manifest->second;
    EXPECT_EQ(schema_faults(std::string(text.begin(), text.end()), "manifest"), "");
  }
  return folder;
}

RepackResult repack(const Folder& folder, PaletteMode mode) {
  FileNames names = names_of(folder);
  return repack_archive(view_of(folder.at(OriginalName)), "CM01", source_of(folder), mode, &names);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

IndexedPicture picture_in(const Folder& folder, const std::string& name) {
  IndexedPicture picture;
  EXPECT_EQ(read_bmp(view_of(folder.at(name)), picture).why(), "") << name;
  return picture;
}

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

HandArchive::HandArchive() : bytes(HeaderBytes, 0) {
  bytes[0] = 'C', bytes[1] = 'M', bytes[2] = 'P';
  for (std::size_t i = 3; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  bytes[12] = 0x5A;               // unused head fields, not zero
  bytes[HeaderBytes - 1] = 0x77;  // past every record
}

void HandArchive::record(std::int32_t start, std::int32_t sectors) {
  put_be16(bytes, static_cast<std::size_t>(16 + 4 * count), static_cast<std::uint32_t>(start));
  put_be16(bytes, static_cast<std::size_t>(18 + 4 * count), static_cast<std::uint32_t>(sectors));
  put_be16(bytes, 8, static_cast<std::uint32_t>(++count));
}

std::int32_t HandArchive::add(const Bytes& entry, std::int32_t gap) {
  bytes.resize((bytes.size() + SectorSize - 1) / SectorSize * SectorSize, 0);
  bytes.resize(bytes.size() + static_cast<std::size_t>(gap) * SectorSize, 0xEE);
  std::int32_t start = static_cast<std::int32_t>(bytes.size() / SectorSize);
  bytes.insert(bytes.end(), entry.begin(), entry.end());
  // The rest of the last sector is not zero either.
  while (bytes.size() % SectorSize != 0) bytes.push_back(0x3C);
  record(start, static_cast<std::int32_t>((entry.size() + SectorSize - 1) / SectorSize));
  return start;
}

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

namespace {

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

}  // namespace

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
IndexedPicture changed_pixel(IndexedPicture picture, std::size_t at, int step) {
  std::uint8_t& pixel = picture.pixels.at(at);
  pixel = static_cast<std::uint8_t>((pixel + step) % (picture.bits == 4 ? 16 : 256));
  return picture;
}

// The picture with palette entries a and b swapped, and its pixels with them:
// it looks the same.
IndexedPicture swapped(IndexedPicture picture, std::uint8_t a, std::uint8_t b) {
  std::swap(picture.palette[a], picture.palette[b]);
  for (std::uint8_t& index : picture.pixels) index = index == a ? b : index == b ? a : index;
  return picture;
}
