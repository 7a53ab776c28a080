// Pictures as real editors save them, and as other writers do: status tells
// the edit, repack takes it, verify agrees and cmp2bmp extracts it exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "cmp-pack/edit_support.h"
#include "image/picture_file.h"
#include "image/write_bmp.h"
#include "workflow/workflow_support.h"

namespace {

// --- Pictures as real editors save them -------------------------------------

// The writers of ImageMagick, GraphicsMagick and Pillow, where this machine
// has them: scripts/test installs them, and CI must have them.
bool have_writer(const std::string& probe, const char* name) {
  if (run_shell(probe + " >/dev/null 2>&1").status == 0) return true;
  if (std::getenv("CI") != nullptr) ADD_FAILURE() << name << " is missing";
  return false;
}

const char Convert[] = "/usr/bin/convert";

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

// What cmp2bmp extracts of the edited picture from the new archive.
enum class Expect {
  Painted,      // the painted indexes as they are
  Remapped,     // the painted colours looked up in the palette (remapped)
  FileIndexes,  // the file's indexes, its palette the entry's first entries (--new-palette)
  Nearest,      // the file's colours, those the palette lacks as the nearest (--nearest)
};

struct EditorCase {
  const char* what;
  const char* picture;   // NAME.BMP as unpacked
  const char* saved_as;  // the file the editor saves in the work folder
  const char* flag;      // what status and repack take; verify takes none (--nearest aside)
  Expect expect;
  int pattern;           // 0: a rectangle; else the picture redrawn in this many entries
  // A shell command that makes `out` from `in` with the edit; or empty, with
  // the file made by hand in by_hand.
  std::function<std::string(const Edit&, const std::string& in, const std::string& out,
                            Bytes& by_hand)>
      save;
  const char* writer;  // "convert", "gm", "pillow", or "" for files made by hand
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

std::string graphics_magick(const Edit& edit, const std::string& in, const std::string& options,
                            const std::string& out) {
  return "/usr/bin/gm convert " + shell_word(in) + " " + edit.draw() + " " + options + " " +
         shell_word(out);
}

// The palette colour of each pixel of an indexed picture, or the colours of one of none.
std::vector<Colour15> colours_of(const PictureFile& file) {
  if (file.direct_colour) return file.colours;
  std::vector<Colour15> colours;
  for (std::uint8_t index : file.indexed.pixels)
    colours.push_back(file.indexed.palette.at(index) & 0x7FFF);
  return colours;
}

// What cmp2bmp extracts of the edited picture next to what the case expects
// of the file the editor saved; status_text is what status said of it.
void expect_extracted(const EditorCase& c, const IndexedPicture& original, const Edit& edit,
                      const Bytes& saved, const IndexedPicture& extracted,
                      const std::string& status_text) {
  if (c.expect == Expect::Painted || c.expect == Expect::Remapped) {
    IndexedPicture expected = c.expect == Expect::Remapped ? remapped(original, edit.painted)
                                                           : edit.painted;
    EXPECT_TRUE(extracted.pixels == expected.pixels) << "the pixels cmp2bmp extracts";
    return;
  }
  PictureFile file;
  ASSERT_EQ(read_picture_file(view_of(saved), file).why(), "");
  if (c.expect == Expect::FileIndexes) {
    const std::vector<Colour15>& palette = file.indexed.palette;
    ASSERT_LT(palette.size(), original.palette.size()) << "a shorter palette";
    EXPECT_TRUE(extracted.pixels == file.indexed.pixels) << "the file's indexes";
    for (std::size_t i = 0; i < original.palette.size(); ++i) {
      Colour15 expected = i < palette.size() ? palette[i] : original.palette[i];
      EXPECT_EQ(extracted.palette[i] & 0x7FFF, expected & 0x7FFF) << "palette entry " << i;
    }
    return;
  }
  // --nearest: the colours the palette has stay; the others moved, as many as status says.
  std::vector<Colour15> shown = colours_of(file);
  std::int64_t off = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    Colour15 now = extracted.palette[extracted.pixels[i]] & 0x7FFF;
    bool in_palette = std::any_of(original.palette.begin(), original.palette.end(),
                                  [&](Colour15 entry) { return (entry & 0x7FFF) == shown[i]; });
    off += in_palette ? 0 : 1;
    if (in_palette) {
      EXPECT_EQ(now, shown[i]) << "pixel " << i;
    }
  }
  EXPECT_GT(off, 0) << "the editor blended colours the palette lacks";
  EXPECT_NE(status_text.find("--nearest moved " + std::to_string(off) + " pixel"),
            std::string::npos)
      << status_text;
}

// Each writer saves an edit; status tells it, repack takes it (a picture of
// no palette without a flag), verify agrees without being told the flag, and
// cmp2bmp extracts the painted pixels exactly from the new archive.
TEST(Editors, WhatEachWriterSavesGoesBackExactly) {
  bool imagemagick = have_writer(std::string(Convert) + " -version", "ImageMagick");
  bool graphicsmagick = have_writer("/usr/bin/gm version", "GraphicsMagick");
  bool pillow_there = have_writer("/usr/bin/python3 -c 'import PIL'", "Pillow");
  auto im = [](const char* options, const char* prefix) {
    return [options, prefix](const Edit& e, const std::string& in, const std::string& out,
                             Bytes&) { return magick(e, in, options, prefix + out); };
  };
  auto gm = [](const char* options) {
    return [options](const Edit& e, const std::string& in, const std::string& out, Bytes&) {
      return graphics_magick(e, in, options, out);
    };
  };
  // An anti-aliased line across the picture: colours between two of the palette's.
  auto blended = [](const Edit& e, const std::string& in, const std::string& out, Bytes&) {
    return std::string(Convert) + " " + shell_word(in) + " -antialias -stroke '" +
           rgb_text(e.painted.palette[e.index]) + "' -strokewidth 1.5 -draw 'line 3,2 90,40' " +
           shell_word(out);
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
  const Expect Painted = Expect::Painted, Remapped = Expect::Remapped;
  EditorCase cases[] = {
      {"ImageMagick's BMP (V5 head)", "CM010000", "CM010000.BMP", "--remap", Remapped, 0,
       im("-type Palette", "BMP:"), "convert"},
      {"ImageMagick's BMP3 (RLE8)", "CM010000", "CM010000.BMP", "--remap", Remapped, 0,
       im("-type Palette", "BMP3:"), "convert"},
      {"ImageMagick's BMP3 uncompressed", "CM010001", "CM010001.BMP", "--remap", Remapped, 0,
       im("-type Palette -compress None", "BMP3:"), "convert"},
      {"ImageMagick's BMP2 (the OS/2 head)", "CM010000", "CM010000.BMP", "--remap", Remapped, 0,
       im("-type Palette", "BMP2:"), "convert"},
      {"ImageMagick's 4-bit BMP of a set picture", "CM010301", "CM010301.BMP", "--remap", Remapped,
       0, im("-type Palette", "BMP:"), "convert"},
      {"ImageMagick's own choice, a 32-bit BMP", "CM010000", "CM010000.BMP", "", Remapped, 0,
       im("", "BMP:"), "convert"},
      {"ImageMagick's 32-bit BMP of a set picture", "CM010300", "CM010300.bmp", "", Remapped, 0,
       im("", "BMP:"), "convert"},
      {"ImageMagick's 24-bit BMP", "CM010002", "CM010002.BMP", "", Remapped, 0,
       im("-type TrueColor", "BMP3:"), "convert"},
      {"ImageMagick's PNG beside the BMP, in lower case", "CM010000", "cm010000.png", "--remap",
       Remapped, 0, im("-type Palette", "PNG:"), "convert"},
      {"ImageMagick's PNG, its palette trimmed to the colours used, --new-palette", "CM010000",
       "CM010000.png", "--new-palette", Expect::FileIndexes, 0, im("-type Palette", "PNG:"),
       "convert"},
      {"ImageMagick's interlaced PNG", "CM010004", "CM010004.png", "--remap", Remapped, 0,
       im("-type Palette -interlace PNG", "PNG:"), "convert"},
      {"ImageMagick's 16-bit RGB PNG", "CM010000", "CM010000.PNG", "", Remapped, 0,
       im("", "PNG48:"), "convert"},
      {"ImageMagick's 16-bit RGBA PNG, interlaced", "CM010302", "CM010302.PNG", "", Remapped, 0,
       im("-interlace PNG", "PNG64:"), "convert"},
      {"ImageMagick's anti-aliased line, --nearest", "CM010000", "CM010000.BMP", "--nearest",
       Expect::Nearest, 0, blended, "convert"},
      {"GraphicsMagick's own choice, a 24-bit BMP", "CM010001", "CM010001.BMP", "", Remapped, 0,
       gm(""), "gm"},
      {"GraphicsMagick's RGB PNG of a set picture", "CM010301", "CM010301.png", "", Remapped, 0,
       gm(""), "gm"},
      {"GraphicsMagick's picture scaled down and up again, --nearest", "CM010004", "CM010004.PNG",
       "--nearest", Expect::Nearest, 0, gm("-resize 50% -resize 200%"), "gm"},
      {"Pillow's BMP, the indexes kept", "CM010000", "cm010000.bmp", "", Painted, 0,
       pil("picture.save(sys.argv[2], \"BMP\")"), "pillow"},
      {"Pillow's PNG, the indexes kept", "CM010001", "CM010001.PNG", "", Painted, 0,
       pil("picture.save(sys.argv[2], \"PNG\")"), "pillow"},
      {"Pillow's PNG with tRNS", "CM010004", "CM010004.png", "", Painted, 0,
       pil("picture.save(sys.argv[2], \"PNG\", transparency=0)"), "pillow"},
      {"Pillow's RGBA PNG", "CM010002", "CM010002.PNG", "", Remapped, 0,
       pil("picture.convert(\"RGBA\").save(sys.argv[2], \"PNG\")"), "pillow"},
      {"Pillow's RGB BMP", "CM010302", "CM010302.BMP", "", Remapped, 0,
       pil("picture.convert(\"RGB\").save(sys.argv[2], \"BMP\")"), "pillow"},
      {"Pillow's 16 colours of 256, --new-palette", "CM010001", "CM010001.png", "--new-palette",
       Expect::FileIndexes, 0,
       pil("picture.convert(\"RGB\").quantize(16).save(sys.argv[2], \"PNG\")"), "pillow"},
      {"Pillow's 4-bit PNG of a set picture", "CM010300", "CM010300.png", "", Painted, 0,
       pil("picture.save(sys.argv[2], \"PNG\", bits=4)"), "pillow"},
      {"Pillow's 2-bit PNG", "CM010301", "CM010301.PNG", "--remap", Remapped, 4,
       pil("picture.putdata([((x // 7 + y // 5) % 4) for y in range(208) for x in range(288)])\n"
           "picture.save(sys.argv[2], \"PNG\", bits=2)"),
       "pillow"},
      {"RLE4 with moves right and up", "CM010300", "CM010300.BMP", "", Painted, 0,
       by_hand(rle4_bmp_of), ""},
      {"a 1-bit top-down BMP", "CM010302", "CM010302.BMP", "--remap", Remapped, 2,
       by_hand(one_bit_bmp_of), ""},
      {"a 16-bit bit-field BMP, 5 bits a component", "CM010001", "CM010001.BMP", "", Remapped, 0,
       by_hand(bit_field_bmp_of), ""},
      {"a 1-bit PNG", "CM010301", "CM010301.PNG", "--remap", Remapped, 2,
       by_hand([](const IndexedPicture& p) { return png_of(p, 3, 1); }), ""},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string writer = c.writer;
    if ((writer == "convert" && !imagemagick) || (writer == "gm" && !graphicsmagick) ||
        (writer == "pillow" && !pillow_there))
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
    std::string flags = std::string(c.flag) + " ";
    CommandRun status = run_edit("status " + flags + shell_word(work));
    EXPECT_EQ(status.status, 1) << status.output;
    EXPECT_NE(status.output.find(std::string(c.saved_as) + ": entry "), std::string::npos)
        << status.output;
    std::string archive = dir / "NEW.CMP";
    CommandRun repacked = run_edit("repack " + flags + shell_word(work) + " " + shell_word(archive));
    ASSERT_EQ(repacked.status, 0) << repacked.output;
    EXPECT_NE(repacked.output.find("1 entry rebuilt"), std::string::npos) << repacked.output;
    bool nearest = c.expect == Expect::Nearest;
    CommandRun verified = run_edit("verify " + shell_word(work) + " " + shell_word(archive));
    EXPECT_EQ(verified.status, nearest ? 1 : 0) << verified.output;
    if (nearest) {
      EXPECT_NE(verified.output.find(std::string(c.saved_as) + ": taken with --nearest: "),
                std::string::npos)
          << verified.output;
      EXPECT_EQ(run_edit("verify --nearest " + shell_word(work) + " " + shell_word(archive)).status,
                0);
    }
    Folder pictures = cmp2bmp_pictures(read_file(archive));
    IndexedPicture extracted = picture_in(pictures, std::string(c.picture) + ".BMP");
    expect_extracted(c, original, edit, read_file(out), extracted, status.output);
  }
}

}  // namespace
