#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/extract_archive.h"
#include "bmp/write_bmp.h"
#include "cmp-pack/entries.h"
#include "cmp-pack/lz_compress.h"
#include "decoders/decode_pac.h"
#include "decoders/decode_scb8.h"
#include "decoders/decode_seg.h"
#include "decoders/lz_expand.h"

namespace {

// Pictures read back with cmp-pack's reader per input; the rest only have
// their size field checked.
constexpr int PicturesReadBack = 4;
// One input stays quick: a set's picture count and an archive's entry count
// are cut to these before the input is run. Every picture of a set and every
// entry go through the same code, so nothing is left unreached; the tests run
// the full counts.
constexpr std::int32_t MaxSetPictures = 32;
constexpr std::int32_t MaxArchiveEntries = 16;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

std::uint32_t le32(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

ExtractState& harness_state();

// Pictures are written into memory and checked when the next one opens or
// the input ends.
struct CapturedPicture {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  bool pending = false;
  int count = 0;
};
CapturedPicture captured;

void check_captured_picture() {
  if (!captured.pending) return;
  captured.pending = false;
  const std::uint8_t* bytes = captured.bytes;
  check(captured.size >= 54 && bytes[0] == 'B' && bytes[1] == 'M', "a BMP head");
  check(le32(bytes + 2) == captured.size, "the size field equals the file's length");
  if (captured.count <= PicturesReadBack) {
    IndexedPicture picture;
    check(read_bmp({bytes, static_cast<std::int64_t>(captured.size)}, picture).empty(),
          "cmp-pack reads it back");
    check(picture.width == static_cast<std::int32_t>(le32(bytes + 18)), "the width read back");
    check(picture.height == static_cast<std::int32_t>(le32(bytes + 22)), "the height read back");
  }
}

void capture_picture(ExtractState& state, const std::string&, std::int32_t colours) {
  check(std::int64_t{state.width} * state.height <= PixelBytes,
        "the picture fits the pixel buffer");
  ++captured.count;
  encode_bmp(state, colours, state.picture_file);
  captured.bytes = state.picture_file.data();
  captured.size = state.picture_file.size();
  captured.pending = true;
  check_captured_picture();
}

RunHooks capturing_hooks() {
  RunHooks hooks;
  hooks.picture = capture_picture;
  return hooks;
}

ExtractState& harness_state() {
  static ExtractState* state = [] {
    auto* made = new ExtractState;
    check(allocate_buffers(*made), "buffers");
    static const RunHooks capturing = capturing_hooks();
    made->hooks = &capturing;
    return made;
  }();
  return *state;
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

// The count may share bytes with the set block's own offset, so cutting one
// can move the other: cut until both hold still, or leave no set at all.
void cut_set(std::uint8_t* entry, std::int64_t size, std::int32_t most = MaxSetPictures) {
  for (int round = 0; round < 8; ++round) {
    std::int64_t set = read_be24({entry, size}, 17);
    if (byte_at({entry, size}, set) != 'C' || read_be16({entry, size}, set + 6) <= most) return;
    cut_count(entry, size, set + 6, most);
  }
  std::memset(entry, 0,
              static_cast<std::size_t>(std::min<std::int64_t>(size, 20)));  // no set block
}

// Loads the input as the walker loads an entry: at most the chunk buffer's size.
ByteView load_entry(const std::uint8_t* data, std::size_t size) {
  ExtractState& state = harness_state();
  state.chunk_length = static_cast<std::int32_t>(std::min<std::size_t>(size, ChunkBytes));
  if (state.chunk_length > 0)
    std::memcpy(state.chunk.get(), data, static_cast<std::size_t>(state.chunk_length));
  captured.count = 0;
  return entry_view(state);
}

bool same_pixels(const ExtractState& state, const IndexedPicture& picture) {
  return picture.pixels.empty() ||
         std::memcmp(state.pixels.get(), picture.pixels.data(), picture.pixels.size()) == 0;
}

void write_single_picture() {
  emit_picture(harness_state(), "FUZZ", 256);
}

}  // namespace

void cut_archive_counts(Bytes& archive, std::int32_t entries, std::int32_t set_pictures) {
  std::int64_t length = static_cast<std::int64_t>(archive.size());
  cut_count(archive.data(), length, 8, entries);
  for (std::int64_t record = 16; record < 16 + 4 * std::int64_t{entries} && record + 4 <= length;
       record += 4) {
    std::int64_t start = std::int64_t{read_be16({archive.data(), length}, record)} * SectorSize;
    std::int64_t loaded = std::min<std::int64_t>(length - start, ChunkBytes);
    if (start < length && starts_with({archive.data() + start, loaded}, "PAC")) {
      cut_set(archive.data() + start, loaded, set_pictures);
    }
  }
}

void fuzz_archive(const std::uint8_t* data, std::size_t size) {
  ExtractState& state = harness_state();
  captured.count = 0;
  Bytes archive(data, data + size);
  cut_archive_counts(archive, MaxArchiveEntries, MaxSetPictures);
  state.archive_stream =
      size > 0 ? fmemopen(archive.data(), size, "rb") : std::fopen("/dev/null", "rb");
  check(state.archive_stream != nullptr, "the archive stream");
  extract_archive(state, "FUZZ");
  std::fclose(state.archive_stream);
  state.archive_stream = nullptr;
  check_captured_picture();
}

void fuzz_lz(const std::uint8_t* data, std::size_t size) {
  ExtractState& state = harness_state();
  std::int32_t expanded = expand_entry(state, load_entry(data, size));
  check(expanded >= 0 && expanded <= PixelBytes, "the expansion stays in the pixel buffer");
  if (take_expanded_picture(state, expanded)) {
    check(std::int64_t{state.width} * state.height <= PixelBytes - PlainLayout::PixelsAt,
          "the record fits");
    write_single_picture();
  }
}

void fuzz_seg(const std::uint8_t* data, std::size_t size) {
  decode_seg(harness_state(), load_entry(data, size));
  write_single_picture();
}

void fuzz_pac(const std::uint8_t* data, std::size_t size) {
  ByteView entry = load_entry(data, size);
  cut_set(harness_state().chunk.get(), entry.size);  // decode_pac does not look at the magic
  decode_pac(harness_state(), entry, 1, 2, "FUZZ");
  check_captured_picture();
}

void fuzz_scb8(const std::uint8_t* data, std::size_t size) {
  if (decode_scb8(harness_state(), load_entry(data, size))) write_single_picture();
}

void fuzz_bmp(const std::uint8_t* data, std::size_t size) {
  IndexedPicture picture;
  if (!read_bmp({data, static_cast<std::int64_t>(size)}, picture).empty()) return;
  check(picture.pixels.size() ==
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
        "one index per pixel");
  check(picture.palette.size() <= 256, "at most 256 colours");
  // What cmp-pack builds from the picture, the extractor reads back as it was.
  ExtractState& state = harness_state();
  Bytes entry;
  if (make_plain_entry(picture, entry).empty()) {
    check(take_plain_picture(state, load_entry(entry.data(), entry.size()), PixelBytes),
          "a plain picture");
    check(same_pixels(state, picture), "plain pixels");
  }
  if (picture.pixels.size() <= 4096 && make_compressed_entry(picture, entry).empty()) {
    ByteView view = load_entry(entry.data(), entry.size());
    check(take_expanded_picture(state, expand_entry(state, view)), "a compressed picture");
    check(same_pixels(state, picture), "expanded pixels");
  }
}

FuzzEntryPoint fuzz_entry_point(const char* target) {
  static const struct {
    const char* name;
    FuzzEntryPoint entry_point;
  } targets[] = {{"archive", fuzz_archive}, {"lz", fuzz_lz},     {"seg", fuzz_seg},
                 {"pac", fuzz_pac},         {"scb8", fuzz_scb8}, {"bmp", fuzz_bmp},
                 {"repack", fuzz_repack},   {"png", fuzz_png}};
  for (const auto& known : targets) {
    if (std::strcmp(known.name, target) == 0) return known.entry_point;
  }
  return nullptr;
}
