// The encoders' table: one row for every kind of entry that holds pictures,
// with how to build one and how to rebuild one around edited pictures. Its
// names and colours are the kind's row in the decoders' table.
#pragma once

#include <string>
#include <vector>

#include "decoders/entry_decoders.h"
#include "image/bmp_reader.h"
#include "system/refusal.h"

struct EntryEncoder {
  EntryKind kind;
  bool takes_set;  // many pictures, all of a set; otherwise one
  // Fills entry, or is refused with why the pictures cannot be held.
  Refusal (*build)(const std::vector<IndexedPicture>& pictures, Bytes& entry);
  // Rebuilds an entry of the kind around its edited pictures, as
  // reencode_entry tells; refused with "FILE: why".
  Refusal (*reencode)(ByteView entry, const std::vector<IndexedPicture>& pictures,
                      const std::vector<std::string>& files, Bytes& out);
  // The fewest bytes a rebuilt entry of that many pictures can take, known
  // before any picture is encoded; null for a kind of one picture.
  std::int64_t (*least_bytes)(std::int64_t pictures);
};

TableRows<EntryEncoder> entry_encoders();

// The row of the kind, or null for a kind that holds no picture.
const EntryEncoder* encoder_of(EntryKind kind);

// True when no entry of the kind holding that many pictures can be rebuilt
// within the bytes the extractor loads of an entry; sectors then tells the
// fewest it would take.
bool too_many_to_rebuild(EntryKind kind, std::int64_t pictures, std::int64_t& sectors);

// The row of the kind whose short name is given (ss, lz, seg, pac, scb8), or null.
const EntryEncoder* encoder_named(const std::string& short_name);
