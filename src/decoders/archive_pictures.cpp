/*
 * Runs the archive walker over bytes in memory and turns its hooks into calls of a watcher.
 * visit_pictures_while installs the hooks with a Visit as their context; on_entry notes the entry,
 * on_picture hands over the picture, and on_failure leaves the reason that the call returns. The
 * other functions load or compare single entries and unpack a picture's pixels into one index per
 * byte.
 */
#include "decoders/archive_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decoders/extract_archive.h"
#include "format/layouts.h"
#include "system/paths.h"
#include "system/platform.h"
#include "system/threads.h"

Bytes load_entry(ByteView archive, const IndexRecord& record, std::int64_t limit) {
  // Widened to 64 bits before multiplying, since a start sector of 1048576 already gives 2^31
  // bytes.
  Bytes entry(static_cast<std::size_t>(
      std::min<std::int64_t>(std::int64_t{record.loaded_sectors()} * SectorSize, limit)));
  copy_bytes(archive, std::int64_t{record.start} * SectorSize, entry.data(),
             static_cast<std::int64_t>(entry.size()));
  return entry;
}

// Compares sector by sector through two small blocks, so neither entry is loaded whole. Bytes past
// an archive's end read as zero, so a cut-off entry equals one that stores those zeros.
bool same_entry_bytes(ByteView a, const IndexRecord& in_a, ByteView b, const IndexRecord& in_b) {
  if (in_a.loaded_sectors() != in_b.loaded_sectors()) return false;
  std::uint8_t block_a[SectorSize], block_b[SectorSize];
  for (std::int64_t s = 0; s < in_a.loaded_sectors(); ++s) {
    copy_bytes(a, (in_a.start + s) * SectorSize, block_a, SectorSize);
    copy_bytes(b, (in_b.start + s) * SectorSize, block_b, SectorSize);
    if (std::memcmp(block_a, block_b, SectorSize) != 0) return false;
  }
  return true;
}

// Copies everything out, so the result outlives the state. The count must not exceed
// PaletteEntries, and the pixel buffer must hold the whole picture.
IndexedPicture indexed_picture(const ArchivePicture& picture, std::int32_t count) {
  const ExtractState& state = *picture.state;
  IndexedPicture out;
  out.width = state.width;
  out.height = state.height;
  out.bits = picture.colours == 256 ? 8 : 4;
  out.palette.assign(state.palette.begin(), state.palette.begin() + count);
  std::size_t pixels =
      static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height);
  const std::uint8_t* from = state.pixels.get();
  if (picture.colours == 256) {
    out.pixels.assign(from, from + pixels);
  } else {
    out.pixels.resize(pixels);  // set pictures are 288 wide: two pixels a byte, rows whole
    // The high half of a byte is the left pixel: 0x5A gives 5, then 10.
    for (std::size_t i = 0; i + 1 < pixels; i += 2) {
      out.pixels[i] = static_cast<std::uint8_t>(from[i / 2] >> 4);
      out.pixels[i + 1] = static_cast<std::uint8_t>(from[i / 2] & 15);
    }
  }
  return out;
}

namespace {

// What the hooks share during one walk; they reach it through the context pointer of state.hooks.
struct Visit {
  const PictureWatcher* watch;
  std::int32_t entry = 0;
  Refusal failure;
};

void on_entry(ExtractState& state, std::int32_t index, std::int32_t) {
  // Kept for on_picture, which is told the picture's name and colours but not its entry.
  static_cast<Visit*>(state.hooks->context)->entry = index;
}

void on_picture(ExtractState& state, const std::string& name, std::int32_t colours) {
  auto& visit = *static_cast<Visit*>(state.hooks->context);
  // The entry is still loaded while its pictures are handed over, so its kind and own palette size
  // can be read from it here.
  ByteView entry = entry_view(state);
  ArchivePicture picture;
  picture.name = name;
  picture.entry = visit.entry;
  picture.kind = recognise_entry(entry);
  picture.colours = colours;
  picture.own_colours = own_palette_entries(entry);
  // Points at the live state, which the next picture overwrites; a watcher that needs the picture
  // later must copy it, as indexed_picture does.
  picture.state = &state;
  // The decoders test this flag between pictures, as decode_pac does in its loop.
  if (!(*visit.watch)(picture)) state.archive_abandoned = true;
}

void on_completed(ExtractState&) {}

// Records the failure instead of ending the process; the message format and path are dropped.
void on_failure(ExtractState& state, const char*, const std::string&, const std::string& reason) {
  static_cast<Visit*>(state.hooks->context)->failure =
      Refusal::because("cannot be read: " + reason);
}

}  // namespace

Refusal visit_pictures(ByteView archive, const std::string& name_part,
                       const PictureVisitor& visit) {
  // Always answers true, so the visitor cannot end the walk early.
  return visit_pictures_while(archive, name_part, [&visit](const ArchivePicture& picture) {
    visit(picture);
    return true;
  });
}

Refusal visit_pictures_while(ByteView archive, const std::string& name_part,
                             const PictureWatcher& watch) {
  // The buffers are the walker's own size; kept from one call to the next,
  // since every picture overwrites what it shows and reads as zero what its
  // entry does not give. The palette starts all zero, as in a fresh run.
  ExtractState& state = thread_scratch<ExtractState>();
  // The chunk pointer tells whether an earlier call has already allocated the buffers.
  if (!state.chunk && !allocate_buffers(state)) return Refusal::because("not enough memory");
  state.palette.fill(0);
  state.width = state.height = 0;
  // The context and hooks are locals, so state.hooks is good only until this call returns; each
  // call installs its own.
  Visit context{&watch, 0, {}};
  RunHooks hooks{on_picture, on_entry, on_completed, on_failure, &context};
  state.hooks = &hooks;
  state.archive_stream = nullptr;
  state.archive_bytes = archive;
  state.archive_path = "archive";
  extract_archive(state, name_part);
  // Pictures handed over before a failure have already reached the watcher.
  return context.failure;
}
