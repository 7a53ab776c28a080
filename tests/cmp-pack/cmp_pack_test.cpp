// cmp-pack: its BMP reader, its entry builders' limits, its archive layout and
// listing, the PNG encoder, and its commands end to end: extract against
// cmp2bmp, list --json against the plain listing, help and bad usage.
#include <gtest/gtest.h>
#include <pty.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "decoders/extract_archive.h"
#include "image/encode_png.h"
#include "image/write_bmp.h"
#include "encoders/archive_writer.h"
#include "encoders/entries.h"
#include "decoders/listing.h"
#include "encoders/lz_compress.h"
#include "encoders/sample.h"
#include "test_support.h"

namespace {

// Checked: a case that writes past its file fails instead of reaching other memory.
void put_le(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i)
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP file as other programs write them: 4 or 8 bits, `colours` palette
// entries (0 for the full count), bottom-up unless top_down.
Bytes bmp_file(std::int32_t width, std::int32_t height, int bits, std::uint32_t colours,
               bool top_down, const std::function<int(int, int)>& index) {
  std::uint32_t entries = colours == 0 ? 1u << bits : colours;
  std::uint32_t stride = static_cast<std::uint32_t>((width * bits + 31) / 32 * 4);
  std::uint32_t offset = 54 + 4 * entries;
  Bytes file(offset + stride * static_cast<std::uint32_t>(height), 0);
  file[0] = 'B', file[1] = 'M';
  put_le(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  put_le(file, 10, offset, 4);
  put_le(file, 14, 40, 4);
  put_le(file, 18, static_cast<std::uint32_t>(width), 4);
  put_le(file, 22, static_cast<std::uint32_t>(top_down ? -height : height), 4);
  put_le(file, 26, 1, 2);
  put_le(file, 28, static_cast<std::uint32_t>(bits), 2);
  put_le(file, 46, colours, 4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    file[54 + 4 * i] = static_cast<std::uint8_t>(i * 8 + 7);           // blue
    file[54 + 4 * i + 1] = static_cast<std::uint8_t>(255 - i);         // green
    file[54 + 4 * i + 2] = static_cast<std::uint8_t>((i * 37) & 255);  // red
  }
  for (int y = 0; y < height; ++y) {
    std::size_t row = offset + stride * static_cast<std::uint32_t>(top_down ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      int v = index(x, y);
      if (bits == 8)
        file[row + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
      else
        file[row + static_cast<std::size_t>(x / 2)] |=
            static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
    }
  }
  return file;
}

TEST(BmpReader, ReadsBothRowOrdersAndDepths) {
  auto shade = [](int x, int y) { return (x * 3 + y * 5) % 16; };
  for (int bits : {4, 8}) {
    for (bool top_down : {false, true}) {
      IndexedPicture picture;
      ASSERT_EQ(read_bmp(view_of(bmp_file(13, 5, bits, 0, top_down, shade)), picture), "");
      EXPECT_EQ(picture.width, 13);
      EXPECT_EQ(picture.height, 5);
      EXPECT_EQ(picture.palette.size(), bits == 4 ? 16u : 256u);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 13; ++x)
          ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * 13 + x)], shade(x, y));
      }
      // Low three bits of each component dropped: blue 2*8+7, green 253, red 74.
      EXPECT_EQ(picture.palette[2], colour15_from_rgb(74, 253, 23));
      EXPECT_EQ(picture.palette[2], (74 >> 3) | (253 >> 3) << 5 | (23 >> 3) << 10);
    }
  }
  IndexedPicture short_palette;
  ASSERT_EQ(
      read_bmp(view_of(bmp_file(4, 4, 8, 3, false, [](int, int) { return 2; })), short_palette),
      "");
  EXPECT_EQ(short_palette.palette.size(), 3u);
}

