// The write targets: pictures built into entries by cmp-pack and read back
// by the extractor, any archive unpacked in memory and repacked, which gives
// its own bytes again (with one picture changed, repack's output verifies),
// and any bytes deflated as the PNG files' rows, which zlib inflates again.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "decoders/decode_plain.h"
#include "decoders/decode_scb8.h"
#include "decoders/extract_archive.h"
#include "decoders/lz_expand.h"
#include "decoders/run_hooks.h"
#include "encoders/entries.h"
#include "harness.h"
#include "harness_parts.h"
#include "image/deflate_runs.h"
#include "workflow/repack.h"
#include "workflow/unpack.h"
#include "workflow/verify.h"

namespace {

// The largest picture of the pack target: cmp-pack's compressor is slow next
// to the extractor, and bigger pictures take its same paths.
constexpr std::int64_t MaxPackPixels = 4096;

using Folder = MemoryFolder;

// Each input is extracted up to five times (unpack, repack twice, verify):
// fewer entries and set pictures than the archive target keep it quick. Every
// entry and picture goes through the same code.
constexpr std::int32_t RepackEntries = 4;
constexpr std::int32_t RepackSetPictures = 1;
// The edited round trip runs for one input length in this many; which one
// moves with the input, so both rounds see every kind of archive.
constexpr std::size_t EditEvery = 4;

// One picture file of the folder, chosen by the input's length; null when there is none.
Bytes* chosen_picture(Folder& folder, std::size_t choice) {
  std::vector<Bytes*> pictures;
  for (auto& file : folder) {
    if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".BMP") == 0)
      pictures.push_back(&file.second);
  }
  return pictures.empty() ? nullptr : pictures[choice % pictures.size()];
}

// Changes the first pixel byte of one picture.
void change_a_picture(Folder& folder, std::size_t choice) {
  Bytes* bmp = chosen_picture(folder, choice);
  if (bmp == nullptr) return;
  std::size_t pixels =
      bmp->size() > 13 ? std::size_t{(*bmp)[10]} | std::size_t{(*bmp)[11]} << 8 : 0;
  if (pixels < bmp->size()) (*bmp)[pixels] = static_cast<std::uint8_t>((*bmp)[pixels] + 0x11);
}

// Changes the blue of the first palette entry of the same picture.
void change_a_palette(Folder& folder, std::size_t choice) {
  Bytes* bmp = chosen_picture(folder, choice);
  if (bmp != nullptr && bmp->size() > 56) (*bmp)[54] = static_cast<std::uint8_t>((*bmp)[54] ^ 0x88);
}

}  // namespace

void fuzz_pack(const std::uint8_t* data, std::size_t size) {
  ByteView input{data, static_cast<std::int64_t>(size)};
  IndexedPicture picture;
  picture.width = read_be16(input, 0);
  picture.height = read_be16(input, 2);
  if (std::int64_t{picture.width} * picture.height > MaxPackPixels) return;
  std::int32_t colours = byte_at(input, 4) + 1;
  for (std::int32_t i = 0; i < colours; ++i)
    picture.palette.push_back(static_cast<Colour15>(read_be16(input, 5 + 2 * i)));
  picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
  copy_bytes(input, 5 + 2 * colours, picture.pixels.data(),
             static_cast<std::int64_t>(picture.pixels.size()));

  ExtractState& state = harness_state();
  Bytes entry;
  check(!make_plain_entry(picture, entry), "cmp-pack builds a plain picture");
  check(take_plain_picture(state, load_fuzz_entry(entry.data(), entry.size()), PixelBytes),
        "the extractor takes the plain picture");
  check_taken(state, picture, PaletteEntries, "the plain picture comes back");

  check(!make_compressed_entry(picture, entry), "cmp-pack builds a compressed picture");
  ByteView packed = load_fuzz_entry(entry.data(), entry.size());
  check(read_be24(packed, 1) + 4 == packed.size, "the payload length is the payload's");
  check(take_expanded_picture(state, expand_entry(state, packed)),
        "the extractor takes the compressed picture");
  check_taken(state, picture, PaletteEntries, "the compressed picture comes back");
  write_single_picture();  // and the BMP file reads back as the picture

  // The same picture as a picture of a set: two 16-colour pixels a byte. The
  // encoder makes such pictures alike at any even width, so its 4-bit files
  // are checked and read back here too, where they are small, in memory as
  // every picture of the harness.
  if (picture.width % 2 == 0) {
    std::uint8_t* packed_pixels = state.pixels.get();
    for (std::size_t i = 0; i + 1 < picture.pixels.size(); i += 2)
      packed_pixels[i / 2] =
          static_cast<std::uint8_t>(picture.pixels[i] << 4 | (picture.pixels[i + 1] & 15));
    emit_picture(state, "FUZZ", 16);
  }

  if (!make_scb8_entry(picture, entry)) {
    state.palette.fill(0xFFFF);  // entries the SCB8 palette leaves alone
    check(decode_scb8(state, load_fuzz_entry(entry.data(), entry.size())),
          "the extractor takes the SCB8 picture");
    check_taken(state, picture, std::min(colours, PaletteEntries), "the SCB8 picture comes back");
    for (std::int32_t i = colours; i < PaletteEntries; ++i)
      check(state.palette[i] == 0xFFFF, "palette entries past the SCB8 palette stay");
  }
}

