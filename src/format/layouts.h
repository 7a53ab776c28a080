// Where each field of the archive and of each kind of entry lies: named once,
// read by the decoders, the walker, and cmp-pack's builders and listing alike.
// All numbers in an archive are big-endian.
#pragma once

#include <cstdint>

// The shape of one tiled kind's tiles and picture.
struct TileLayout {
  std::int32_t tiles_across;
  std::int32_t tiles_down;
  std::int32_t row_bytes;   // bytes of one tile row, in the pool and in the picture
  std::int32_t tile_step;   // pool bytes between tile n and tile n + 1
  std::int32_t line_bytes;  // bytes of one picture row in the pixel buffer
};
// Every tile is 8 rows high (and 8 pixels wide).
constexpr std::int32_t TileSide = 8;

// Archive offsets and lengths count in sectors of this many bytes.
constexpr std::int32_t SectorSize = 2048;
// The archive head: magic, entry count and the sector index, read as one block.
constexpr std::int32_t HeaderBytes = 6 * SectorSize;
// The most of one entry that is loaded.
constexpr std::int32_t ChunkSectors = 267;
constexpr std::int32_t ChunkBytes = ChunkSectors * SectorSize;

// The archive head: "CMP", the entry count, then one index record per entry.
namespace ArchiveLayout {
constexpr char Magic[] = "CMP";
constexpr std::int32_t EntryCountAt = 8;     // 16-bit
constexpr std::int32_t IndexAt = 16;         // the first index record
constexpr std::int32_t RecordBytes = 4;      // an index record:
constexpr std::int32_t RecordStartAt = 0;    //   first sector, 16-bit
constexpr std::int32_t RecordSectorsAt = 2;  //   length in sectors, 16-bit; 0 is empty
// The most index records the head holds.
constexpr std::int32_t MaxEntries = (HeaderBytes - IndexAt) / RecordBytes;
// A 16-bit first sector: the sectors an archive can address.
constexpr std::int64_t MaxSectors = 65535;
constexpr std::int32_t HeadSectors = HeaderBytes / SectorSize;
}  // namespace ArchiveLayout

// "SS": a plain picture record, also what a compressed entry expands to.
namespace PlainLayout {
constexpr char Magic[] = "SS";
constexpr std::int32_t WidthAt = 2;     // 16-bit, one byte per pixel
constexpr std::int32_t HeightAt = 4;    // 16-bit
constexpr std::int32_t PaletteAt = 6;   // 256 palette words
constexpr std::int32_t PixelsAt = 518;  // width x height indexes, rows top first
}  // namespace PlainLayout

// A compressed entry: 0x00, then the payload length, then the payload.
namespace CompressedLayout {
constexpr std::int32_t Marker = 0x00;  // the first byte
constexpr std::int32_t LengthAt = 1;   // 24-bit; its top byte is at most 2
constexpr std::int32_t PayloadAt = 4;
constexpr std::int32_t MaxLengthTop = 2;
constexpr std::int32_t WindowBytes = 256;
constexpr std::int32_t WindowStart = 0xEF;  // where the window's first byte is written
constexpr std::int32_t MinCopy = 2;         // a copy's length nibble counts from this
constexpr std::int32_t MaxCopy = 17;
}  // namespace CompressedLayout

// "SEG": a 512 x 240 screen drawn by a tile map from a tile pool.
namespace SegLayout {
constexpr char Magic[] = "SEG";
constexpr std::int32_t FieldBase = 16;  // the three 24-bit offsets count from here
constexpr std::int32_t MapField = 33;
constexpr std::int32_t PoolField = 49;
constexpr std::int32_t PaletteField = 65;  // 256 palette words there
constexpr std::int32_t FieldsEnd = PaletteField + 3;
constexpr std::int32_t Width = 512;
constexpr std::int32_t Height = 240;
// 8 x 8 tiles of a byte per pixel; tile n starts n x 32 bytes into the pool,
// so neighbouring tiles overlap by half.
constexpr TileLayout Tiles = {Width / TileSide, Height / TileSide, 8, 32, Width};
}  // namespace SegLayout

// "PAC": a set of 288 x 208 16-colour pictures sharing a palette and a tile pool.
namespace PacLayout {
constexpr char Magic[] = "PAC";
constexpr std::int32_t SetField = 17;  // 24-bit offset B of the set block
// The set block, offsets from B; its 24-bit fields count from B too.
constexpr char SetMagic = 'C';
constexpr std::int32_t CountAt = 6;  // 16-bit picture count
constexpr std::int32_t PaletteField = 17;
constexpr std::int32_t ListField = 21;
constexpr std::int32_t PoolField = 25;
constexpr std::int32_t SetFieldsEnd = PoolField + 3;
constexpr std::int32_t ListRecordBytes = 4;  // a picture list record:
constexpr std::int32_t RecordMapField = 1;   //   24-bit offset from B ...
constexpr std::int32_t MapSkip = 4;          //   ... and the tile map starts this far after it
constexpr std::int32_t Colours = 16;
constexpr std::int64_t MaxPictures = 65535;  // a 16-bit count
constexpr std::int64_t MaxTiles = 65536;     // a 16-bit tile number
constexpr std::int32_t Width = 288;
constexpr std::int32_t Height = 208;
// 8 x 8 tiles of two pixels a byte, 32 bytes apart in the pool.
constexpr TileLayout Tiles = {Width / TileSide, Height / TileSide, 4, 32, Width / 2};
}  // namespace PacLayout

// "SCB" with any other fourth byte than SCB8's, and "ANP": entries the
// extractor passes over.
constexpr char OtherScbMagic[] = "SCB";
constexpr char AnpMagic[] = "ANP";

// "SCB8": one 8-bit picture with a palette of its own length.
namespace Scb8Layout {
constexpr char Magic[] = "SCB8";
constexpr std::int32_t ColoursAt = 28;  // 16-bit palette word count N
constexpr std::int32_t PaletteAt = 32;  // N palette words, then the sub-head
constexpr std::int32_t SubHeadBytes = 4;
constexpr std::int32_t RecordCountAt = 1;  // in the sub-head: records less one
constexpr std::int32_t RecordBytes = 8;    // records follow the sub-head; the first holds:
constexpr std::int32_t WidthAt = 4;        //   the width in units of 8 pixels
constexpr std::int32_t HeightAt = 5;       //   the height in pixels
constexpr std::int32_t WidthUnit = 8;
constexpr std::int32_t MaxWidthUnits = 255;  // one byte each
constexpr std::int32_t MaxHeight = 255;
}  // namespace Scb8Layout
