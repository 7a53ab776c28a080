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
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    while ((m >> shift & 1) == 0) ++shift;
    while (bits < 32 - shift && (m >> (shift + bits) & 1) != 0) ++bits;
  }
  std::uint32_t value(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    std::uint32_t v = (pixel & mask) >> shift;
    return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
  }
};

std::string read_direct_bmp(ByteView file, PictureFile& picture) {
  std::int64_t pixel_offset = static_cast<std::int32_t>(read_le32(file, 10));
  std::int64_t info_size = read_le32(file, 14);
  std::int64_t width = static_cast<std::int32_t>(read_le32(file, 18));
  std::int64_t height = static_cast<std::int32_t>(read_le32(file, 22));
  std::int64_t bits = read_le16(file, 28);
  std::uint32_t compression = read_le32(file, 30);
  if (info_size < 40 || info_size > 1024) return "unsupported BMP header";
  std::uint32_t red = 0xFF0000, green = 0xFF00, blue = 0xFF;
  if (compression == 3 && bits == 32) {  // masks in the header, or after a 40-byte one
    red = read_le32(file, 54), green = read_le32(file, 58), blue = read_le32(file, 62);
  } else if (compression != 0) {
    return "compressed BMP files are not supported";
  }
  bool top_down = height < 0;
  if (top_down) height = -height;
  std::string size_refusal = picture_size_refusal(width, height);
  if (!size_refusal.empty()) return size_refusal;
  std::int64_t stride = (width * bits + 31) / 32 * 4;
  if (pixel_offset < 0 || pixel_offset + stride * height > file.size)
    return "pixels run past the end of the file";
  Channel r(red), g(green), b(blue);
  std::int64_t step = bits / 8;
  picture.direct_colour = true;
  picture.indexed.width = static_cast<std::int32_t>(width);
  picture.indexed.height = static_cast<std::int32_t>(height);
  picture.indexed.bits = static_cast<std::int32_t>(bits);
  picture.colours.assign(static_cast<std::size_t>(width * height), 0);
  for (std::int64_t y = 0; y < height; ++y) {
    std::int64_t row = pixel_offset + stride * (top_down ? y : height - 1 - y);
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t pixel =
          step == 4 ? read_le32(file, row + 4 * x)
                    : read_le16(file, row + 3 * x) |
                          static_cast<std::uint32_t>(byte_at(file, row + 3 * x + 2)) << 16;
      picture.colours[static_cast<std::size_t>(y * width + x)] =
          colour15_from_rgb(r.value(pixel), g.value(pixel), b.value(pixel));
    }
  }
  return "";
}

std::string read_any_bmp(ByteView file, PictureFile& picture) {
  std::uint32_t bits = read_le16(file, 28);
  if (file.size >= 54 && starts_with(file, "BM") && (bits == 24 || bits == 32))
    return read_direct_bmp(file, picture);
  return read_bmp(file, picture.indexed);
}

constexpr std::uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngHead {
  std::uint32_t width = 0, height = 0;
  std::int32_t depth = 0, colour_type = 0, interlace = 0;
  std::int32_t channels() const { return colour_type == 2 ? 3 : colour_type == 6 ? 4 : 1; }
  std::int64_t row_bytes() const { return (std::int64_t{width} * channels() * depth + 7) / 8; }
  std::int32_t pixel_bytes() const { return std::max(1, channels() * depth / 8); }
};

std::string check_png_head(const PngHead& head) {
  std::string size_refusal = picture_size_refusal(head.width, head.height);
  if (!size_refusal.empty()) return size_refusal;
  if (head.interlace != 0) return "interlaced PNG files are not supported";
  bool indexed = head.colour_type == 3 &&
                 (head.depth == 1 || head.depth == 2 || head.depth == 4 || head.depth == 8);
  bool direct = (head.colour_type == 2 || head.colour_type == 6) && head.depth == 8;
  if (!indexed && !direct) return "not an indexed, RGB or RGBA PNG of 8 bits a sample";
  return "";
}

int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the row filters in place: each row is a filter byte, then row_bytes.
std::string unfilter(const PngHead& head, Bytes& data) {
  std::int64_t row = head.row_bytes(), bpp = head.pixel_bytes();
  for (std::int64_t y = 0; y < head.height; ++y) {
    std::uint8_t* line = data.data() + y * (row + 1);
    const std::uint8_t* above = y > 0 ? line - (row + 1) + 1 : nullptr;
    std::uint8_t filter = line[0];
    std::uint8_t* px = line + 1;
    if (filter > 4) return "bad PNG row filter";
    for (std::int64_t x = 0; x < row; ++x) {
      int a = x >= bpp ? px[x - bpp] : 0, b = above ? above[x] : 0,
          c = above && x >= bpp ? above[x - bpp] : 0;
      int add = filter == 1   ? a
                : filter == 2 ? b
                : filter == 3 ? (a + b) / 2
                : filter == 4 ? paeth(a, b, c)
                              : 0;
      px[x] = static_cast<std::uint8_t>(px[x] + add);
    }
  }
  return "";
}