TEST(BmpReader, RefusesWhatItCannotRead) {
  auto zero = [](int, int) { return 0; };
  Bytes good = bmp_file(8, 8, 8, 0, false, zero);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"not BM",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       }()},
      {"24-bit",
       [&] {
         Bytes b = good;
         put_le(b, 28, 24, 2);
         return b;
       }()},
      {"RLE",
       [&] {
         Bytes b = good;
         put_le(b, 30, 1, 4);
         return b;
       }()},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"palette past the end",
       [&] {
         Bytes b = good;
         b.resize(60);
         return b;
       }()},
      {"too many colours",
       [&] {
         Bytes b = good;
         put_le(b, 46, 257, 4);
         return b;
       }()},
      {"negative width",
       [&] {
         Bytes b = good;
         put_le(b, 18, 0xFFFFFFF8, 4);
         return b;
       }()},
      {"huge",
       [&] {
         Bytes b = good;
         put_le(b, 18, 0x7FFFFFFF, 4);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    IndexedPicture picture;
    EXPECT_NE(read_bmp(view_of(c.file), picture), "") << c.what;
  }
}

TEST(EntryBuilders, RefuseWhatTheirKindCannotHold) {
  std::vector<IndexedPicture> odd_palette = {make_picture(288, 208, 16, 1),
                                             make_picture(288, 208, 16, 2)};
  struct Case {
    const char* what;
    std::function<std::string(Bytes&)> make;
  } cases[] = {
      {"ss beyond the pixel buffer",
       [](Bytes& e) { return make_plain_entry(make_picture(513, 512, 256), e); }},
      {"lz beyond the pixel buffer",
       [](Bytes& e) { return make_compressed_entry(make_picture(512, 512, 256), e); }},
      {"seg of the wrong size",
       [](Bytes& e) { return make_seg_entry(make_picture(512, 239, 256), e); }},
      {"pac of the wrong size",
       [](Bytes& e) { return make_pac_entry({make_picture(288, 200, 16)}, e); }},
      {"pac of 17 colours",
       [](Bytes& e) { return make_pac_entry({make_picture(288, 208, 17)}, e); }},
      {"pac of two palettes", [&](Bytes& e) { return make_pac_entry(odd_palette, e); }},
      {"pac of nothing", [](Bytes& e) { return make_pac_entry({}, e); }},
      {"scb8 width not a multiple of 8",
       [](Bytes& e) { return make_scb8_entry(make_picture(12, 4, 256), e); }},
      {"scb8 of no width", [](Bytes& e) { return make_scb8_entry(make_picture(0, 4, 256), e); }},
      {"scb8 too high", [](Bytes& e) { return make_scb8_entry(make_picture(8, 256, 256), e); }},
      {"scb8 too many pixels",
       [](Bytes& e) { return make_scb8_entry(make_picture(2040, 200, 256), e); }},
  };
  for (const Case& c : cases) {
    Bytes entry;
    EXPECT_NE(c.make(entry), "") << c.what;
  }
  Bytes entry;
  EXPECT_EQ(make_plain_entry(make_picture(512, 512, 256), entry), "");
  EXPECT_EQ(make_compressed_entry(make_picture(511, 511, 256), entry), "");
  EXPECT_EQ(make_scb8_entry(make_picture(2040, 128, 256), entry), "");
}

TEST(ArchiveWriter, LaysEntriesOnWholeSectorsAfterTheHead) {
  Bytes archive = make_archive({Bytes(1, 7), {}, Bytes(2049, 9)});
  ASSERT_EQ(archive.size(), std::size_t{HeaderBytes + 3 * SectorSize});
  ByteView head = view_of(archive);
  EXPECT_TRUE(starts_with(head, "CMP"));
  EXPECT_EQ(read_be16(head, 8), 3);
  EXPECT_EQ(read_be16(head, 16), 6);
  EXPECT_EQ(read_be16(head, 18), 1);
  EXPECT_EQ(read_be16(head, 20), 0);
  EXPECT_EQ(read_be16(head, 22), 0);
  EXPECT_EQ(read_be16(head, 24), 7);
  EXPECT_EQ(read_be16(head, 26), 2);
  EXPECT_EQ(archive[HeaderBytes + 1], 0) << "padded with zeros";
}

