/*
 * Turns the bytes of a BMP or PNG file into a PictureFile: palette indices where the file has a
 * palette, otherwise one 15-bit colour a pixel. The first four bytes choose the reader. A PNG goes
 * through fixed stages, each relying on those before: chunks gathered and checksummed, head
 * checked, passes laid out, data inflated to exactly their size, rows unfiltered, pixels put in
 * place. A stage that fails returns a Refusal with its reason, which is handed up at once; an
 * empty Refusal means success.
 */
#include "image/picture_file.h"

#include <zlib.h>

#include <algorithm>

namespace {

std::uint32_t read_le16(ByteView bytes, std::int64_t pos) {
  return static_cast<std::uint32_t>(byte_at(bytes, pos) | byte_at(bytes, pos + 1) << 8);
}

std::uint32_t read_le32(ByteView bytes, std::int64_t pos) {
  return read_le16(bytes, pos) | read_le16(bytes, pos + 2) << 16;
}

std::uint32_t read_be32(ByteView bytes, std::int64_t pos) {
  return static_cast<std::uint32_t>(read_be16(bytes, pos)) << 16 |
         static_cast<std::uint32_t>(read_be16(bytes, pos + 2));
}

// One colour channel of a bit-field BMP pixel, widened to 8 bits.
struct Channel {
  std::uint32_t mask;
  int shift = 0;
  int bits = 0;
  // Finds the mask's lowest run of ones: 0x7C00 gives shift 10 and bits 5. An empty mask returns
  // first, as the search for its lowest set bit would never end.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    while ((m >> shift & 1) == 0) ++shift;
    while (bits < 32 - shift && (m >> (shift + bits) & 1) != 0) ++bits;
  }
  // v x 255 / (2^bits - 1), rounded: a field's top value is 255 whatever its
  // width, as editors that save 4-4-4-4 or 2-3-1 fields mean it.
  std::uint32_t value(std::uint32_t pixel) const {
    // Without this an empty mask would make top 0 and the division impossible.
    if (bits == 0) return 0;
    std::uint64_t v = (pixel & mask) >> shift;
    std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    // For 5 bits, v = 16 gives (4080 + 15) / 31 = 132. The 64-bit v keeps v x 255 from overflowing
    // in wide fields.
    return static_cast<std::uint32_t>((v * 255 + top / 2) / top);
  }
};

Refusal read_direct_bmp(ByteView file, const BmpHead& head, PictureFile& picture) {
  std::int64_t width = head.width, height = head.height, step = head.bits / 8;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32
  // x 4 = 12 bytes.
  std::int64_t stride = (width * head.bits + 31) / 32 * 4;
  Channel r(head.masks[0]), g(head.masks[1]), b(head.masks[2]);
  picture.direct_colour = true;
  picture.indexed.width = static_cast<std::int32_t>(width);
  picture.indexed.height = static_cast<std::int32_t>(height);
  picture.indexed.bits = static_cast<std::int32_t>(head.bits);
  picture.colours.assign(static_cast<std::size_t>(width * height), 0);
  // Every row lies inside the file: read_bmp_head checked it.
  for (std::int64_t y = 0; y < height; ++y) {
    std::int64_t row = head.pixel_offset + stride * (head.top_down ? y : height - 1 - y);
    for (std::int64_t x = 0; x < width; ++x) {
      std::int64_t at = row + step * x;
      // A 3-byte pixel is put together from two reads, since reading 4 bytes at the last pixel
      // could pass the end of the file.
      std::uint32_t pixel = step == 4   ? read_le32(file, at)
                            : step == 2 ? read_le16(file, at)
                                        : read_le16(file, at) |
                                              static_cast<std::uint32_t>(byte_at(file, at + 2)) << 16;
      picture.colours[static_cast<std::size_t>(y * width + x)] =
          colour15_from_rgb(r.value(pixel), g.value(pixel), b.value(pixel));
    }
  }
  return {};
}

Refusal read_any_bmp(ByteView file, PictureFile& picture) {
  BmpHead head;
  if (Refusal refused = read_bmp_head(file, head)) return refused;
  if (!head.indexed()) return read_direct_bmp(file, head, picture);
  return read_bmp(file, picture.indexed);
}

constexpr std::uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngHead {
  std::uint32_t width = 0, height = 0;
  // depth is bits a sample, not a pixel; methods is the compression and filter bytes ORed, so it
  // is 0 only when both are.
  std::int32_t depth = 0, colour_type = 0, interlace = 0, methods = 0;
  // grey, -, RGB, palette index, grey and alpha, -, RGBA
  std::int32_t channels() const {
    return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
  }
  // Of a row width pixels wide; sides are bounded before this is asked.
  std::int64_t row_bytes(std::int64_t width_of_row) const {
    return (width_of_row * channels() * depth + 7) / 8;
  }
  // How far back the row filters look for the left neighbour: 6 bytes for 16-bit RGB, and at least
  // 1 where several pixels share a byte.
  std::int32_t pixel_bytes() const { return std::max(1, channels() * depth / 8); }
};

