// cmp-pack unpack, repack and verify: round trips, edits of every kind,
// palette safety, limits, and the commands themselves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "bmp/write_bmp.h"
#include "cmp-pack/archive_writer.h"
#include "cmp-pack/big_endian.h"
#include "cmp-pack/entries.h"
#include "cmp-pack/repack.h"
#include "cmp-pack/sample.h"
#include "cmp-pack/unpack.h"
#include "cmp-pack/verify.h"
#include "test_support.h"

namespace {

using Folder = std::map<std::string, Bytes>;

// Collects what the unpacker writes in a map from file name to bytes, through a callback that
// reports each write as done. The tests can then edit files in the map and hand it to repack or
// verify through source(). A failed unpack is reported without ending the test, and the map then
// holds whatever was written so far.
Folder unpack_in_memory(const Bytes& archive, const std::string& name = "CM01.CMP") {
  Folder folder;
  EXPECT_EQ(unpack_archive(view_of(archive), name,
                           [&](const std::string& file, const Bytes& bytes) {
                             folder[file] = bytes;
                             return true;
                           }),
            "");
  return folder;
}

// Reads files from the folder by name and returns false for a name it lacks. The lambda keeps a
// reference, so the folder must outlive the returned source, and changes made to the folder later
// are seen.
FileSource source(const Folder& folder) {
  return [&folder](const std::string& name, Bytes& bytes) {
    auto found = folder.find(name);
    if (found == folder.end()) return false;
    bytes = found->second;
    return true;
  };
}

// Takes the original archive from the folder itself, as unpack stored it, so an edited folder is
// all a repack needs. The stem CM01 has to match the picture names that unpack_in_memory produces
// by default.
RepackResult repack(const Folder& folder, PaletteMode mode = PaletteMode::Keep) {
  return repack_archive(view_of(folder.at(OriginalName)), "CM01", source(folder), mode);
}

// An empty list gives "", so comparing with "" both checks for no problems and prints each of them
// on failure.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The BMP file cmp2bmp writes of the picture: 8 bits with 256 palette entries,
// or 4 bits with 16.
Bytes bmp_of(const IndexedPicture& picture) {
  // Fills the extractor's own state and calls its encoder, so an edited picture has the same form
  // as an extracted one and can be compared byte for byte.
  TestState test;
  ExtractState& state = test.state;
  state.width = picture.width;
  state.height = picture.height;
  for (std::size_t i = 0; i < picture.palette.size() && i < 256; ++i)
    state.palette[i] = picture.palette[i];
  bool sixteen = picture.bits == 4;
  // With 4 bits, the even pixel assigns the whole byte and the odd one ORs into the low half, so
  // the order matters and values must be below 16. Pairs run through the whole picture without
  // starting afresh at each row.
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    if (!sixteen) {
      state.pixels[i] = picture.pixels[i];
    } else if (i % 2 == 0) {
      state.pixels[i / 2] = static_cast<std::uint8_t>(picture.pixels[i] << 4);
    } else {
      state.pixels[i / 2] |= picture.pixels[i];
    }
  }
  Bytes file;
  encode_bmp(state, sixteen ? 16 : 256, file);
  return file;
}

IndexedPicture picture_in(const Folder& folder, const std::string& name) {
  IndexedPicture picture;
  EXPECT_EQ(read_bmp(view_of(folder.at(name)), picture), "") << name;
  return picture;
}

// Every picture file cmp2bmp writes of the archive, by name.
Folder cmp2bmp_pictures(const Bytes& archive) {
  // Runs the real extractor into a scratch directory and reads its files back. This is the
  // reference that unpacked folders and repacked archives are measured against.
  ScratchDir dir;
  TestState test(dir.path + "/");
  extract_bytes(test.state, archive, "CM01");
  Folder pictures;
  for (const std::string& name : list_folder(dir.path)) pictures[name] = read_file(dir / name);
  return pictures;
}

// Works on a copy, so the caller's folder keeps its original, manifest and contact sheet. What
// remains is comparable with cmp2bmp_pictures.
Folder pictures_only(Folder folder) {
  folder.erase(OriginalName);
  folder.erase(ManifestName);
  folder.erase(ContactSheetName);
  return folder;
}