TEST(ArchiveWriter, RefusesWhatTheHeadCannotAddress) {
  Bytes archive;
  EXPECT_NE(build_archive(std::vector<Bytes>(MaxEntries + 1), archive), "");
  EXPECT_EQ(build_archive(std::vector<Bytes>(MaxEntries), archive), "");
  EXPECT_NE(build_archive({Bytes(std::size_t{65530} * SectorSize, 1)}, archive), "");
}

// The listing tells what the extractor makes of each entry: a picture of a
// size, a set of so many pictures, or none.
TEST(Listing, TellsEachEntrysKindAndSize) {
  Bytes ss, seg, scb8, lz, pac;
  ASSERT_EQ(make_plain_entry(make_picture(320, 200, 256), ss), "");
  ASSERT_EQ(make_seg_entry(make_picture(512, 240, 256), seg), "");
  ASSERT_EQ(make_scb8_entry(make_picture(64, 10, 256), scb8), "");
  ASSERT_EQ(make_compressed_entry(make_picture(40, 30, 256), lz), "");
  ASSERT_EQ(make_pac_entry({make_picture(288, 208, 16, 1), make_picture(288, 208, 16, 1)}, pac),
            "");
  Bytes too_large(PlainLayout::PixelsAt, 0);  // a record head for 512 x 512 pixels, no pixels
  too_large[0] = 'S', too_large[1] = 'S', too_large[2] = 2, too_large[4] = 2;
  Bytes no_record = {'N', 'O'};
  Bytes archive =
      make_archive({ss,
                    {},
                    seg,
                    scb8,
                    Bytes{'A', 'N', 'P'},
                    Bytes{'Z'},
                    lz,
                    make_compressed_bytes(lz_compress(too_large.data(), too_large.size())),
                    make_compressed_bytes(lz_compress(no_record.data(), no_record.size())),
                    pac,
                    Bytes{'P', 'A', 'C', 0},
                    Bytes{'S', 'C', 'B', '7'}});
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(list_archive(view_of(archive), out));
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_EQ(text,
            "index  start  sectors  kind\n"
            "    0      6       32  ss    320x200\n"
            "    1      0        0  empty\n"
            "    2     38       63  seg   512x240\n"
            "    3    101        1  scb8  64x10\n"
            "    4    102        1  anp   (skipped)\n"
            "    5    103        1  other (skipped)\n"
            "    6    104        1  lz    40x30\n"
            "    7    105        1  lz    512x512 (too large: no picture)\n"
            "    8    106        1  lz    (no picture)\n"
            "    9    107       17  pac   2 x 288x208\n"
            "   10    124        1  pac   (no set: no pictures)\n"
            "   11    125        1  scb   (skipped)\n");
  EXPECT_FALSE(list_archive(view_of(Bytes{'B', 'M'}), out));
}

// The cmp-pack under test.
std::string cmp_pack_words() {
  return tool_command(CMP_PACK_EXE, "CMP_PACK_E2E_EXE");
}