// Must pass before png_passes is called: row sizes are worked out from these sides, and png_sample
// counts on a depth of 1, 2, 4, 8 or 16.
Refusal check_png_head(const PngHead& head) {
  if (Refusal refused = picture_size_refusal(head.width, head.height)) return refused;
  std::int32_t d = head.depth;
  bool low = d == 1 || d == 2 || d == 4 || d == 8;
  bool valid = head.colour_type == 0   ? low || d == 16
               : head.colour_type == 3 ? low
               : head.colour_type == 2 || head.colour_type == 4 || head.colour_type == 6
                   ? d == 8 || d == 16
                   : false;
  if (!valid) {
    return Refusal::because("colour type " + std::to_string(head.colour_type) + " with " +
                            std::to_string(d) + " bits a sample is no PNG picture");
  }
  if (head.methods != 0) return Refusal::because("an unknown PNG compression or filter method");
  if (head.interlace > 1) return Refusal::because("an unknown PNG interlace method");
  return {};
}

// Picks whichever of left, above and above-left is nearest to a + b - c; ties go to a, then b, and
// the order matters because the encoder used the same. For a = 10, b = 20, c = 12, p is 18, the
// distances are 8, 2 and 6, and b is taken.
int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A picture's rows as the file holds them: all of it, or one pass of seven
// when interlaced, every pass-th pixel from (x0, y0) on.
struct PngPass {
  std::int64_t x0 = 0, y0 = 0, dx = 1, dy = 1;
  std::int64_t width = 0, height = 0;
  std::int64_t offset = 0;  // of its first filter byte in the inflated data
};

