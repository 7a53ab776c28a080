meta:
  id: cmp
  title: CMP picture archive
  ks-version: "0.11"
  file-extension: cmp
  endian: be
  bit-endian: be
  license: MIT
doc: |
  A CMP archive, as cmp2bmp and cmp-pack read and write it (docs/format.md
  tells the same in prose). The archive counts in sectors of 2048 bytes. Its
  head (the first six sectors, 12,288 bytes) holds the magic, the entry count
  and one index record per entry; each record gives the first sector and the
  length in sectors of its entry. Records may point at the same sectors, leave
  sectors between entries unused, and bytes may follow the last entry.

  The tools read the head and every entry as whole sectors and take the bytes
  past the file's end as zeros; of an entry they load at most 267 sectors.
  This description parses the stored bytes: where an entry or a field lies
  past the end of the file it stops with an end-of-stream error, where the
  tools go on with zeros. Every number is big-endian.
seq:
  - id: magic
    contents: "CMP"
    doc: The three characters "CMP"; a file that does not begin with them is no archive.
  - id: unread_after_magic
    size: 5
    doc: Not read by the tools; the builder writes zeros.
  - id: entry_count
    type: u2
    doc: |
      How many index records follow, unsigned. The head has room for 3,068
      (max_entries); the tools read a record beyond the head as zeros, an empty
      entry, and so does `index` here.
  - id: unread_after_count
    size: 6
    doc: Not read by the tools; the builder writes zeros.
  - id: index
    type: index_record(_index)
    repeat: expr
    repeat-expr: 'entry_count < max_entries ? entry_count : max_entries'
    doc: |
      The index records in the head, in entry order, at offset 16 + 4 x index.
      Records from max_entries on lie past the head; the tools take them as
      empty (start 0, sectors 0).
instances:
  sector_size:
    value: 2048
    doc: Bytes in a sector, the unit of every start and length in the index.
  head_bytes:
    value: 12288
    doc: The head, read as one block of six sectors; the index lies inside it.
  max_entries:
    value: 3068
    doc: The most index records the head holds, (12,288 - 16) / 4.
  chunk_sectors:
    value: 267
    doc: The most sectors of one entry that the tools load; the rest of a longer entry is never read.