int exit_status(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command itself: a refused item leaves no output file and exits with 2.
TEST(CmpPackCommand, RefusalsExitWithTwoAndWriteNothing) {
  ScratchDir dir;
  write_file(dir / "wide.bmp", bmp_file(12, 4, 8, 0, false, [](int, int) { return 1; }));
  write_file(dir / "ok.bmp", bmp_file(16, 4, 8, 0, false, [](int, int) { return 1; }));
  // 300 pictures of a set take 300 tile maps: more than the 267 sectors loaded.
  write_file(dir / "frame.bmp",
             bmp_file(288, 208, 4, 16, false, [](int x, int) { return x % 16; }));
  std::string many_frames = "pac:frame.bmp";
  for (int i = 1; i < 300; ++i) many_frames += ",frame.bmp";
  std::string items[] = {"scb8:wide.bmp", "ss:missing.bmp",  "bogus:ok.bmp", "nothing",
                         "seg:ok.bmp",    "raw:missing.bin", many_frames};
  for (const std::string& item : items) {
    std::string command =
        "cd '" + dir.path + "' && " + cmp_pack_words() + " out.CMP ss:ok.bmp " + item + " 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << item;
    EXPECT_FALSE(file_exists(dir / "out.CMP")) << item;
  }
  std::string command =
      "cd '" + dir.path + "' && " + cmp_pack_words() + " out.CMP ss:ok.bmp lz:ok.bmp scb8:ok.bmp empty";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(file_exists(dir / "out.CMP"));
}

// The sample archive holds an entry of every kind, and the list command shows
// them; wrong use says how it is used, and an unreadable or foreign archive is
// refused, all with status 2.
TEST(CmpPackCommand, WritesTheSampleAndListsArchives) {
  ScratchDir dir;
  std::string in_dir = "cd '" + dir.path + "' && " + cmp_pack_words() + " ";
  ASSERT_EQ(exit_status(in_dir + "--sample sample.CMP"), 0);
  ASSERT_EQ(exit_status(in_dir + "list sample.CMP >listing"), 0);
  Bytes listing = read_file(dir / "listing");
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            as_written("index  start  sectors  kind\n"
            "    0      6       32  ss    320x200\n"
            "    1     38        4  lz    320x200\n"
            "    2     42        3  seg   512x240\n"
            "    3     45        5  pac   3 x 288x208\n"
            "    4     50       17  scb8  256x128\n"
            "    5     67        1  anp   (skipped)\n"
            "    6      0        0  empty\n"));
  write_file(dir / "ok.bmp", bmp_file(16, 4, 8, 0, false, [](int, int) { return 1; }));
  for (const char* wrong :
       {"", "list", "list a b", "--sample", "list missing.CMP", "list ok.bmp"}) {
    EXPECT_EQ(exit_status(in_dir + wrong + " 2>/dev/null"), 2) << wrong;
  }
}

// A PNG file as libspng, an independent decoder, reads it: palette entries in
// the BMP's (blue, green, red, 0) form, rows packed as the file holds them.
struct DecodedPng {
  spng_ihdr head = {};
  std::vector<std::uint32_t> palette;
  Bytes pixels;
};

bool decode_png(const Bytes& file, DecodedPng& decoded) {
  spng_ctx* context = spng_ctx_new(0);
  spng_plte palette = {};
  std::size_t size = 0;
  bool read = spng_set_png_buffer(context, file.data(), file.size()) == 0 &&
              spng_get_ihdr(context, &decoded.head) == 0 && spng_get_plte(context, &palette) == 0 &&
              spng_decoded_image_size(context, SPNG_FMT_PNG, &size) == 0;
  if (read) {
    decoded.pixels.resize(size);
    read = spng_decode_image(context, decoded.pixels.data(), size, SPNG_FMT_PNG, 0) == 0;
  }
  spng_ctx_free(context);
  for (std::uint32_t i = 0; i < palette.n_entries; ++i) {
    const spng_plte_entry& entry = palette.entries[i];
    decoded.palette.push_back(std::uint32_t{entry.blue} | std::uint32_t{entry.green} << 8 |
                              std::uint32_t{entry.red} << 16);
  }
  return read;
}

// The PNG shows what the BMP of the same picture shows: depth, palette, indices.
void expect_png_matches_bmp(const Bytes& png, const Bytes& bmp, const std::string& what) {
  DecodedPng decoded;
  ASSERT_TRUE(decode_png(png, decoded)) << what;
  std::uint32_t colours = le32_at(bmp, 46);
  EXPECT_EQ(decoded.head.width, le32_at(bmp, 18)) << what;
  EXPECT_EQ(decoded.head.height, le32_at(bmp, 22)) << what;
  EXPECT_EQ(decoded.head.color_type, SPNG_COLOR_TYPE_INDEXED) << what;
  EXPECT_EQ(decoded.head.bit_depth, colours == 256 ? 8 : 4) << what;
  EXPECT_EQ(decoded.palette, file_palette(bmp)) << what;
  EXPECT_EQ(decoded.pixels, file_pixels(bmp)) << what;
}

