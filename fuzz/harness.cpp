// What the fuzz targets share (harness_parts.h), and each target by its name.
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoders/extract_archive.h"
#include "format/entry_kind.h"
#include "harness_parts.h"
#include "image/write_bmp.h"

namespace {

// A compressed entry's payload length is cut so that the payload ends at most
// this many bytes past the input: the expander still reads zeros past the
// entry, but a few bytes no longer expand into the whole pixel buffer.
constexpr std::int64_t PayloadPastInput = 64;
// Picture files up to this length are kept whole and read back by cmp-pack's
// reader, every pixel compared; of longer ones the head and palette are kept
// and checked, and the length.
constexpr std::size_t KeptBytes = 16 * 1024;

std::uint32_t le16(const std::uint8_t* bytes) {
  return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* bytes) {
  return le16(bytes) | le16(bytes + 2) << 16;
}

// The picture file being checked, and its length.
struct CapturedPicture {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};
CapturedPicture captured;

// The pixel index of column x in a row of the pixel buffer, 4 or 8 bits a pixel.
std::uint8_t state_pixel(const std::uint8_t* row, std::int32_t x, std::uint32_t bits) {
  if (bits == 8) return row[x];
  return static_cast<std::uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
}

// The file just made is the current picture as a BMP file: its head says so,
// its length is what its rows take, its palette reads back as the current one
// and, for a file kept whole, cmp-pack's reader gets back every pixel.
void check_captured_picture() {
  const ExtractState& state = harness_state();
  const std::uint8_t* bytes = captured.bytes;
  check(captured.size >= 54 && bytes[0] == 'B' && bytes[1] == 'M', "a BMP head");
  check(le32(bytes + 2) == captured.size, "the size field equals the file's length");
  std::uint32_t bits = le16(bytes + 28);
  check(bits == 8 || bits == 4, "8 or 4 bits a pixel");
  std::uint32_t colours = 1u << bits;
  check(le32(bytes + 14) == 40 && le16(bytes + 26) == 1 && le32(bytes + 30) == 0 &&
            le32(bytes + 46) == colours,
        "an uncompressed palette picture with every colour listed");
  check(le32(bytes + 10) == 54 + 4 * colours, "the pixels follow the palette");
  check(le32(bytes + 18) == static_cast<std::uint32_t>(state.width) &&
            le32(bytes + 22) == static_cast<std::uint32_t>(state.height),
        "the picture's size");
  std::uint64_t stride =
      (std::uint64_t{static_cast<std::uint32_t>(state.width)} * bits + 31) / 32 * 4;
  check(captured.size == 54 + 4 * colours + stride * static_cast<std::uint32_t>(state.height),
        "the file holds the pixel rows, each padded to four bytes");
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* entry = bytes + 54 + 4 * i;
    check(entry[3] == 0 &&
              colour15_from_rgb(entry[2], entry[1], entry[0]) == (state.palette[i] & 0x7FFF),
          "the palette reads back");
  }
  // A picture of no pixels is written, but no entry is built from one: the reader refuses it.
  if (captured.size > KeptBytes || state.width == 0 || state.height == 0) return;
  IndexedPicture picture;
  check(!read_bmp({bytes, static_cast<std::int64_t>(captured.size)}, picture),
        "cmp-pack reads it back");
  check(picture.width == state.width && picture.height == state.height, "the size read back");
  std::size_t row_bytes = bits == 8 ? picture.width : picture.width / 2;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = state.pixels.get() + y * row_bytes;
    const std::uint8_t* read = picture.pixels.data() + y * picture.width;
    for (std::int32_t x = 0; x < picture.width; ++x)
      check(read[x] == state_pixel(row, x, bits), "the pixels read back");
  }
}

// Pictures are made in memory and checked while the state still holds what
// they were made from.
void capture_picture(ExtractState& state, const std::string&, std::int32_t colours) {
  check(std::int64_t{state.width} * state.height <= PixelBytes,
        "the picture fits the pixel buffer");
  encode_bmp(state, colours, state.picture_file);
  captured.bytes = state.picture_file.data();
  captured.size = state.picture_file.size();
  check_captured_picture();
}

void cut_count(std::uint8_t* bytes, std::int64_t size, std::int64_t at, std::int32_t most) {
  if (at < 0 || at >= size || read_be16({bytes, size}, at) <= most) return;
  if (at + 1 == size) {  // only the high byte is in the input: the count becomes 0
    bytes[at] = 0;
    return;
  }
  bytes[at] = static_cast<std::uint8_t>(most >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(most);
}

}  // namespace

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