std::vector<PngPass> png_passes(const PngHead& head) {
  static const std::int64_t Adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::vector<PngPass> passes;
  std::int64_t offset = 0;
  for (int p = 0; p < (head.interlace == 1 ? 7 : 1); ++p) {
    PngPass pass;
    if (head.interlace == 1)
      pass = {Adam7[p][0], Adam7[p][1], Adam7[p][2], Adam7[p][3], 0, 0, 0};
    // Pixels from x0 on, divided by the step and rounded up: in an interlaced picture 5 wide the
    // second pass has (5 - 4 + 7) / 8 = 1 column, the third (5 + 3) / 4 = 2.
    pass.width = head.width > pass.x0 ? (head.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
    pass.height = head.height > pass.y0 ? (head.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
    // Counting it would add a filter byte for each row of a pass without columns and shift the
    // offsets of the passes after it.
    if (pass.width == 0 || pass.height == 0) continue;  // an empty pass has no rows at all
    pass.offset = offset;
    offset += (head.row_bytes(pass.width) + 1) * pass.height;
    passes.push_back(pass);
  }
  return passes;
}

// The bytes the passes' rows take, filter bytes included.
std::int64_t png_data_bytes(const PngHead& head, const std::vector<PngPass>& passes) {
  if (passes.empty()) return 0;
  const PngPass& last = passes.back();
  return last.offset + (head.row_bytes(last.width) + 1) * last.height;
}

// Undoes the pass's row filters in place: each row is a filter byte, then its bytes.
Refusal unfilter(const PngHead& head, const PngPass& pass, Bytes& data) {
  std::int64_t row = head.row_bytes(pass.width), bpp = head.pixel_bytes();
  // Rows go top down and bytes left to right, because a, b and c must already be unfiltered when
  // they are used.
  for (std::int64_t y = 0; y < pass.height; ++y) {
    std::uint8_t* line = data.data() + pass.offset + y * (row + 1);
    // Skips the upper row's filter byte. A pass's first row has nothing above it, even though
    // another pass's data may lie just before.
    const std::uint8_t* above = y > 0 ? line - (row + 1) + 1 : nullptr;
    std::uint8_t filter = line[0];
    std::uint8_t* px = line + 1;
    if (filter > 4) return Refusal::because("bad PNG row filter");
    for (std::int64_t x = 0; x < row; ++x) {
      int a = x >= bpp ? px[x - bpp] : 0, b = above ? above[x] : 0,
          c = above && x >= bpp ? above[x - bpp] : 0;
      // The predictions are made in int, so the average of 200 and 100 is 150; only the final
      // addition wraps, 250 + 10 giving 4.
      int add = filter == 1   ? a
                : filter == 2 ? b
                : filter == 3 ? (a + b) / 2
                : filter == 4 ? paeth(a, b, c)
                              : 0;
      px[x] = static_cast<std::uint8_t>(px[x] + add);
    }
  }
  return {};
}

Refusal inflate_all(const Bytes& compressed, std::size_t expected, Bytes& out) {
  out.assign(expected, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Refusal::because("cannot start the PNG decompressor");
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(expected);
  int status = inflate(&z, Z_FINISH);
  std::size_t produced = expected - z.avail_out;
  inflateEnd(&z);
  // Z_BUF_ERROR comes when the input ran out or the room was full before the stream's end. The
  // count of bytes made then decides, so data beyond the expected rows is ignored.
  if ((status != Z_STREAM_END && status != Z_BUF_ERROR) || produced != expected)
    return Refusal::because("the PNG pixel data is damaged or short");
  return {};
}

// Sample i of a row: a palette index or a value of depth bits, the high
// byte of a 16-bit one.
std::uint32_t png_sample(const std::uint8_t* line, std::int64_t i, std::int32_t depth) {
  if (depth == 16) return line[2 * i];
  if (depth == 8) return line[i];
  // The first sample of a byte is in its high bits: at depth 2, sample 5 starts at bit 10, so byte
  // 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
  std::int64_t bit = i * depth;
  return static_cast<std::uint32_t>(line[bit / 8] >> (8 - depth - bit % 8) & ((1 << depth) - 1));
}

// Grey of fewer than 8 bits spread over 0 to 255.
std::uint32_t grey_level(std::uint32_t value, std::int32_t depth) {
  // 1, 3 and 15 divide 255 evenly, so a 4-bit 7 becomes exactly 119. A 16-bit sample was already
  // cut to its high byte by png_sample.
  return depth >= 8 ? value : value * 255 / ((1u << depth) - 1);
}

// Spreads one pass's pixels over the picture, whose pixels or colours must already have room for
// all of it. Alpha samples are stepped over, never read.
void take_png_pass(const PngHead& head, const PngPass& pass, const Bytes& data,
                   PictureFile& picture) {
  std::int64_t row = head.row_bytes(pass.width), channels = head.channels();
  std::int32_t depth = head.depth;
  bool grey = head.colour_type == 0 || head.colour_type == 4;
  for (std::int64_t y = 0; y < pass.height; ++y) {
    const std::uint8_t* line = data.data() + pass.offset + y * (row + 1) + 1;
    for (std::int64_t x = 0; x < pass.width; ++x) {
      // In the sixth pass, which starts at (1, 0) with steps of 2, pixel (2, 1) lands in column 5
      // of row 2: index 21 in a picture 8 wide.
      std::size_t at = static_cast<std::size_t>((pass.y0 + y * pass.dy) * head.width + pass.x0 +
                                                x * pass.dx);
      std::int64_t first = x * channels;
      if (!picture.direct_colour) {
        picture.indexed.pixels[at] = static_cast<std::uint8_t>(png_sample(line, first, depth));
      } else if (grey) {
        std::uint32_t level = grey_level(png_sample(line, first, depth), depth);
        picture.colours[at] = colour15_from_rgb(level, level, level);
      } else {
        picture.colours[at] =
            colour15_from_rgb(png_sample(line, first, depth), png_sample(line, first + 1, depth),
                              png_sample(line, first + 2, depth));
      }
    }
  }
}

// What a PNG file's chunks give, read in order up to IEND.
struct PngChunks {
  PngHead head;
  std::vector<Colour15> palette;
  Bytes compressed;  // every IDAT chunk's data, joined
  bool seen_head = false, ended = false;
};

// Takes what one chunk gives; refused for a head chunk of the wrong length.
Refusal take_png_chunk(ByteView type, ByteView body, PngChunks& chunks) {
  if (starts_with(type, "IHDR")) {
    if (body.size != 13)
      return Refusal::because("a PNG head chunk of " + std::to_string(body.size) +
                              " bytes, not 13");
    PngHead& head = chunks.head;
    head.width = read_be32(body, 0), head.height = read_be32(body, 4);
    head.depth = byte_at(body, 8), head.colour_type = byte_at(body, 9);
    head.methods = byte_at(body, 10) | byte_at(body, 11);
    head.interlace = byte_at(body, 12);
    chunks.seen_head = true;
  } else if (starts_with(type, "PLTE")) {
    std::vector<Colour15>& palette = chunks.palette;
    // A later palette replaces an earlier one. Bytes after the last whole entry are dropped: 8
    // bytes give 2 entries.
    palette.clear();
    for (std::int64_t i = 0; i + 3 <= body.size && palette.size() < 256; i += 3) {
      palette.push_back(colour15_from_rgb(static_cast<std::uint32_t>(byte_at(body, i)),
                                          static_cast<std::uint32_t>(byte_at(body, i + 1)),
                                          static_cast<std::uint32_t>(byte_at(body, i + 2))));
    }
  } else if (starts_with(type, "IDAT")) {
    // The zlib stream may be cut between chunks at any byte, so it is joined here and inflated
    // only once the end is reached.
    chunks.compressed.insert(chunks.compressed.end(), body.data, body.data + body.size);
  } else if (starts_with(type, "IEND")) {
    chunks.ended = true;
  }
  // tRNS and the rest: what is transparent keeps its colour or index.
  return {};
}

// The file's chunks from its signature to IEND, each whole and its checksum right.
Refusal read_png_chunks(ByteView file, PngChunks& chunks) {
  if (file.size < 8 || !std::equal(PngSignature, PngSignature + 8, file.data))
    return Refusal::because("not a PNG file");
  // The 12 bytes are the length, type and checksum that even an empty chunk has. Bytes after IEND
  // are not looked at.
  for (std::int64_t pos = 8; pos + 12 <= file.size && !chunks.ended;) {
    std::int64_t length = read_be32(file, pos);
    // The loop's condition keeps the right side from being negative, and a 64-bit length holds any
    // 32-bit value, so this comparison cannot overflow.
    if (length > file.size - pos - 12)
      return Refusal::because("a PNG chunk runs past the end of the file");
    ByteView type{file.data + pos + 4, 4}, body{file.data + pos + 8, length};
    // The checksum covers the type and the data but not the length field, hence the 4 added.
    std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, file.data + pos + 4, static_cast<uInt>(length + 4)));
    if (crc != read_be32(file, pos + 8 + length))
      return Refusal::because("a PNG chunk's checksum is wrong");
    if (Refusal refused = take_png_chunk(type, body, chunks)) return refused;
    pos += 12 + length;
  }
  if (!chunks.seen_head || !chunks.ended)
    return Refusal::because("a PNG file without its head or end");
  return {};
}

// The picture of the passes' unfiltered rows.
void take_png_picture(const PngChunks& chunks, const std::vector<PngPass>& passes,
                      const Bytes& data, PictureFile& picture) {
  const PngHead& head = chunks.head;
  IndexedPicture& indexed = picture.indexed;
  indexed.width = static_cast<std::int32_t>(head.width);
  indexed.height = static_cast<std::int32_t>(head.height);
  // Bits a pixel: 8-bit RGB gives 24, a palette picture just its depth.
  indexed.bits = head.colour_type == 3 ? head.depth : head.depth * head.channels();
  picture.direct_colour = head.colour_type != 3;
  std::size_t count = std::size_t{head.width} * head.height;
  if (picture.direct_colour) {
    picture.colours.assign(count, 0);
  } else {
    indexed.palette = chunks.palette;
    indexed.pixels.assign(count, 0);
  }
  for (const PngPass& pass : passes) take_png_pass(head, pass, data, picture);
}

}  // namespace