TEST(EncodePng, HoldsTheBmpsPaletteAndIndicesAtEightAndFourBits) {
  struct Case {
    std::int32_t width, height, colours;
  } cases[] = {{1, 1, 256}, {3, 5, 256}, {333, 97, 256}, {512, 512, 256},
               {2, 3, 16},  {10, 1, 16}, {288, 208, 16}};
  TestState test;
  ExtractState& state = test.state;
  for (std::size_t i = 0; i < PaletteEntries; ++i)
    state.palette[i] = static_cast<Colour15>(i * 2654435761u & 0x7FFF);
  for (const Case& c : cases) {
    state.width = c.width;
    state.height = c.height;
    std::int32_t row_bytes = c.colours == 256 ? c.width : c.width / 2;
    for (std::int32_t at = 0; at < row_bytes * c.height; ++at)
      state.pixels[at] = static_cast<std::uint8_t>(at * 7 + at / 13);
    Bytes png, bmp;
    ASSERT_TRUE(encode_png(state, c.colours, png));
    encode_bmp(state, c.colours, bmp);
    expect_png_matches_bmp(png, bmp, std::to_string(c.width) + "x" + std::to_string(c.height));
  }
}

// The tools under test: the native builds, or Windows ones under a launcher
// such as wine.
struct Tools {
  std::string cmp_pack = CMP_PACK_EXE;
  std::string cmp2bmp = CMP2BMP_EXE;
  std::string launcher;
};

Tools tools_under_test() {
  Tools tools;
  if (const char* exe = std::getenv("CMP_PACK_E2E_EXE")) tools.cmp_pack = exe;
  if (const char* exe = std::getenv("CMP2BMP_E2E_EXE")) tools.cmp2bmp = exe;
  if (const char* launcher = std::getenv("CMP2BMP_E2E_LAUNCHER")) tools.launcher = launcher;
  return tools;
}

struct Ran {
  int status;
  std::string out, err;
};

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs program with args in cwd through a shell, standard input empty.
Ran run_in(const std::string& cwd, const std::string& program, const std::vector<std::string>& args,
           const std::string& launcher = "") {
  std::string command = "cd '" + cwd + "' && " + launcher + " '" + program + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  std::string outputs =
      (std::filesystem::temp_directory_path() / ("cmp-pack-test-" + std::to_string(getpid()) + "."))
          .string();
  std::string out = outputs + "out", err = outputs + "err";
  int status = std::system((command + " </dev/null >'" + out + "' 2>'" + err + "'").c_str());
  Ran ran = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(out), file_text(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return ran;
}

std::map<std::string, Bytes> folder_files(const std::string& folder, const std::string& except) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : list_folder(folder)) {
    if (name != except) files[name] = read_file(folder + "/" + name);
  }
  return files;
}

Bytes picture_set(std::int32_t pictures, std::uint32_t seed) {
  std::vector<IndexedPicture> set(static_cast<std::size_t>(pictures),
                                  make_picture(288, 208, 16, seed));
  for (std::int32_t p = 1; p < pictures; ++p) {
    IndexedPicture other = make_picture(288, 208, 16, seed + static_cast<std::uint32_t>(p));
    set[static_cast<std::size_t>(p)].pixels = other.pixels;
  }
  Bytes entry;
  EXPECT_EQ(make_pac_entry(set, entry), "");
  return entry;
}

// Archives in data/, work/ the current folder: cmp-pack's pictures against
// those of cmp2bmp, copied into bin/.
class Extract : public testing::Test {
 protected:
  ScratchDir work;
  Tools tools = tools_under_test();
  std::string data = work / "data";
  std::string bin = work / "bin";
  std::string cmp2bmp_name = std::filesystem::path(tools.cmp2bmp).filename().string();