void fuzz_repack(const std::uint8_t* data, std::size_t size) {
  Bytes archive(data, data + size);
  cut_archive_counts(archive, RepackEntries, RepackSetPictures);
  Folder folder;
  // The manifest and the contact sheet, which repack does not read, are made
  // for the inputs that go on to the edited round trip.
  bool edited_round = size % EditEvery == 0;
  if (unpack_archive(view_of(archive), "FUZZ.CMP", sink_into(folder), edited_round))
    return;  // no CMP archive
  RepackResult same =
      repack_archive(view_of(archive), "FUZZ", source_of(folder), PaletteMode::Keep);
  if (!same.problems.empty()) std::fprintf(stderr, "%s\n", same.problems[0].c_str());
  check(same.problems.empty(), "an untouched folder repacks");
  check(same.archive == archive, "an untouched folder repacks to the same bytes");
  if (!edited_round) return;
  change_a_picture(folder, size / EditEvery);
  // The palette flag moves with the input too; a new palette needs one.
  const PaletteMode modes[] = {PaletteMode::Keep, PaletteMode::Remap, PaletteMode::NewPalette};
  PaletteMode mode = modes[size / EditEvery / 3 % 3];
  if (mode == PaletteMode::NewPalette) change_a_palette(folder, size / EditEvery);
  RepackResult edited = repack_archive(view_of(archive), "FUZZ", source_of(folder), mode);
  if (!edited.problems.empty()) return;  // refused: too large, or records naming one entry
  VerifyReport report = verify_archive(view_of(edited.archive), view_of(archive), "FUZZ",
                                       source_of(folder), mode, edited.findings);
  if (!report.differences.empty()) std::fprintf(stderr, "%s\n", report.differences[0].c_str());
  check(report.differences.empty(), "the repacked archive verifies");
  // What repack accepted, a later verify of the written archive with the same
  // flag, finding the edits anew, agrees with.
  VerifyReport later =
      verify_archive(view_of(edited.archive), view_of(archive), "FUZZ", source_of(folder), mode);
  if (!later.differences.empty()) std::fprintf(stderr, "%s\n", later.differences[0].c_str());
  check(later.differences.empty(), "verify agrees with what repack accepted");
  // And so does verify's own reading, not told the flag.
  VerifyReport untold =
      verify_shown(view_of(edited.archive), view_of(archive), "FUZZ", source_of(folder), false);
  if (!untold.differences.empty()) std::fprintf(stderr, "%s\n", untold.differences[0].c_str());
  check(untold.differences.empty(), "verify untold of the flag agrees with what repack accepted");
}

void fuzz_deflate(const std::uint8_t* data, std::size_t size) {
  static Bytes stream, back;
  std::size_t length = deflate_runs({data, static_cast<std::int64_t>(size)}, stream);
  // Each block at most its stored copy: 42 bits beyond its bytes.
  check(length <= size + 6 * (size / 4096 + 1) + 7, "the stream is never much longer than the bytes");
  back.assign(size + 1, 0);
  uLongf inflated = static_cast<uLongf>(back.size());
  check(uncompress(back.data(), &inflated, stream.data(), static_cast<uLong>(length)) == Z_OK,
        "zlib inflates the stream");
  check(inflated == size && std::equal(data, data + size, back.begin()),
        "the stream inflates to the bytes");
}