std::string inflate_all(const Bytes& compressed, std::size_t expected, Bytes& out) {
  out.assign(expected, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "cannot start the PNG decompressor";
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(expected);
  int status = inflate(&z, Z_FINISH);
  std::size_t produced = expected - z.avail_out;
  inflateEnd(&z);
  if ((status != Z_STREAM_END && status != Z_BUF_ERROR) || produced != expected)
    return "the PNG pixel data is damaged or short";
  return "";
}

void take_png_pixels(const PngHead& head, const Bytes& data, const std::vector<Colour15>& palette,
                     PictureFile& picture) {
  IndexedPicture& indexed = picture.indexed;
  indexed.width = static_cast<std::int32_t>(head.width);
  indexed.height = static_cast<std::int32_t>(head.height);
  indexed.bits = head.colour_type == 3 ? head.depth : 8 * head.channels();
  picture.direct_colour = head.colour_type != 3;
  std::size_t count = std::size_t{head.width} * head.height;
  if (picture.direct_colour) {
    picture.colours.assign(count, 0);
  } else {
    indexed.palette = palette;
    indexed.pixels.assign(count, 0);
  }
  std::int64_t row = head.row_bytes();
  for (std::int64_t y = 0; y < head.height; ++y) {
    const std::uint8_t* line = data.data() + y * (row + 1) + 1;
    for (std::int64_t x = 0; x < head.width; ++x) {
      std::size_t at = static_cast<std::size_t>(y * head.width + x);
      if (picture.direct_colour) {
        const std::uint8_t* p = line + x * head.channels();
        picture.colours[at] = colour15_from_rgb(p[0], p[1], p[2]);
      } else {
        std::int64_t bit = x * head.depth;
        int shift = 8 - head.depth - static_cast<int>(bit % 8);
        indexed.pixels[at] =
            static_cast<std::uint8_t>(line[bit / 8] >> shift & ((1 << head.depth) - 1));
      }
    }
  }
}

}  // namespace

std::string read_png(ByteView file, PictureFile& picture) {
  if (file.size < 8 || !std::equal(PngSignature, PngSignature + 8, file.data))
    return "not a PNG file";
  PngHead head;
  std::vector<Colour15> palette;
  Bytes compressed;
  bool seen_head = false, ended = false;
  for (std::int64_t pos = 8; pos + 12 <= file.size && !ended;) {
    std::int64_t length = read_be32(file, pos);
    if (pos + 12 + length > file.size) return "a PNG chunk runs past the end of the file";
    ByteView type{file.data + pos + 4, 4}, body{file.data + pos + 8, length};
    std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, file.data + pos + 4, static_cast<uInt>(length + 4)));
    if (crc != read_be32(file, pos + 8 + length)) return "a PNG chunk's checksum is wrong";
    if (starts_with(type, "IHDR")) {
      head.width = read_be32(body, 0), head.height = read_be32(body, 4);
      head.depth = byte_at(body, 8), head.colour_type = byte_at(body, 9);
      head.interlace = byte_at(body, 12);
      seen_head = true;
    } else if (starts_with(type, "PLTE")) {
      palette.clear();
      for (std::int64_t i = 0; i + 3 <= length && palette.size() < 256; i += 3) {
        palette.push_back(colour15_from_rgb(static_cast<std::uint32_t>(byte_at(body, i)),
                                            static_cast<std::uint32_t>(byte_at(body, i + 1)),
                                            static_cast<std::uint32_t>(byte_at(body, i + 2))));
      }
    } else if (starts_with(type, "IDAT")) {
      compressed.insert(compressed.end(), body.data, body.data + length);
    } else if (starts_with(type, "IEND")) {
      ended = true;
    }
    pos += 12 + length;
  }
  if (!seen_head || !ended) return "a PNG file without its head or end";
  std::string error = check_png_head(head);
  if (!error.empty()) return error;
  if (head.colour_type == 3 && palette.empty()) return "an indexed PNG without a palette";
  Bytes data;
  error =
      inflate_all(compressed, static_cast<std::size_t>((head.row_bytes() + 1) * head.height), data);
  if (error.empty()) error = unfilter(head, data);
  if (error.empty()) take_png_pixels(head, data, palette, picture);
  return error;
}

std::string read_picture_file(ByteView file, PictureFile& picture) {
  picture = PictureFile{};
  std::string why =
      starts_with(file, "\x89PNG") ? read_png(file, picture) : read_any_bmp(file, picture);
  // Only picture_size_refusal's words begin so.
  picture.size_refused = why.rfind("is ", 0) == 0;
  return why;
}