  void SetUp() override {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(tools.cmp2bmp, bin + "/" + cmp2bmp_name);
    // The palette of CM01's last picture carries into CM02's probe, and
    // CM02's set palette into CM03's probe.
    write_file(data + "/CM01.CMP", make_archive(make_sample_entries()));
    write_file(data + "/cm02.cmp", make_archive({palette_probe(), picture_set(2, 5), {}}));
    write_file(data + "/CM03.CMP", make_archive({palette_probe(), plain_entry(333, 7, 9)}));
  }

  Ran cmp_pack(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_in(cwd.empty() ? work.path : cwd, tools.cmp_pack, args, tools.launcher);
  }

  std::map<std::string, Bytes> cmp2bmp_pictures(const std::string& argument) {
    for (const std::string& name : list_folder(bin)) {
      if (name != cmp2bmp_name) std::filesystem::remove(bin + "/" + name);
    }
    Ran ran = run_in(work.path, bin + "/" + cmp2bmp_name, {argument}, tools.launcher);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return folder_files(bin, cmp2bmp_name);
  }
};

TEST_F(Extract, GivesCmp2bmpsPicturesInOneFolderAndTheirPngs) {
  struct Case {
    const char* what;
    std::vector<std::string> archives;
    std::string cmp2bmp_argument;
    std::string folder;  // empty: the current folder
  } cases[] = {
      {"one archive", {"data/CM01.CMP"}, "data/CM01.CMP", "out"},
      {"archives one by one", {"data/CM01", "data/cm02", "data/CM03.BMP"}, "data/CM*", "out"},
      {"a pattern, any case", {"data/cm0?"}, "data/CM*", "deep/er/"},
      {"a pattern and the current folder", {"data/*"}, "data/*", ""},
  };
  for (const Case& c : cases) {
    std::map<std::string, Bytes> expected = cmp2bmp_pictures(c.cmp2bmp_argument);
    ASSERT_FALSE(expected.empty()) << c.what;
    std::string here = work / "here";
    std::filesystem::remove_all(here);
    std::filesystem::create_directories(here);
    for (bool png : {false, true}) {
      std::vector<std::string> args = {"extract", "-q"};
      if (png) args.push_back("--png");
      if (!c.folder.empty()) args.insert(args.end(), {"-o", c.folder});
      for (const std::string& archive : c.archives) args.push_back("../" + archive);
      Ran ran = cmp_pack(args, here);
      EXPECT_EQ(ran.status, 0) << c.what << ": " << ran.err;
      EXPECT_EQ(ran.out + ran.err, "") << c.what;
    }
    std::map<std::string, Bytes> bmps, pngs;
    for (auto& [name, bytes] : folder_files(c.folder.empty() ? here : here + "/" + c.folder, "")) {
      std::string base = name.substr(0, name.size() - 4), extension = name.substr(base.size());
      (extension == ".PNG" ? pngs : bmps)[base + ".BMP"] = bytes;
    }
    EXPECT_EQ(bmps, expected) << c.what;
    ASSERT_EQ(pngs.size(), expected.size()) << c.what;
    for (const auto& [name, bmp] : expected) {
      ASSERT_EQ(pngs.count(name), 1u) << c.what << ": " << name;
      expect_png_matches_bmp(pngs[name], bmp, std::string(c.what) + ": " + name);
    }
  }
}

