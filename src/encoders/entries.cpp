/*
 * Builds archive entries from indexed pictures, one builder for each kind. A builder first tests
 * whether the picture fits, then sizes the fixed part of the entry with zeros, fills in its
 * fields, and appends pixels or tiles at the end. An empty string means success; any other text
 * says why the picture was turned down. The plain record serves twice, as an entry of its own and
 * as the data that is packed for a compressed one.
 */
#include "encoders/entries.h"

#include <map>

#include "format/big_endian.h"
#include "encoders/lz_compress.h"
#include "encoders/tile_pool.h"
#include "format/layouts.h"

namespace {

// Copies up to the terminating zero but not the zero itself; out must already reach past the last
// character.
void put_magic(Bytes& out, std::size_t pos, const char* magic) {
  for (std::size_t i = 0; magic[i] != '\0'; ++i) out[pos + i] = static_cast<std::uint8_t>(magic[i]);
}

std::string size_text(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string plain_record(const IndexedPicture& picture, std::int64_t pixel_room, Bytes& record) {
  // Tested before record is touched; the product is formed in 64 bits.
  if (std::int64_t{picture.width} * picture.height > pixel_room) {
    return size_text(picture.width, picture.height) + " is more than the " +
           std::to_string(pixel_room) + " pixels a picture of this kind can hold";
  }
  using namespace PlainLayout;
  record.assign(PixelsAt, 0);
  put_magic(record, 0, Magic);
  put_be16(record, WidthAt, static_cast<std::uint32_t>(picture.width));
  put_be16(record, HeightAt, static_cast<std::uint32_t>(picture.height));
  // Asks for the full PaletteEntries words whatever the picture's own palette length, since the
  // pixels sit at a fixed place behind them.
  put_palette(record, PaletteAt, picture.palette, PaletteEntries);
  record.insert(record.end(), picture.pixels.begin(), picture.pixels.end());
  return "";
}

std::string need_size(const IndexedPicture& picture, std::int32_t width, std::int32_t height) {
  if (picture.width == width && picture.height == height) return "";
  return "is " + size_text(picture.width, picture.height) + ", not " + size_text(width, height);
}

}  // namespace

std::string make_plain_entry(const IndexedPicture& picture, Bytes& entry) {
  return plain_record(picture, PixelBytes, entry);
}

std::string make_compressed_entry(const IndexedPicture& picture, Bytes& entry) {
  Bytes record;
  // The room shrinks by the head's size because head and pixels together must fit in PixelBytes.
  std::string error = plain_record(picture, PixelBytes - PlainLayout::PixelsAt, record);
  if (error.empty()) entry = make_compressed_bytes(lz_compress(record.data(), record.size()));
  return error;
}

std::string make_seg_entry(const IndexedPicture& picture, Bytes& entry) {
  using namespace SegLayout;
  std::string error = need_size(picture, Width, Height);
  if (!error.empty()) return error;
  // Layout: fields, map at 80, palette after it, then the pool; tiles at even
  // numbers, since neighbouring numbers overlap by half a tile.
  constexpr std::uint32_t Map = 80, Palette = Map + Tiles.tiles_across * Tiles.tiles_down * 2,
                          Pool = Palette + 2 * PaletteEntries;
  // With a 64 x 30 map of two-byte cells and 256 colours, the palette lands at 80 + 3840 = 3920
  // and the pool at 3920 + 512 = 4432. The entry is sized to exactly Pool, so the tiles appended
  // last begin where PoolField says.
  entry.assign(Pool, 0);
  put_magic(entry, 0, Magic);
  // The three fields hold distances from FieldBase, not from the entry's start.
  put_be24(entry, MapField, Map - FieldBase);
  put_be24(entry, PoolField, Pool - FieldBase);
  put_be24(entry, PaletteField, Palette - FieldBase);
  put_palette(entry, Palette, picture.palette, PaletteEntries);
  TilePool pool;
  put_tile_map(picture, Tiles, false, Map, pool, entry);
  entry.insert(entry.end(), pool.bytes.begin(), pool.bytes.end());
  return "";
}

std::string make_pac_entry(const std::vector<IndexedPicture>& pictures, Bytes& entry) {
  using namespace PacLayout;
  if (pictures.empty() || pictures.size() > 65535) return "a picture set holds 1 to 65535 pictures";
  std::vector<Colour15> palette(pictures[0].palette);
  // Padding with zeros lets palettes of different lengths agree: two colours match the same two
  // followed by zeros. Colours past the sixteenth are dropped, which loses nothing because the
  // loop below turns down pixels that use them.
  palette.resize(Colours, 0);
  for (const IndexedPicture& picture : pictures) {
    std::string error = need_size(picture, Width, Height);
    if (!error.empty()) return error;
    for (std::uint8_t index : picture.pixels) {
      if (index >= Colours)
        return "uses colour " + std::to_string(index) + "; a picture set has 16 colours";
    }
    std::vector<Colour15> own(picture.palette);
    own.resize(Colours, 0);
    if (own != palette) return "its 16 colours differ from the first picture's";
  }
  // Layout: entry head of 32 bytes, then the set block: its head, palette,
  // picture list, one tile map per picture (MapSkip bytes ahead of each), tile pool.
  constexpr std::uint32_t Set = 32, PaletteAt = 32, ListAt = PaletteAt + 2 * Colours,
                          MapBytes = MapSkip + Tiles.tiles_across * Tiles.tiles_down * 2;
  std::uint32_t count = static_cast<std::uint32_t>(pictures.size());
  // The list and maps grow with the count, so the later places are worked out here. With two
  // pictures the list is at 64, the maps at 64 + 2 * ListRecordBytes, and the pool 2 * MapBytes
  // after that.
  std::uint32_t maps_at = ListAt + ListRecordBytes * count;
  std::uint32_t pool_at = maps_at + MapBytes * count;
  entry.assign(Set + pool_at, 0);
  put_magic(entry, 0, Magic);
  put_be24(entry, SetField, Set);
  entry[Set] = SetMagic;
  put_be16(entry, Set + CountAt, count);
  // Places within the set block are counted from its start, so Set is added when writing to them
  // but left out of the stored values.
  put_be24(entry, Set + PaletteField, PaletteAt);
  put_be24(entry, Set + ListField, ListAt);
  put_be24(entry, Set + PoolField, pool_at);
  put_palette(entry, Set + PaletteAt, palette, Colours);
  // One pool for the whole set, so its pictures share their tiles.
  TilePool pool;
  for (std::uint32_t p = 0; p < count; ++p) {
    std::uint32_t map = maps_at + MapBytes * p;
    // The record points at the lead-in bytes; the map's cells start MapSkip further on.
    put_be24(entry, Set + ListAt + ListRecordBytes * p + RecordMapField, map);
    put_tile_map(pictures[p], Tiles, true, Set + map + MapSkip, pool, entry);
  }
  // The number of distinct tiles is known only once every map is done, so entry has already been
  // overwritten when this refuses.
  if (pool.numbers.size() > 65536) return "the set needs more than 65536 distinct tiles";
  entry.insert(entry.end(), pool.bytes.begin(), pool.bytes.end());
  return "";
}

std::string make_scb8_entry(const IndexedPicture& picture, Bytes& entry) {
  using namespace Scb8Layout;
  // The limit of 255 units is what the single width byte can hold.
  if (picture.width == 0 || picture.width % WidthUnit != 0 || picture.width > 255 * WidthUnit) {
    return "width must be a multiple of 8 from 8 to 2040";
  }
  if (picture.height == 0 || picture.height > 255) return "height must be from 1 to 255";
  if (std::int64_t{picture.width} * picture.height > PixelBytes)
    return "more pixels than a picture can hold";
  std::size_t colours = picture.palette.size();
  std::size_t first_record = PaletteAt + 2 * colours + SubHeadBytes;
  entry.assign(first_record + RecordBytes, 0);
  put_magic(entry, 0, Magic);
  put_be16(entry, ColoursAt, static_cast<std::uint32_t>(colours));
  put_palette(entry, PaletteAt, picture.palette, colours);
  entry[first_record + WidthAt] = static_cast<std::uint8_t>(picture.width / WidthUnit);
  entry[first_record + HeightAt] = static_cast<std::uint8_t>(picture.height);
  // Appended straight after the only record, where entry ends at this point.
  entry.insert(entry.end(), picture.pixels.begin(), picture.pixels.end());
  return "";
}
