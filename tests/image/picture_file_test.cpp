// read_picture_file: BMP files of every depth and compression, PNG files of
// every colour type and depth, and the broken ones refused with their reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/encode_png.h"
#include "image/picture_file.h"
#include "image/write_bmp.h"
#include "picture_files.h"
#include "test_support.h"

namespace {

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

// A 16-bit BMP, compression 3 (bit fields) with the given masks after a
// 40-byte head, rows top first of `width` pixels, each pixel the given word.
Bytes bit_field_bmp(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                    const std::vector<std::uint16_t>& words, std::uint32_t width) {
  std::uint32_t height = static_cast<std::uint32_t>(words.size()) / width;
  std::uint32_t stride = (width * 16 + 31) / 32 * 4, offset = 14 + 40 + 12;
  Bytes file(offset + stride * height, 0);
  file[0] = 'B', file[1] = 'M';
  put_le(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  put_le(file, 10, offset, 4);
  put_le(file, 14, 40, 4);
  put_le(file, 18, width, 4);
  put_le(file, 22, 0u - height, 4);  // top-down
  put_le(file, 26, 1, 2);
  put_le(file, 28, 16, 2);
  put_le(file, 30, 3, 4);
  put_le(file, 54, red, 4), put_le(file, 58, green, 4), put_le(file, 62, blue, 4);
  for (std::size_t i = 0; i < words.size(); ++i)
    put_le(file, offset + stride * (i / width) + 2 * (i % width), words[i], 2);
  return file;
}

// A field of n bits is widened to 8 by v x 255 / (2^n - 1), rounded, so that
// its top value is full intensity whatever n is; the archive's colour keeps
// the top 5 bits of that.
TEST(PictureFile, WidensBitFieldsOfAnyWidthToTheFullRange) {
  auto five = [](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return colour15_from_rgb(red, green, blue);
  };
  struct Case {
    const char* what;
    std::uint32_t masks[3];
    std::vector<std::uint16_t> words;
    std::vector<Colour15> colours;
  } cases[] = {
      // 4-4-4-4 (alpha in the top four bits): white, black, 8 of 15 is 136, 1 of 15 is 17.
      {"4-4-4-4", {0x0F00, 0x00F0, 0x000F}, {0xFFFF, 0xF000, 0x0888, 0x0123},
       {five(255, 255, 255), 0, five(136, 136, 136), five(17, 34, 51)}},
      // 2-3-1: red 2 bits, green 3, blue 1; 1 of 3 is 85, 5 of 7 is 182.
      {"2-3-1", {0x0030, 0x000E, 0x0001}, {0x003F, 0x0000, 0x001A},
       {five(255, 255, 255), 0, five(85, 182, 0)}},
      // 5-5-5 in a 16-bit word: each 5-bit component comes back as it was.
      {"5-5-5", {0x7C00, 0x03E0, 0x001F}, {0x7FFF, 0x4210, 0x0421},
       {0x7FFF, static_cast<Colour15>(16 | 16 << 5 | 16 << 10),
        static_cast<Colour15>(1 << 10 | 1 << 5 | 1)}},
  };
  for (const Case& c : cases) {
    PictureFile read;
    ASSERT_EQ(read_picture_file(view_of(bit_field_bmp(c.masks[0], c.masks[1], c.masks[2], c.words,
                                                              static_cast<std::uint32_t>(c.words.size()))),
                                read)
                  .why(),
              "")
        << c.what;
    ASSERT_TRUE(read.direct_colour) << c.what;
    EXPECT_EQ(read.colours, c.colours) << c.what;
  }
  // 5-6-5, every word: red and blue as they are, green by its top five bits.
  std::vector<std::uint16_t> every(65536);
  for (std::uint32_t w = 0; w < 65536; ++w) every[w] = static_cast<std::uint16_t>(w);
  PictureFile read;
  ASSERT_EQ(read_picture_file(view_of(bit_field_bmp(0xF800, 0x07E0, 0x001F, every, 256)), read).why(),
            "");
  for (std::uint32_t w = 0; w < 65536; ++w) {
    Colour15 expected =
        static_cast<Colour15>((w >> 11) | (w >> 6 & 31) << 5 | (w & 31) << 10);
    ASSERT_EQ(read.colours[w], expected) << w;
  }
}

}  // namespace
