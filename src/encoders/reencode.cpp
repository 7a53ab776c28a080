#include "encoders/reencode.h"

#include <algorithm>

#include "format/entry_kind.h"
#include "format/big_endian.h"
#include "encoders/lz_compress.h"
#include "encoders/tile_pool.h"
#include "format/layouts.h"
#include "decoders/lz_expand.h"

namespace {

// The head bytes kept before the new tile data of a screen or set block: at
// least the fields, at most this many.
constexpr std::int64_t MaxKeptHead = 4096;

std::string size_text(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

Bytes bytes_of(ByteView view, std::int64_t from, std::int64_t count) {
  Bytes out(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  copy_bytes(view, from, out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

void put_pixels(Bytes& out, std::size_t pos, const Bytes& pixels) {
  if (out.size() < pos + pixels.size()) out.resize(pos + pixels.size(), 0);
  std::copy(pixels.begin(), pixels.end(), out.begin() + static_cast<long>(pos));
}

// The plain record around the picture: the old record's head, and its bytes
// past the pixels when the size stays.
std::string edit_plain_record(ByteView old_record, const IndexedPicture& picture,
                              std::int64_t pixel_room, Bytes& record) {
  using namespace PlainLayout;
  if (std::int64_t{picture.width} * picture.height > pixel_room) {
    return "is " + size_text(picture.width, picture.height) + ", more than the " +
           std::to_string(pixel_room) + " pixels a picture of this kind holds";
  }
  bool same_size = read_be16(old_record, WidthAt) == picture.width &&
                   read_be16(old_record, HeightAt) == picture.height;
  record = bytes_of(old_record, 0,
                    same_size ? std::max<std::int64_t>(old_record.size, PixelsAt) : PixelsAt);
  put_be16(record, WidthAt, static_cast<std::uint32_t>(picture.width));
  put_be16(record, HeightAt, static_cast<std::uint32_t>(picture.height));
  put_palette(record, PaletteAt, picture.palette, picture.palette.size());
  put_pixels(record, PixelsAt, picture.pixels);
  return "";
}

std::string edit_compressed(ByteView entry, const IndexedPicture& picture, Bytes& out) {
  static thread_local Bytes expanded(PixelBytes);  // reused: a fresh one costs its clearing
  std::int32_t count = lz_expand(entry, expanded.data(), PixelBytes);
  Bytes record;
  std::string error = edit_plain_record({expanded.data(), count}, picture,
                                        PixelBytes - PlainLayout::PixelsAt, record);
  if (!error.empty()) return error;
  Bytes payload = lz_compress(record.data(), record.size());
  // The length's top byte tells the kind apart: at most MaxLengthTop.
  constexpr std::size_t MostPayload = (CompressedLayout::MaxLengthTop + 1) * 65536 - 1;
  if (payload.size() > MostPayload) {
    return "packs to " + std::to_string(payload.size()) + " bytes; a compressed entry holds " +
           std::to_string(MostPayload);
  }
  out = make_compressed_bytes(payload);
  return "";
}

std::string need_size(const IndexedPicture& picture, std::int32_t width, std::int32_t height) {
  if (picture.width == width && picture.height == height) return "";
  return "is " + size_text(picture.width, picture.height) + "; this kind holds " +
         size_text(width, height) + " only";
}

// The bytes before the first place the fields point to: a head the extractor
// reads only for its fields.
std::int64_t kept_head(std::int64_t fields_end, std::initializer_list<std::int64_t> targets) {
  std::int64_t lowest = std::min(targets);
  return std::clamp(lowest, fields_end, std::max(fields_end, MaxKeptHead));
}

std::string edit_seg(ByteView entry, const IndexedPicture& picture, Bytes& out) {
  using namespace SegLayout;
  std::string error = need_size(picture, Width, Height);
  if (!error.empty()) return error;
  std::int64_t head = kept_head(
      FieldsEnd, {FieldBase + read_be24(entry, MapField), FieldBase + read_be24(entry, PoolField),
                  FieldBase + read_be24(entry, PaletteField)});
  std::size_t map = static_cast<std::size_t>(head),
              palette = map + 2 * Tiles.tiles_across * Tiles.tiles_down,
              pool = palette + 2 * PaletteEntries;
  out = bytes_of(entry, 0, head);
  out.resize(pool, 0);
  put_be24(out, MapField, static_cast<std::uint32_t>(map - FieldBase));
  put_be24(out, PaletteField, static_cast<std::uint32_t>(palette - FieldBase));
  put_be24(out, PoolField, static_cast<std::uint32_t>(pool - FieldBase));
  put_palette(out, palette, picture.palette, picture.palette.size());
  TilePool tiles;
  put_tile_map(picture, Tiles, false, map, tiles, out);
  out.insert(out.end(), tiles.bytes.begin(), tiles.bytes.end());
  return "";
}

std::string check_set_picture(const IndexedPicture& picture, const IndexedPicture& first,
                              const std::string& first_file) {
  using namespace PacLayout;
  std::string error = need_size(picture, Width, Height);
  if (!error.empty()) return error;
  for (std::uint8_t index : picture.pixels) {
    if (index >= Colours)
      return "uses palette entry " + std::to_string(index) + "; a picture set has 16 colours";
  }
  if (picture.palette != first.palette) {
    return "its 16 colours differ from " + first_file +
           "'s; the pictures of a set share one palette";
  }
  return "";
}

// Where the rebuilt set block puts its parts, from the block's start.
struct SetPlaces {
  std::size_t base, palette, list, maps, pool;
};
constexpr std::size_t SetMapBytes =
    PacLayout::MapSkip + 2 * PacLayout::Tiles.tiles_across * PacLayout::Tiles.tiles_down;

SetPlaces set_places(ByteView entry, std::size_t count) {
  using namespace PacLayout;
  std::int64_t set = read_be24(entry, SetField);
  std::size_t palette = static_cast<std::size_t>(kept_head(
      SetFieldsEnd, {read_be24(entry, set + PaletteField), read_be24(entry, set + ListField),
                     read_be24(entry, set + PoolField)}));
  std::size_t list = palette + 2 * Colours, maps = list + ListRecordBytes * count;
  return {static_cast<std::size_t>(set), palette, list, maps, maps + SetMapBytes * count};
}

// Each picture's list record (its first byte kept) and map (its lead-in bytes kept).
void put_set_maps(ByteView entry, const std::vector<IndexedPicture>& pictures, const SetPlaces& at,
                  TilePool& tiles, Bytes& out) {
  using namespace PacLayout;
  std::int64_t set = static_cast<std::int64_t>(at.base);
  std::int64_t old_list = set + read_be24(entry, set + ListField);
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    std::size_t record = at.base + at.list + ListRecordBytes * p, map = at.maps + SetMapBytes * p;
    std::int64_t old_record = old_list + ListRecordBytes * static_cast<std::int64_t>(p);
    out[record] = static_cast<std::uint8_t>(byte_at(entry, old_record));
    put_be24(out, record + RecordMapField, static_cast<std::uint32_t>(map));
    copy_bytes(entry, set + read_be24(entry, old_record + RecordMapField),
               out.data() + at.base + map, MapSkip);
    put_tile_map(pictures[p], Tiles, true, at.base + map + MapSkip, tiles, out);
  }
}

std::string edit_pac(ByteView entry, const std::vector<IndexedPicture>& pictures,
                     const std::vector<std::string>& files, Bytes& out) {
  using namespace PacLayout;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    std::string error = check_set_picture(pictures[p], pictures[0], files[0]);
    if (!error.empty()) return files[p] + ": " + error;
  }
  SetPlaces at = set_places(entry, pictures.size());
  // The entry's bytes before the set block, and the block's head.
  out = bytes_of(entry, 0, static_cast<std::int64_t>(at.base + at.palette));
  out.resize(at.base + at.pool, 0);
  put_be24(out, at.base + PaletteField, static_cast<std::uint32_t>(at.palette));
  put_be24(out, at.base + ListField, static_cast<std::uint32_t>(at.list));
  put_be24(out, at.base + PoolField, static_cast<std::uint32_t>(at.pool));
  put_palette(out, at.base + at.palette, pictures[0].palette, pictures[0].palette.size());
  TilePool tiles;
  put_set_maps(entry, pictures, at, tiles, out);
  if (tiles.numbers.size() > 65536)
    return files[0] + ": the set needs more than 65536 distinct tiles";
  out.insert(out.end(), tiles.bytes.begin(), tiles.bytes.end());
  return "";
}

std::string edit_scb8(ByteView entry, const IndexedPicture& picture, Bytes& out) {
  using namespace Scb8Layout;
  if (picture.width % WidthUnit != 0 || picture.width == 0 || picture.width > 255 * WidthUnit)
    return "is " + std::to_string(picture.width) +
           " wide; SCB8 widths are multiples of 8 up to 2040";
  if (picture.height == 0 || picture.height > 255)
    return "is " + std::to_string(picture.height) + " high; SCB8 heights are 1 to 255";
  if (std::int64_t{picture.width} * picture.height > PixelBytes)
    return "has more pixels than a picture can hold";
  std::int64_t sub_head = PaletteAt + 2 * std::int64_t{read_be16(entry, ColoursAt)};
  std::int64_t first_record = sub_head + SubHeadBytes;
  std::int64_t pixels = first_record + RecordBytes * (byte_at(entry, sub_head + RecordCountAt) + 1);
  bool same_size = WidthUnit * byte_at(entry, first_record + WidthAt) == picture.width &&
                   byte_at(entry, first_record + HeightAt) == picture.height;
  out = bytes_of(entry, 0, same_size ? std::max(entry.size, pixels) : pixels);
  put_palette(out, PaletteAt, picture.palette, picture.palette.size());
  out[static_cast<std::size_t>(first_record + WidthAt)] =
      static_cast<std::uint8_t>(picture.width / WidthUnit);
  out[static_cast<std::size_t>(first_record + HeightAt)] =
      static_cast<std::uint8_t>(picture.height);
  put_pixels(out, static_cast<std::size_t>(pixels), picture.pixels);
  return "";
}

}  // namespace

std::string reencode_entry(ByteView entry, const std::vector<IndexedPicture>& pictures,
                           const std::vector<std::string>& files, Bytes& out) {
  std::string error;
  switch (recognise_entry(entry)) {
    case EntryKind::Plain:
      error = edit_plain_record(entry, pictures[0], PixelBytes, out);
      break;
    case EntryKind::Compressed:
      error = edit_compressed(entry, pictures[0], out);
      break;
    case EntryKind::Seg:
      error = edit_seg(entry, pictures[0], out);
      break;
    case EntryKind::Pac:
      return edit_pac(entry, pictures, files, out);
    case EntryKind::Scb8:
      error = edit_scb8(entry, pictures[0], out);
      break;
    default:
      error = "its entry holds no picture to put back";
  }
  return error.empty() ? "" : files[0] + ": " + error;
}