TEST_F(Extract, NoClobberKeepsWhatIsThereAndTheDefaultReplacesIt) {
  std::map<std::string, Bytes> expected = cmp2bmp_pictures("data/CM03");
  std::string out = work / "out";
  std::filesystem::create_directories(out);
  write_file(out + "/CM030001.BMP", Bytes{'o', 'l', 'd'});
  Ran kept = cmp_pack({"extract", "--no-clobber", "-o", "out", "data/CM03"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("1 picture written (1 kept) from 1 archive into out"), std::string::npos)
      << kept.err;
  EXPECT_EQ(read_file(out + "/CM030001.BMP"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(read_file(out + "/CM030000.BMP"), expected["CM030000.BMP"]);

  Ran replaced = cmp_pack({"extract", "-q", "-o", "out", "data/CM03"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(folder_files(out, ""), expected);

  // A kept picture first: the ones written after it count as written.
  std::filesystem::create_directories(work / "first");
  write_file(work / "first/CM010000.BMP", Bytes{'o', 'l', 'd'});
  Ran first = cmp_pack({"extract", "--no-clobber", "-o", "first", "data/CM01"});
  EXPECT_NE(first.err.find("6 pictures written (1 kept) from 1 archive"), std::string::npos)
      << first.err;
}

TEST_F(Extract, AFailedArchiveOrPictureIsNamedAndTheRunGoesOn) {
  write_file(data + "/CM00.CMP", Bytes{'N', 'O', 'T'});
  std::filesystem::create_directories(work / "out/CM010000.BMP");  // in a picture's place
  Ran ran = cmp_pack({"extract", "-o", "out", "data/CM00", "data/CM01", "data/CM77", "data/CM03"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  for (const char* said : {"CM00.CMP: not a CMP archive", "CM010000.BMP: ",
                           "CM01.CMP: left unfinished; going on with the next archive",
                           "no archive matches data/CM77.CMP", "3 failures"}) {
    EXPECT_NE(ran.err.find(said), std::string::npos) << said << " in " << ran.err;
  }
  EXPECT_TRUE(file_exists(work / "out/CM030000.BMP"));
  EXPECT_TRUE(file_exists(work / "out/CM030001.BMP"));
  EXPECT_FALSE(file_exists(work / "out/CM010001.BMP")) << "CM01 is left at its failure";

  Ran no_folder = cmp_pack({"extract", "-o", "data/CM03.CMP", "data/CM03"});
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_EQ(no_folder.err.rfind("cmp-pack: data/CM03.CMP: ", 0), 0u) << no_folder.err;
}

TEST_F(Extract, HelpVersionAndBadUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // in standard output for status 0, standard error otherwise
  } cases[] = {
      {{"--help"}, 0, "extract"},
      {{"--help"}, 0, "--no-clobber"},
      {{"--help"}, 0, "--json"},
      {{"extract", "--help"}, 0, "--png"},
      {{"list", "--help"}, 0, "--json"},
      {{"build", "--help"}, 0, "pac:P1.BMP,P2.BMP"},
      {{"sample", "--help"}, 0, "OUTPUT.CMP"},
      {{"--version"}, 0, "cmp-pack " CMP2BMP_VERSION},
      {{}, 2, "subcommand"},
      {{"extract"}, 2, "ARCHIVE is required"},
      {{"extract", "--bogus", "data/CM01"}, 2, "--bogus"},
      {{"extract", "-o"}, 2, "-o"},
      {{"list"}, 2, "ARCHIVE is required"},
      {{"list", "--json", "a", "b"}, 2, "b"},
      {{"typo"}, 2, "cmp-pack: typo: no such command"},
      {{"list", "data/CM77.CMP"}, 2, "data/CM77.CMP: No such file or directory"},
  };
  for (const Case& c : cases) {
    Ran ran = cmp_pack(c.args);
    std::string what = c.args.empty() ? "(nothing)" : c.args[0] + " " + c.args.back();
    EXPECT_EQ(ran.status, c.status) << what;
    EXPECT_NE((c.status == 0 ? ran.out : ran.err).find(c.said), std::string::npos)
        << what << ": " << ran.out << ran.err;
    if (c.status != 0) {
      EXPECT_EQ(ran.out, "") << what;
    }
  }
}

// Each record of the JSON listing agrees with its plain line, and its picture
// names are the files extract writes.
TEST_F(Extract, TheJsonListingIsThePlainListingWithPictureNames) {
  std::vector<Bytes> entries = make_sample_entries();
  // A set at entry 0 whose short codes would be other entries' codes: long names.
  entries.insert(entries.begin(), picture_set(3, 2));
  write_file(data + "/CM05.CMP", make_archive(entries));
  Ran json = cmp_pack({"list", "--json", "data/CM05.CMP"});
  Ran plain_listing = cmp_pack({"list", "data/CM05.CMP"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(plain_listing.status, 0) << plain_listing.err;
  nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["archive"], "data/CM05.CMP");
  EXPECT_EQ(document["size"], read_file(data + "/CM05.CMP").size());
  EXPECT_EQ(document["entries"], entries.size());

  std::istringstream lines(plain_listing.out);
  std::string line;
  std::getline(lines, line);  // the column heads
  std::set<std::string> listed_names;
  for (const nlohmann::json& record : document["records"]) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    int index, start, sectors;
    std::string kind;
    fields >> index >> start >> sectors >> kind;
    EXPECT_EQ(record["index"], index) << line;
    EXPECT_EQ(record["start"], start) << line;
    EXPECT_EQ(record["sectors"], sectors) << line;
    EXPECT_EQ(record["kind"], kind) << line;
    if (record.contains("width")) {
      std::string size = std::to_string(record["width"].get<int>()) + "x" +
                         std::to_string(record["height"].get<int>());
      EXPECT_NE(line.find(size), std::string::npos) << line;
    }
    for (const nlohmann::json& picture : record["pictures"]) {
      EXPECT_EQ(picture["colours"], kind == "pac" ? 16 : 256) << line;
      EXPECT_EQ(picture["width"], record["width"]) << line;
      listed_names.insert(picture["name"].get<std::string>() + ".BMP");
    }
    if (kind == "pac") {
      EXPECT_EQ(record["set_pictures"], record["pictures"].size()) << line;
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;

  ASSERT_EQ(cmp_pack({"extract", "-q", "-o", "out", "data/CM05"}).status, 0);
  std::set<std::string> written;
  for (auto& [name, bytes] : folder_files(work / "out", "")) written.insert(name);
  EXPECT_EQ(listed_names, written);
  EXPECT_EQ(written.count("CM0500000002.BMP"), 1u);
}

// The progress line is drawn on a terminal, and never on a pipe or with -q.
TEST_F(Extract, ProgressIsDrawnOnATerminalOnly) {
  if (!tools.launcher.empty()) GTEST_SKIP() << "a native terminal";
  write_file(data + "/CM09.CMP", archive_of_copies(plain_entry(64, 64, 3), 500));
  for (bool quiet : {false, true}) {
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(work.path.c_str()) != 0) _exit(127);
      std::vector<const char*> argv = {tools.cmp_pack.c_str(), "extract", "-o", "out", "data/CM09"};
      if (quiet) argv.push_back("-q");
      argv.push_back(nullptr);
      execv(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    std::string seen;
    char block[4096];
    for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
      seen.append(block, static_cast<std::size_t>(got));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    if (quiet) {
      EXPECT_EQ(seen, "");
    } else {
      EXPECT_NE(seen.find("\rdata/CM09.CMP: 0/500 entries, 0 pictures, "), std::string::npos)
          << seen;
      EXPECT_NE(seen.find("\rdata/CM09.CMP: 500/500 entries, 500 pictures, "), std::string::npos)
          << seen;
      EXPECT_NE(seen.find(" MB/s"), std::string::npos) << seen;
      EXPECT_NE(seen.find("cmp-pack: 500 pictures written from 1 archive into out in "),
                std::string::npos)
          << seen;
    }
  }
  Ran piped = cmp_pack({"extract", "-o", "out", "data/CM09"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err.find("entries"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.rfind("cmp-pack: 500 pictures written from 1 archive into out in ", 0), 0u)
      << piped.err;
}

}  // namespace
