// The read targets: archives, entries and the files cmp-pack reads, each
// through the code that reads them, the pictures they give checked.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoders/decode_pac.h"
#include "decoders/decode_plain.h"
#include "decoders/decode_scb8.h"
#include "decoders/decode_seg.h"
#include "decoders/extract_archive.h"
#include "decoders/lz_expand.h"
#include "alloc_bound.h"
#include "harness.h"
#include "harness_parts.h"
#include "image/picture_file.h"
#include "system/paths.h"
#include "workflow/unpack.h"

void fuzz_archive(const std::uint8_t* data, std::size_t size) {
  ExtractState& state = harness_state();
  static Bytes archive;  // kept from input to input: no fresh pages for every copy
  archive.assign(data, data + size);
  cut_archive_counts(archive, MaxArchiveEntries, MaxSetPictures);
  state.archive_stream =
      size > 0 ? fmemopen(archive.data(), size, "rb") : std::fopen("/dev/null", "rb");
  check(state.archive_stream != nullptr, "the archive stream");
  extract_archive(state, "FUZZ");
  std::fclose(state.archive_stream);
  state.archive_stream = nullptr;
}

void fuzz_lz(const std::uint8_t* data, std::size_t size) {
  ExtractState& state = harness_state();
  ByteView entry = load_fuzz_entry(data, size);
  cut_payload(state.chunk.get(), entry.size);
  std::int32_t expanded = expand_entry(state, entry);
  check(expanded >= 0 && expanded <= PixelBytes, "the expansion stays in the pixel buffer");
  // The same expansion into a buffer of exactly `capacity` bytes, which ends
  // before the expansion does: it stops there, and what it wrote begins the
  // whole expansion. The stop falls within the first groups, where the
  // expander moves from whole groups to single items, at a point that moves
  // with the input's length.
  std::int32_t capacity = std::min(expanded - 1, 128 + static_cast<std::int32_t>(size % 128));
  if (capacity > 0) {
    std::vector<std::uint8_t> bounded(static_cast<std::size_t>(capacity));
    check(lz_expand(entry, bounded.data(), capacity) == capacity, "the expansion fills its room");
    check(std::memcmp(bounded.data(), state.pixels.get() - PlainLayout::PixelsAt, bounded.size()) ==
              0,
          "a shorter expansion is the start of the longer one");
  }
  if (take_expanded_picture(state, expanded)) {
    check(std::int64_t{state.width} * state.height <= PixelBytes - PlainLayout::PixelsAt,
          "the record fits");
    write_single_picture();
  }
}

void fuzz_seg(const std::uint8_t* data, std::size_t size) {
  decode_seg(harness_state(), load_fuzz_entry(data, size));
  write_single_picture();
}

void fuzz_pac(const std::uint8_t* data, std::size_t size) {
  ByteView entry = load_fuzz_entry(data, size);
  cut_set(harness_state().chunk.get(), entry.size);  // decode_pac does not look at the magic
  decode_pac(harness_state(), entry, 1, 2, "FUZZ");
}

void fuzz_scb8(const std::uint8_t* data, std::size_t size) {
  if (decode_scb8(harness_state(), load_fuzz_entry(data, size))) write_single_picture();
}

void fuzz_bmp(const std::uint8_t* data, std::size_t size) {
  IndexedPicture picture;
  if (read_bmp({data, static_cast<std::int64_t>(size)}, picture)) return;
  check(picture.bits == 8 || picture.bits == 4 || picture.bits == 1, "8, 4 or 1 bits a pixel");
  check(picture.pixels.size() ==
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
        "one index per pixel");
  check(picture.palette.size() <= 256, "at most 256 colours");
  for (std::uint8_t index : picture.pixels)
    check(index < (1u << picture.bits), "every index fits its bits");
}

void fuzz_png(const std::uint8_t* data, std::size_t size) {
  PictureFile picture;
  Refusal refused = read_picture_file({data, static_cast<std::int64_t>(size)}, picture);
  check(!refused || (picture.colours.empty() && picture.indexed.pixels.empty()),
          "a refused file allocates no pixels");
  if (refused) return;
  std::size_t pixels = static_cast<std::size_t>(picture.indexed.width) *
                       static_cast<std::size_t>(picture.indexed.height);
  check(pixels >= 1 && pixels <= static_cast<std::size_t>(PixelBytes),
          "no smaller and no larger than a picture can be");
  check(
      (picture.direct_colour ? picture.colours.size() : picture.indexed.pixels.size()) == pixels,
      "one value per pixel");
  check(picture.indexed.palette.size() <= 256, "at most 256 colours");
}

void fuzz_manifest(const std::uint8_t* data, std::size_t size) {
  std::string text(data, data + size);
  ManifestFacts facts;
  {
    MeasuredHeap heap;
    Refusal refused = read_manifest(text, facts);
    check(heap.peak() <= HeapPerTextByte * size + HeapBeyondText,
          "reading a manifest takes heap in proportion to its text");
    if (refused) return;
  }
  // Each name read stands in the text between its quotes (as its bytes, as
  // escapes or as hexadecimal digits, none shorter than the bytes they give).
  std::size_t name_bytes = facts.name.size() + 2;
  for (const std::string& file : facts.pictures) name_bytes += file.size() + 2;
  check(name_bytes <= size, "no more names than the text holds");
  bool controls = has_control_character(facts.name);
  for (const std::string& file : facts.pictures) controls = controls || has_control_character(file);
  check(!controls, "no control character (NUL included) in a name");
  // The facts written again as a manifest read back as the same facts.
  ArchiveNotes notes;
  notes.name = facts.name;
  notes.size = facts.size;
  notes.sha256 = facts.sha256;
  EntryNote entry;
  for (const std::string& file : facts.pictures) entry.pictures.push_back({file, 1, 1, 256});
  notes.entries.push_back(entry);
  ManifestFacts again;
  check(!read_manifest(make_manifest(notes), again), "a manifest made reads back");
  check(again.name == facts.name && again.size == facts.size && again.sha256 == facts.sha256 &&
              again.pictures == facts.pictures,
          "the same facts");
}