types:
  index_record:
    doc: One entry's place in the archive.
    params:
      - id: i
        type: u2
        doc: The entry's index, from 0; pictures are named after it.
    seq:
      - id: start
        type: u2
        doc: The entry's first sector, counted from the start of the file (offset start x 2048).
      - id: sectors
        type: u2
        doc: |
          The entry's length in sectors; 0 marks an empty entry, whatever
          its start. Records may share sectors with other records.
    instances:
      loaded_sectors:
        value: 'sectors < _root.chunk_sectors ? sectors : _root.chunk_sectors'
        doc: The sectors the tools load, at most 267.
      body:
        io: _root._io
        pos: start * _root.sector_size
        size: loaded_sectors * _root.sector_size
        type: entry
        if: sectors != 0
        doc: |
          The loaded entry. The tools read zeros where it runs past the end of
          the file; this description needs the bytes to be there.
  entry:
    doc: |
      An entry, told apart by its first bytes, tested in this order: "SCB8",
      "SCB" (any other fourth byte), "SEG", "SS", "ANP", "PAC", then a byte 0x00
      followed by a byte of at most 2 (compressed), and anything else.
    instances:
      b0:
        pos: 0
        type: u1
        doc: First byte.
      b1:
        pos: 1
        type: u1
        doc: Second byte.
      b2:
        pos: 2
        type: u1
        doc: Third byte.
      b3:
        pos: 3
        type: u1
        doc: Fourth byte.
      is_scb:
        value: b0 == 0x53 and b1 == 0x43 and b2 == 0x42
        doc: Begins with "SCB".
      kind:
        value: >-
          is_scb and b3 == 0x38 ? kind::scb8
          : is_scb ? kind::scb
          : b0 == 0x53 and b1 == 0x45 and b2 == 0x47 ? kind::seg
          : b0 == 0x53 and b1 == 0x53 ? kind::ss
          : b0 == 0x41 and b1 == 0x4e and b2 == 0x50 ? kind::anp
          : b0 == 0x50 and b1 == 0x41 and b2 == 0x43 ? kind::pac
          : b0 == 0 and b1 <= 2 ? kind::lz
          : kind::other
        doc: The entry's kind, by the tests in their order.
      content:
        pos: 0
        type:
          switch-on: kind
          cases:
            kind::scb8: scb8_picture
            kind::seg: seg_screen
            kind::ss: plain_picture
            kind::pac: pac_entry
            kind::lz: compressed_entry
        doc: |
          The entry's fields; the tools pass over the kinds scb, anp and other,
          whose bytes they do not read beyond the first four.
    enums:
      kind:
        1:
          id: scb8
          doc: '"SCB8": one 8-bit picture with a palette of its own length.'
        2:
          id: scb
          doc: '"SCB" with any other fourth byte: passed over.'
        3:
          id: seg
          doc: '"SEG": a tiled 512 x 240 screen.'
        4:
          id: ss
          doc: '"SS": a plain 8-bit picture record.'
        5:
          id: anp
          doc: '"ANP": passed over.'
        6:
          id: pac
          doc: '"PAC": a set of tiled 288 x 208 16-colour pictures.'
        7:
          id: lz
          doc: 0x00 and a byte of at most 2; an LZ-packed plain picture record.
        8:
          id: other
          doc: Anything else; passed over.
  tile:
    doc: |
      One tile of a tiled kind, found by its number: 8 rows of row_bytes
      bytes, top row first, at pool_start + 32 x number. In a SEG entry the
      step of 32 is half a tile, so neighbouring numbers overlap by half; in a
      PAC entry it is a whole tile.
    params:
      - id: number
        type: u2
        doc: The tile number, from the tile map.
      - id: pool_start
        type: u4
        doc: Where tile 0 starts in the entry.
      - id: row_bytes
        type: u1
        doc: Bytes of one tile row, 8 (SEG) or 4 (PAC).
    instances:
      rows:
        pos: pool_start + 32 * number
        size: 8 * row_bytes
        doc: The tile's 8 rows, one after another. The tools read zeros past the loaded entry.
  colour15:
    doc: |
      A palette entry: bits 0-4 red, 5-9 green, 10-14 blue, each 0 to 31; bit
      15 is ignored (cmp-pack repack keeps it in every word whose colour stays).
    seq:
      - id: word
        type: u2
        doc: The 16-bit palette word.
    instances:
      red:
        value: word & 0x1f
        doc: Red, 0 to 31.
      green:
        value: (word >> 5) & 0x1f
        doc: Green, 0 to 31.
      blue:
        value: (word >> 10) & 0x1f
        doc: Blue, 0 to 31.
  plain_picture:
    doc: |
      "SS": an 8-bit picture as it stands, also what a compressed entry
      expands to. The tools take no picture whose width x height exceeds
      262,144 (in a compressed entry: 262,144 - 518).
    seq:
      - id: magic
        contents: "SS"
        doc: The characters "SS"; the third byte does not matter.
      - id: width
        type: u2
        doc: Width in pixels (PlainLayout::WidthAt), one byte per pixel; 0 is allowed.
      - id: height
        type: u2
        doc: Height in pixels (PlainLayout::HeightAt).
      - id: palette
        type: colour15
        repeat: expr
        repeat-expr: 256
        doc: All 256 palette entries (PlainLayout::PaletteAt).
    instances:
      pixels:
        pos: 518
        size: width * height
        doc: |
          width x height palette indexes, rows from the top, no gap between
          rows (PlainLayout::PixelsAt). The tools read zeros past the entry's
          end.
  compressed_entry:
    doc: |
      An LZ-packed plain picture record. The payload is a stream of items
      under flag bytes, read from the high bit down: a set bit is a literal
      (one byte), a clear bit a reference into a 256-byte window that starts
      all zero with its write position at 0xEF. References come in pairs: the
      first takes a window position and a length byte whose high nibble + 2
      is its length and whose low nibble + 2 is the next reference's; the
      second takes only a window position. The pairing runs across flag
      bytes. A window position is absolute, not a distance; a copy reads and
      writes the window byte by byte, so it may repeat what it has just
      written. The expansion ends when the read position reaches the
      payload's end; an item begun before it is completed, reading up to two
      bytes past the payload. docs/format.md gives the scheme as pseudo-code.
      When the expansion begins with "SS" it is a plain_picture.
    seq:
      - id: marker
        contents: [0]
        doc: The byte 0x00 (CompressedLayout::Marker).
      - id: payload_length
        type: b24
        doc: |
          The payload's length L in bytes (CompressedLayout::LengthAt); its
          top byte is at most 2, which is what tells this kind.
      - id: payload
        size: payload_length
        doc: |
          The LZ stream (CompressedLayout::PayloadAt). The tools read zeros
          where it runs past the loaded entry.
  seg_screen:
    doc: |
      "SEG": a 512 x 240 screen of 8-bit pixels, drawn as 64 x 30 tiles of 8 x 8
      by a tile map from a tile pool. The three offsets count from byte 16 of
      the entry (SegLayout::FieldBase).
    seq:
      - id: magic
        contents: "SEG"
        doc: The characters "SEG".
      - id: unused_1
        size: 30
        doc: No field; read only where the map, the pool or the palette lies over it.
      - id: map_offset
        type: b24
        doc: Tile map offset M (SegLayout::MapField); the map starts at 16 + M.
      - id: unused_2
        size: 13
        doc: No field.
      - id: pool_offset
        type: b24
        doc: Tile pool offset T (SegLayout::PoolField); tile n starts at 16 + T + 32 n.
      - id: unused_3
        size: 13
        doc: No field.
      - id: palette_offset
        type: b24
        doc: Palette offset C (SegLayout::PaletteField); 256 palette words start at 16 + C.
    instances:
      tile_map:
        pos: 16 + map_offset
        type: u2
        repeat: expr
        repeat-expr: 64 * 30
        doc: |
          One tile number per tile of the screen, rows of 64 tiles from the
          top. Tile n is 8 rows of 8 bytes at 16 + T + 32 n: neighbouring
          tiles overlap by half.
      palette:
        pos: 16 + palette_offset
        type: colour15
        repeat: expr
        repeat-expr: 256
        doc: All 256 palette entries.
      pool_start:
        value: 16 + pool_offset
        doc: Where tile 0 starts in the entry.
      tiles:
        pos: 0
        type: tile(tile_map[_index], pool_start, 8)
        repeat: expr
        repeat-expr: 64 * 30
        doc: The screen's tiles in the map's order, each 8 rows of 8 pixels.
  pac_entry:
    doc: |
      "PAC": a set of 288 x 208 pictures of 16 colours (two pixels a byte, the
      high nibble first as stored), sharing a palette and a tile pool; each
      picture has its own tile map of 36 x 26 tiles.
    seq:
      - id: magic
        contents: "PAC"
        doc: The characters "PAC".
      - id: unused
        size: 14
        doc: No field.
      - id: set_offset
        type: b24
        doc: Offset B of the set block from the entry's start (PacLayout::SetField).
    instances:
      set:
        pos: set_offset
        type: pac_set(set_offset)
        doc: The set block; its offsets count from B.
  pac_set:
    doc: The set block at B.
    params:
      - id: base
        type: u4
        doc: B, the set block's offset in the entry; the block's offsets count from it.
    seq:
      - id: set_magic
        type: u1
        doc: The character 'C' (PacLayout::SetMagic); with any other byte the entry yields nothing.
      - id: unused_1
        size: 5
        doc: No field.
      - id: picture_count
        type: u2
        doc: The set's picture count K (PacLayout::CountAt), 0 to 65,535.
      - id: unused_2
        size: 9
        doc: No field.
      - id: palette_offset
        type: b24
        doc: Offset of the 16 palette words, from B (PacLayout::PaletteField).
      - id: unused_3
        size: 1
        doc: No field.
      - id: list_offset
        type: b24
        doc: Offset of the picture list, from B (PacLayout::ListField).
      - id: unused_4
        size: 1
        doc: No field.
      - id: pool_offset
        type: b24
        doc: Offset of the tile pool, from B (PacLayout::PoolField); tile n is 8 rows of 4 bytes at B + offset + 32 n.
    instances:
      has_set:
        value: set_magic == 0x43
        doc: Whether the block begins with 'C'; only then does the entry yield pictures.
      palette:
        pos: base + palette_offset
        type: colour15
        repeat: expr
        repeat-expr: 16
        doc: Palette entries 0 to 15; entries 16 to 255 carry over from earlier entries.
      pictures:
        pos: base + list_offset
        type: pac_picture(base, base + pool_offset)
        repeat: expr
        repeat-expr: picture_count
        doc: The picture list, K records of 4 bytes.
  pac_picture:
    doc: A picture list record.
    params:
      - id: base
        type: u4
        doc: B, the set block's offset in the entry.
      - id: pool_start
        type: u4
        doc: Where the set's tile 0 starts in the entry.
    seq:
      - id: unread
        type: u1
        doc: Not read by the tools.
      - id: map_offset
        type: b24
        doc: Offset from B (PacLayout::RecordMapField); the tile map starts 4 bytes after that point (PacLayout::MapSkip).
    instances:
      tile_map:
        pos: base + map_offset + 4
        type: u2
        repeat: expr
        repeat-expr: 36 * 26
        doc: One tile number per tile of the picture, rows of 36 tiles from the top.
      tiles:
        pos: 0
        type: tile(tile_map[_index], pool_start, 4)
        repeat: expr
        repeat-expr: 36 * 26
        doc: The picture's tiles in the map's order, each 8 rows of 4 bytes (8 pixels of 4 bits).
  scb8_picture:
    doc: |
      "SCB8": one 8-bit picture with a palette of its own length N; palette
      entries from N on carry over from earlier entries. The tools write no
      picture when the width or the height is 0, nor one of more than
      262,144 pixels.
    seq:
      - id: magic
        contents: "SCB8"
        doc: The characters "SCB8".
      - id: unread_1
        size: 24
        doc: Not read by the tools.
      - id: colour_count
        type: u2
        doc: The palette word count N (Scb8Layout::ColoursAt); the tools take at most 256 of them.
      - id: unread_2
        size: 2
        doc: Not read by the tools.
      - id: palette
        type: colour15
        repeat: expr
        repeat-expr: colour_count
        doc: N palette words (Scb8Layout::PaletteAt).
      - id: sub_head_unread_1
        type: u1
        doc: Not read by the tools.
      - id: record_count_less_one
        type: u1
        doc: The record count less one, R (Scb8Layout::RecordCountAt); 1 to 256 records follow.
      - id: sub_head_unread_2
        size: 2
        doc: Not read by the tools.
      - id: records
        type: scb8_record
        repeat: expr
        repeat-expr: record_count_less_one + 1
        doc: Records of 8 bytes; only the first is read.
    instances:
      width:
        value: records[0].width_units * 8
        doc: The width in pixels, a multiple of 8 up to 2,040.
      height:
        value: records[0].height
        doc: The height in pixels, up to 255.
      pixels:
        pos: 36 + 2 * colour_count + 8 * (record_count_less_one + 1)
        size: width * height
        doc: width x height palette indexes, rows from the top, no gap between rows.
  scb8_record:
    doc: An SCB8 record; the tools read the first one's bytes 4 and 5 alone.
    seq:
      - id: unread_1
        size: 4
        doc: Not read by the tools.
      - id: width_units
        type: u1
        doc: The width in units of 8 pixels (Scb8Layout::WidthAt).
      - id: height
        type: u1
        doc: The height in pixels (Scb8Layout::HeightAt).
      - id: unread_2
        size: 2
        doc: Not read by the tools.