// picture is written only by take_png_picture, the last step, so a refusal here leaves it as it
// was passed in.
Refusal read_png(ByteView file, PictureFile& picture) {
  PngChunks chunks;
  if (Refusal refused = read_png_chunks(file, chunks)) return refused;
  const PngHead& head = chunks.head;
  if (Refusal refused = check_png_head(head)) return refused;
  if (head.colour_type == 3 && chunks.palette.empty())
    return Refusal::because("an indexed PNG without a palette");
  std::vector<PngPass> passes = png_passes(head);
  Bytes data;
  if (Refusal refused = inflate_all(chunks.compressed,
                                    static_cast<std::size_t>(png_data_bytes(head, passes)), data))
    return refused;
  for (const PngPass& pass : passes) {
    if (Refusal refused = unfilter(head, pass, data)) return refused;
  }
  take_png_picture(chunks, passes, data, picture);
  return {};
}

Refusal read_picture_file(ByteView file, PictureFile& picture) {
  picture = PictureFile{};
  // Four bytes choose the reader, but read_png_chunks asks for all eight, so a file whose
  // signature is spoiled further on is refused as a PNG, not tried as a BMP.
  Refusal refused =
      starts_with(file, "\x89PNG") ? read_png(file, picture) : read_any_bmp(file, picture);
  // Only picture_size_refusal's words begin so.
  picture.size_refused = refused.why().rfind("is ", 0) == 0;
  return refused;
}
