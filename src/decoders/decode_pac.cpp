/*
 * Draws the pictures of an entry that holds a set: tile maps of one size that share a palette and
 * a tile pool. The set's offset is read from the entry, and the palette, pool, list and map
 * offsets all count from the set's start. describe_pac makes the same check of the set but only
 * reports size and count.
 */
#include "decoders/decode_pac.h"

#include "decoders/run_hooks.h"
#include "decoders/tile_map.h"
#include "format/layouts.h"
#include "format/name_codes.h"

void decode_pac(ExtractState& state, ByteView entry, std::int32_t index, std::int32_t entry_count,
                const std::string& name_part) {
  using namespace PacLayout;
  std::int64_t set = read_be24(entry, SetField);
  if (byte_at(entry, set) != SetMagic) return;
  state.width = Width;
  state.height = Height;
  take_palette(entry, set + read_be24(entry, set + PaletteField), Colours, state.palette);
  std::int32_t pictures = read_be16(entry, set + CountAt);
  std::int64_t pool = set + read_be24(entry, set + PoolField);
  std::int64_t list = set + read_be24(entry, set + ListField);
  // Settled once for the whole set, so its pictures are all named the same way.
  bool clash = set_codes_clash(index, pictures, entry_count);
  // The list position moves on with p, one record per picture.
  for (std::int32_t p = 0; p < pictures && !state.archive_abandoned; ++p, list += ListRecordBytes) {
    std::int64_t map = set + read_be24(entry, list + RecordMapField) + MapSkip;
    // Each picture is drawn into the same buffer, so it must be emitted before the next one.
    draw_tile_map<Tiles.row_bytes>(entry, map, pool, Tiles, state.pixels.get());
    emit_picture(state, name_part + make_set_picture_code(index, p, clash), Colours);
  }
}

void describe_pac(ListedEntry& listed, ByteView entry) {
  using namespace PacLayout;
  std::int64_t set = read_be24(entry, SetField);
  if (byte_at(entry, set) != SetMagic) {
    listed.note = "(no set: no pictures)";
    return;
  }
  listed.set_size(Width, Height);
  listed.set_pictures = read_be16(entry, set + CountAt);
}
