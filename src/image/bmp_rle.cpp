#include "image/bmp_rle.h"

namespace {

// Where the runs write: column x of the row-th row in the file's order.
struct RleCursor {
  const BmpHead& head;
  std::vector<std::uint8_t>& pixels;
  std::int64_t x = 0, row = 0;

  // Room for count more pixels on this row; refused with why not, otherwise.
  Refusal room_for(std::int64_t count) const {
    if (row >= head.height)
      return Refusal::because("its RLE pixels run past the picture's last row (" +
                              std::to_string(head.height) + " rows)");
    if (x + count > head.width)
      return Refusal::because("an RLE run passes the end of row " + std::to_string(row) + " (" +
                              std::to_string(head.width) + " pixels)");
    return {};
  }
  void put(std::uint8_t index) {
    std::int64_t y = head.top_down ? row : head.height - 1 - row;
    pixels[static_cast<std::size_t>(y * head.width + x)] = index;
    ++x;
  }
};

}  // namespace

Refusal expand_bmp_rle(ByteView file, const BmpHead& head, std::vector<std::uint8_t>& pixels) {
  bool four = head.compression == BmpRle4;
  RleCursor at{head, pixels};
  const char* short_data = "its RLE pixels end before their end-of-picture mark";
  // Every step takes at least two bytes: the loop ends with the file.
  for (std::int64_t pos = head.pixel_offset;;) {
    if (pos + 2 > file.size) return Refusal::because(short_data);
    std::int64_t count = file.data[pos], value = file.data[pos + 1];
    pos += 2;
    if (count > 0) {  // a run of one index, or of two alternating
      if (Refusal refused = at.room_for(count)) return refused;
      for (std::int64_t i = 0; i < count; ++i)
        at.put(static_cast<std::uint8_t>(!four ? value : i % 2 == 0 ? value >> 4 : value & 15));
    } else if (value == 0) {  // end of row
      at.x = 0, ++at.row;
    } else if (value == 1) {  // end of picture
      return {};
    } else if (value == 2) {  // move right and up
      if (pos + 2 > file.size) return Refusal::because(short_data);
      at.x += file.data[pos], at.row += file.data[pos + 1];
      pos += 2;
      if (at.x > head.width || at.row > head.height)
        return Refusal::because("an RLE move goes past the picture's edge");
    } else {  // that many indexes as they are, padded to 16 bits
      std::int64_t bytes = four ? (value + 1) / 2 : value;
      if (pos + bytes > file.size) return Refusal::because(short_data);
      if (Refusal refused = at.room_for(value)) return refused;
      for (std::int64_t i = 0; i < value; ++i) {
        std::uint8_t byte = file.data[pos + (four ? i / 2 : i)];
        at.put(static_cast<std::uint8_t>(!four ? byte : i % 2 == 0 ? byte >> 4 : byte & 15));
      }
      pos += bytes + bytes % 2;
    }
  }
}