Bytes sample_archive() { return make_archive(make_sample_entries()); }

// Archive bytes laid out by hand: entries at chosen sectors, records as given.
struct HandArchive {
  Bytes bytes = Bytes(HeaderBytes, 0);
  std::int32_t count = 0;

  // Bytes 3 to 7 become A3 to A7. A repack that wrote a fresh head instead of keeping the old one
  // would lose these values and fail the byte comparison.
  HandArchive() {
    bytes[0] = 'C', bytes[1] = 'M', bytes[2] = 'P';
    for (std::size_t i = 3; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    bytes[12] = 0x5A;                              // unused head fields, not zero
    bytes[HeaderBytes - 1] = 0x77;                 // past every record
  }
  // Writes the next 4-byte index record and then raises the count in the head, so the head is
  // consistent after each call. It places no data and checks nothing, which lets a test name
  // sectors already in use or past the end.
  void record(std::int32_t start, std::int32_t sectors) {
    put_be16(bytes, static_cast<std::size_t>(16 + 4 * count), static_cast<std::uint32_t>(start));
    put_be16(bytes, static_cast<std::size_t>(18 + 4 * count), static_cast<std::uint32_t>(sectors));
    put_be16(bytes, 8, static_cast<std::uint32_t>(++count));
  }
  // Places the entry after `gap` sectors of filler and records it; returns its start.
  std::int32_t add(const Bytes& entry, std::int32_t gap = 0) {
    // Entries must start on a sector boundary, since a record can express nothing finer.
    bytes.resize((bytes.size() + SectorSize - 1) / SectorSize * SectorSize, 0);
    bytes.resize(bytes.size() + static_cast<std::size_t>(gap) * SectorSize, 0xEE);
    std::int32_t start = static_cast<std::int32_t>(bytes.size() / SectorSize);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    // The rest of the last sector is not zero either.
    while (bytes.size() % SectorSize != 0) bytes.push_back(0x3C);
    // The length is rounded up from the entry itself, for example 3 bytes to 1 sector; the filler
    // before it is not counted.
    record(start, static_cast<std::int32_t>((entry.size() + SectorSize - 1) / SectorSize));
    return start;
  }
};

// Serves the builders that take a single picture. A pac entry is built from a list, hence pac_of
// below.
Bytes entry_of(std::string (*make)(const IndexedPicture&, Bytes&), const IndexedPicture& picture) {
  Bytes entry;
  EXPECT_EQ(make(picture, entry), "");
  return entry;
}

Bytes pac_of(std::vector<IndexedPicture> pictures) {
  Bytes entry;
  EXPECT_EQ(make_pac_entry(pictures, entry), "");
  return entry;
}

// An SCB8 entry of 16 palette words and two records, with bytes the
// extractor never reads set: head bytes 4-27 and the second record.
Bytes odd_scb8() {
  using namespace Scb8Layout;
  Bytes entry = entry_of(make_scb8_entry, make_picture(24, 6, 16, 9));
  for (std::size_t i = 4; i < 28; ++i) entry[i] = static_cast<std::uint8_t>(i);
  // The second record goes behind the palette of 16 two-byte words, the sub-head and the first
  // record: 32 + 32 + 4 + 8 = 76.
  std::size_t sub_head = PaletteAt + 2 * 16, second = sub_head + SubHeadBytes + RecordBytes;
  entry[sub_head + RecordCountAt] = 1;
  // Moves everything behind it by one record, so the count set just above and this insertion
  // belong together.
  entry.insert(entry.begin() + static_cast<long>(second), RecordBytes, 0x99);
  return entry;
}

// Every kind, and the layouts cmp-pack never makes: two records naming one
// entry, gaps, trailing bytes, unused head fields set, empty and skipped
// entries, an entry past the archive's end.
Bytes odd_archive() {
  // The order of these calls fixes the entry numbers 0 to 9 that later tests spell out, such as
  // CM010003.BMP for the second record naming the plain entry, 5 for seg and 7 for SCB8. An entry
  // added in the middle would shift them.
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
  // sizeof counts the closing zero, so 15 bytes are added. They also leave the archive's length
  // off a sector boundary.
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
  // The last case is 18 bytes long: the count says 2, but the data ends after the first record's
  // start sector, 6. Such an archive must still come back unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder = unpack_in_memory(c.archive);
    RepackResult result = repack(folder);
    EXPECT_EQ(joined(result.problems), "");
    // Equal bytes alone could also come from encoding everything again with the same result. The
    // empty list shows that no entry was reported as rebuilt.
    EXPECT_TRUE(result.rebuilt.empty());
    EXPECT_TRUE(result.archive == c.archive);
    VerifyReport report =
        verify_archive(view_of(result.archive), view_of(c.archive), "CM01", source(folder),
                       PaletteMode::Keep);
    EXPECT_EQ(joined(report.differences), "");
  }
}