ExtractState& harness_state() {
  static ExtractState* state = [] {
    auto* made = new ExtractState;
    check(allocate_buffers(*made), "buffers");
    static const RunHooks capturing{capture_picture};
    made->hooks = &capturing;
    return made;
  }();
  return *state;
}

// The count may share bytes with the set block's own offset, so cutting one
// can move the other: cut until both hold still, or leave no set at all.
void cut_set(std::uint8_t* entry, std::int64_t size, std::int32_t most) {
  for (int round = 0; round < 8; ++round) {
    std::int64_t set = read_be24({entry, size}, 17);
    if (byte_at({entry, size}, set) != 'C' || read_be16({entry, size}, set + 6) <= most) return;
    cut_count(entry, size, set + 6, most);
  }
  std::memset(entry, 0,
              static_cast<std::size_t>(std::min<std::int64_t>(size, 20)));  // no set block
}

// Cuts the payload length in bytes 1 to 3 of a compressed entry of which
// `present` bytes came from the input. Of a length whose low bytes lie past
// the input, and so read as zero, the bytes that are there are cut.
void cut_payload(std::uint8_t* entry, std::int64_t present) {
  std::int64_t most = present + PayloadPastInput - 4;
  if (read_be24({entry, present}, 1) <= most) return;
  for (std::int64_t at = 1; at <= 3 && at < present; ++at)
    entry[at] = static_cast<std::uint8_t>(most >> (8 * (3 - at)));
}

// Loads the input as the walker loads an entry: at most the chunk buffer's size.
ByteView load_fuzz_entry(const std::uint8_t* data, std::size_t size) {
  ExtractState& state = harness_state();
  state.chunk_length = static_cast<std::int32_t>(std::min<std::size_t>(size, ChunkBytes));
  if (state.chunk_length > 0)
    std::memcpy(state.chunk.get(), data, static_cast<std::size_t>(state.chunk_length));
  return entry_view(state);
}

// The state holds the picture: its size, pixels and the first `colours`
// palette entries (black past the picture's own palette).
void check_taken(const ExtractState& state, const IndexedPicture& picture, std::int32_t colours,
                 const char* what) {
  check(state.width == picture.width && state.height == picture.height, what);
  check(picture.pixels.empty() ||
            std::memcmp(state.pixels.get(), picture.pixels.data(), picture.pixels.size()) == 0,
        what);
  for (std::int32_t i = 0; i < colours; ++i) {
    std::size_t at = static_cast<std::size_t>(i);
    check(state.palette[at] == (at < picture.palette.size() ? picture.palette[at] : 0), what);
  }
}

void write_single_picture() {
  emit_picture(harness_state(), "FUZZ", 256);
}

void cut_archive_counts(Bytes& archive, std::int32_t entries, std::int32_t set_pictures) {
  std::int64_t length = static_cast<std::int64_t>(archive.size());
  cut_count(archive.data(), length, 8, entries);
  for (std::int64_t record = 16; record < 16 + 4 * std::int64_t{entries} && record + 4 <= length;
       record += 4) {
    ByteView head{archive.data(), length};
    std::int64_t start = std::int64_t{read_be16(head, record)} * SectorSize;
    std::int64_t loaded =
        std::int64_t{std::min(read_be16(head, record + 2), ChunkSectors)} * SectorSize;
    if (start >= length) continue;
    // What the walker loads of the entry from the input; past it, zeros.
    std::int64_t present = std::min(length - start, loaded);
    std::uint8_t* entry = archive.data() + start;
    if (starts_with({entry, present}, "PAC")) cut_set(entry, present, set_pictures);
    if (recognise_entry({entry, present}) == EntryKind::Compressed) cut_payload(entry, present);
  }
}

FuzzEntryPoint fuzz_entry_point(const char* target) {
  static const struct {
    const char* name;
    FuzzEntryPoint entry_point;
  } targets[] = {{"archive", fuzz_archive},  {"lz", fuzz_lz},         {"seg", fuzz_seg},
                 {"pac", fuzz_pac},          {"scb8", fuzz_scb8},     {"bmp", fuzz_bmp},
                 {"pack", fuzz_pack},        {"repack", fuzz_repack}, {"png", fuzz_png},
                 {"manifest", fuzz_manifest},
                 {"disc", fuzz_disc},        {"deflate", fuzz_deflate}};
  for (const auto& known : targets) {
    if (std::strcmp(known.name, target) == 0) return known.entry_point;
  }
  return nullptr;
}
