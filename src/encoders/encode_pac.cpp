// Sets of tiled 16-colour pictures ("PAC").
#include "encoders/entries.h"
#include "encoders/entry_parts.h"
#include "encoders/tile_pool.h"
#include "format/big_endian.h"
#include "format/layouts.h"

namespace {

// Where a set block puts its parts, from the block's start (base, from the
// entry's start).
struct SetPlaces {
  std::size_t base, palette, list, maps, pool;
};
constexpr std::size_t SetMapBytes =
    PacLayout::MapSkip + 2 * PacLayout::Tiles.tiles_across * PacLayout::Tiles.tiles_down;

SetPlaces set_places(std::size_t base, std::size_t palette, std::size_t count) {
  using namespace PacLayout;
  std::size_t list = palette + 2 * Colours, maps = list + ListRecordBytes * count;
  return {base, palette, list, maps, maps + SetMapBytes * count};
}

// The first palette index of the picture past the set's colours, or -1.
std::int32_t colour_past_the_set(const IndexedPicture& picture) {
  for (std::uint8_t index : picture.pixels) {
    if (index >= PacLayout::Colours) return index;
  }
  return -1;
}

// The set block's fields, palette_words palette words, each picture's list
// record field and tile map, and one pool; false when the pictures need more
// tiles than a set can number.
bool put_set_block(const std::vector<IndexedPicture>& pictures,
                   const std::vector<Colour15>& palette, std::size_t palette_words,
                   const SetPlaces& at, Bytes& out) {
  using namespace PacLayout;
  out.resize(at.base + at.pool, 0);
  put_be24(out, at.base + PaletteField, static_cast<std::uint32_t>(at.palette));
  put_be24(out, at.base + ListField, static_cast<std::uint32_t>(at.list));
  put_be24(out, at.base + PoolField, static_cast<std::uint32_t>(at.pool));
  put_palette(out, at.base + at.palette, palette, palette_words);
  TilePool tiles;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    std::size_t record = at.base + at.list + ListRecordBytes * p, map = at.maps + SetMapBytes * p;
    put_be24(out, record + RecordMapField, static_cast<std::uint32_t>(map));
    put_tile_map(pictures[p], Tiles, true, at.base + map + MapSkip, tiles, out);
  }
  if (static_cast<std::int64_t>(tiles.numbers.size()) > MaxTiles) return false;
  out.insert(out.end(), tiles.bytes.begin(), tiles.bytes.end());
  return true;
}

Refusal check_set_picture(const IndexedPicture& picture, const IndexedPicture& first,
                          const std::string& first_file) {
  if (Refusal refused = fixed_size_refusal(picture, PacLayout::Width, PacLayout::Height, SetWords))
    return refused;
  std::int32_t past = colour_past_the_set(picture);
  if (past >= 0)
    return Refusal::because("uses palette entry " + std::to_string(past) +
                            "; a picture set has 16 colours");
  if (picture.palette != first.palette) {
    return Refusal::because("its 16 colours differ from " + first_file +
                            "'s; the pictures of a set share one palette");
  }
  return {};
}

// Each picture's list record's first byte and its map's lead-in bytes, as the
// old set block has them.
void keep_set_records(ByteView entry, std::size_t count, const SetPlaces& at, Bytes& out) {
  using namespace PacLayout;
  std::int64_t set = static_cast<std::int64_t>(at.base);
  std::int64_t old_list = set + read_be24(entry, set + ListField);
  for (std::size_t p = 0; p < count; ++p) {
    std::size_t record = at.base + at.list + ListRecordBytes * p, map = at.maps + SetMapBytes * p;
    std::int64_t old_record = old_list + ListRecordBytes * static_cast<std::int64_t>(p);
    out[record] = static_cast<std::uint8_t>(byte_at(entry, old_record));
    copy_bytes(entry, set + read_be24(entry, old_record + RecordMapField),
               out.data() + at.base + map, MapSkip);
  }
}

}  // namespace

Refusal make_pac_entry(const std::vector<IndexedPicture>& pictures, Bytes& entry) {
  using namespace PacLayout;
  if (pictures.empty() || static_cast<std::int64_t>(pictures.size()) > MaxPictures)
    return Refusal::because("a picture set holds 1 to 65535 pictures");
  std::vector<Colour15> palette(pictures[0].palette);
  palette.resize(Colours, 0);
  for (const IndexedPicture& picture : pictures) {
    if (Refusal refused = fixed_size_refusal(picture, Width, Height, SetWords)) return refused;
    std::int32_t past = colour_past_the_set(picture);
    if (past >= 0)
      return Refusal::because("uses colour " + std::to_string(past) +
                              "; a picture set has 16 colours");
    std::vector<Colour15> own(picture.palette);
    own.resize(Colours, 0);
    if (own != palette) return Refusal::because("its 16 colours differ from the first picture's");
  }
  // Layout: entry head of 32 bytes, then the set block: its head, palette,
  // picture list, one tile map per picture (MapSkip bytes ahead of each), tile pool.
  constexpr std::size_t Set = 32, PaletteAt = 32;
  std::uint32_t count = static_cast<std::uint32_t>(pictures.size());
  entry.assign(Set + PaletteAt, 0);
  put_magic(entry, 0, Magic);
  put_be24(entry, SetField, Set);
  entry[Set] = SetMagic;
  put_be16(entry, Set + CountAt, count);
  if (!put_set_block(pictures, palette, Colours, set_places(Set, PaletteAt, count), entry))
    return Refusal::because("the set needs more than 65536 distinct tiles");
  return {};
}

std::int64_t least_pac_bytes(std::int64_t pictures) {
  return pictures * static_cast<std::int64_t>(PacLayout::ListRecordBytes + SetMapBytes);
}

Refusal reencode_pac(ByteView entry, const std::vector<IndexedPicture>& pictures,
                     const std::vector<std::string>& files, Bytes& out) {
  using namespace PacLayout;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    if (Refusal refused = check_set_picture(pictures[p], pictures[0], files[0]))
      return Refusal::because(files[p] + ": " + refused.why());
  }
  std::int64_t set = read_be24(entry, SetField);
  std::size_t palette = static_cast<std::size_t>(kept_head(
      SetFieldsEnd, {read_be24(entry, set + PaletteField), read_be24(entry, set + ListField),
                     read_be24(entry, set + PoolField)}));
  SetPlaces at = set_places(static_cast<std::size_t>(set), palette, pictures.size());
  // The entry's bytes before the set block, and the block's head.
  out = bytes_of(entry, 0, static_cast<std::int64_t>(at.base + at.palette));
  if (!put_set_block(pictures, pictures[0].palette, pictures[0].palette.size(), at, out))
    return Refusal::because(files[0] + ": the set needs more than 65536 distinct tiles");
  keep_set_records(entry, pictures.size(), at, out);
  return {};
}