TEST(Unpack, WritesWhatCmp2bmpWritesAndTheOriginal) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  // Compares two maps, so a missing or extra file fails just as a differing byte does.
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
  // Has to stop the test on failure, because the loop below runs to the manifest's length while
  // indexing a table of ten rows.
  ASSERT_EQ(entries.size(), 10u);
  struct Expected {
    const char* kind;
    int pictures, own;
  } expected[] = {{"ss", 1, 256},  {"empty", 0, 0}, {"lz", 1, 256},  {"ss", 1, 256},
                  {"anp", 0, 0},   {"seg", 1, 256}, {"pac", 2, 16},  {"scb8", 1, 16},
                  {"other", 0, 0}, {"lz", 0, 0}};  // zeros past the end: no picture
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]["index"], i);
    EXPECT_EQ(entries[i]["kind"], expected[i].kind);
    EXPECT_EQ(entries[i]["pictures"].size(), std::size_t(expected[i].pictures));
    // The palette count is compared just for entries that yield pictures, so the 0 in the other
    // rows is a filler and says nothing about the manifest.
    if (expected[i].pictures > 0) {
      EXPECT_EQ(entries[i]["own_palette_entries"]["count"], expected[i].own);
    }
  }
  EXPECT_EQ(entries[9]["start_sector"], 60000);
  // The name is the archive's stem, then the entry, then the picture within it: CM01, 06, 01.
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
  // Entries without a picture must still be shown with number and kind, so that the sheet accounts
  // for skipped and empty records too.
  EXPECT_NE(html.find("entry 4 · anp: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 1 · empty: no picture"), std::string::npos);
  EXPECT_NE(html.find("entry 6 · pac · 2 pictures"), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from the network";
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// New pixels of the same palette: a picture of the given size.
IndexedPicture redrawn(IndexedPicture picture, std::int32_t width, std::int32_t height) {
  std::uint32_t colours = picture.bits == 4 ? 16 : 256;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  // The result is below 16 for a 4-bit picture, as bmp_of needs. The i / 13 term keeps the pattern
  // from repeating every 16 pixels: pixel 16 gives 113 % 16 = 1, where i * 7 alone would give 0
  // again.
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 13) % colours);
  return picture;
}

IndexedPicture with_pixel(IndexedPicture picture, std::size_t at, std::uint8_t value) {
  // at() throws for a position outside the picture. The value must differ from the one already
  // there, or the picture is unedited and the expected rebuild does not happen.
  picture.pixels.at(at) = value;
  return picture;
}

Bytes entry_at(const Bytes& archive, std::int32_t index) {
  std::vector<IndexRecord> records;
  read_index(view_of(archive), records);
  return load_entry(view_of(archive), records.at(static_cast<std::size_t>(index)));
}

TEST(Repack, EachKindTakesAnEditedPictureAndLeavesTheRestAlone) {
  // Whether an entry grows depends on its coded size, not on its dimensions. The seg picture stays
  // 512x240, but the sample holds those 122880 pixels in 3 sectors and the redrawn pattern needs
  // more. The plain picture at 400x300 needs 120000 bytes for pixels alone, more than its 32
  // sectors hold.
  struct Case {
    const char* what;
    bool odd;  // the hand-made archive, else cmp-pack's sample
    std::vector<std::string> files;
    std::function<IndexedPicture(const IndexedPicture&)> edit;
    bool grows;  // appended, not in its old sectors
  } cases[] = {
      {"ss pixels", false, {"CM010000.BMP"}, [](auto p) { return with_pixel(p, 5, 1); }, false},
      {"ss larger", false, {"CM010000.BMP"}, [](auto p) { return redrawn(p, 400, 300); }, true},
      {"ss smaller", false, {"CM010000.BMP"}, [](auto p) { return redrawn(p, 99, 7); }, false},
      {"lz pixels", false, {"CM010001.BMP"}, [](auto p) { return with_pixel(p, 0, 9); }, false},
      {"lz larger", false, {"CM010001.BMP"}, [](auto p) { return redrawn(p, 500, 400); }, true},
      {"seg pixels", false, {"CM010002.BMP"}, [](auto p) { return redrawn(p, 512, 240); }, true},
      {"pac one picture", false, {"CM010301.BMP"}, [](auto p) { return redrawn(p, 288, 208); },
       false},
      {"scb8 pixels", false, {"CM010004.BMP"}, [](auto p) { return with_pixel(p, 77, 3); }, false},
      {"scb8 size", false, {"CM010004.BMP"}, [](auto p) { return redrawn(p, 64, 32); }, false},
      {"scb8 of two records", true, {"CM010007.BMP"}, [](auto p) { return redrawn(p, 16, 3); },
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
    for (const std::string& file : c.files)
      folder[file] = bmp_of(c.edit(picture_in(folder, file)));
    RepackResult result = repack(folder);
    ASSERT_EQ(joined(result.problems), "");
    // Counts records, not stored entries: the entry named twice is expected to appear twice.
    EXPECT_EQ(result.rebuilt.size(), c.files.size());
    // Covers the whole folder, so pictures that were not edited, including the others in the same
    // pac set, must come out of the new archive as they were.
    EXPECT_TRUE(cmp2bmp_pictures(result.archive) == pictures_only(folder));
    EXPECT_EQ(result.archive.size() > archive.size(), c.grows);
    VerifyReport report = verify_archive(view_of(result.archive), view_of(archive), "CM01",
                                         source(folder), PaletteMode::Keep);
    EXPECT_EQ(joined(report.differences), "");
  }
}

TEST(Repack, KeepsTheBytesTheExtractorDoesNotRead) {
  Bytes archive = odd_archive();
  Folder folder = unpack_in_memory(archive);
  folder["CM010007.BMP"] = bmp_of(redrawn(picture_in(folder, "CM010007.BMP"), 16, 3));
  folder["CM010005.BMP"] = bmp_of(redrawn(picture_in(folder, "CM010005.BMP"), 512, 240));
  // The head is compared below from byte 24, where record 2 begins (16 + 4 * 2). Records 5 and 7,
  // at bytes 36 and 44, fall inside that range, so both edited entries must keep their start and
  // sector count.
  RepackResult result = repack(folder);
  ASSERT_EQ(joined(result.problems), "");
  Bytes before = entry_at(archive, 7), after = entry_at(result.archive, 7);
  // The same position as in odd_scb8, 76, written out in numbers. The loop samples the first and
  // last byte of both unread stretches: 4 and 27, 76 and 83.
  std::size_t second_record = 32 + 2 * 16 + 4 + 8;
  for (std::size_t i : {std::size_t{4}, std::size_t{27}, second_record, second_record + 7})
    EXPECT_EQ(after[i], before[i]) << "SCB8 byte " << i;
  Bytes seg_before = entry_at(archive, 5), seg_after = entry_at(result.archive, 5);
  EXPECT_TRUE(std::equal(seg_before.begin() + 3, seg_before.begin() + 33, seg_after.begin() + 3));
  // Head, gaps and trailing bytes as they were.
  EXPECT_TRUE(std::equal(archive.begin() + 24, archive.begin() + HeaderBytes,
                         result.archive.begin() + 24));
  // The 15 trailing bytes are looked for at their old position, counted from the old archive's
  // length, because an appended entry would come after them.
  EXPECT_TRUE(std::equal(archive.end() - 15, archive.end(), result.archive.begin() +
                                                                static_cast<long>(archive.size()) - 15));
}

}  // namespace
