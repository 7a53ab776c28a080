// The decoders' table: one row for every kind of entry, with what reading an
// entry of that kind takes. A new kind is a layout block, its decoder and a
// row here, and, when it holds pictures, an encoder and a row in the
// encoders' table.
#pragma once

#include <cstdint>
#include <string>

#include "decoders/listed_entry.h"
#include "format/archive_index.h"
#include "format/entry_kind.h"
#include "format/extract_state.h"

// Where an entry lies in its archive, which its pictures' names tell.
struct EntryPlace {
  std::int32_t index;
  std::int32_t entry_count;
  const std::string& name_part;
};

struct EntryDecoder {
  EntryKind kind;
  // Its first bytes, as layouts.h names them and recognise_entry tests them;
  // null for a compressed entry, told by a rule, and for one of no kind.
  const char* magic;
  const char* short_name;  // in listings, manifests and build items
  const char* words;       // in status lines; null for the kinds that hold no picture
  std::int32_t colours;    // of each picture: 256, or 16 for a set's
  // The palette entries, from 0, the entry gives; the rest carry over from
  // earlier entries. Null: all of colours.
  std::int32_t (*own_colours)(ByteView entry);
  // Decodes the loaded entry; true when it leaves the current picture for the
  // walker to hand over under the entry's code (a set hands over its own).
  // Null: the extractor passes the entry over.
  bool (*decode)(ExtractState& state, ByteView entry, const EntryPlace& place);
  // What the listing says of it; null: that it is skipped.
  void (*describe)(ListedEntry& listed, ByteView entry);
};

// A table's rows, for a range-for.
template <typename Row>
struct TableRows {
  const Row* first;
  const Row* last;
  const Row* begin() const { return first; }
  const Row* end() const { return last; }
};

// Every kind's row, in EntryKind's order.
TableRows<EntryDecoder> entry_decoders();

const EntryDecoder& decoder_of(EntryKind kind);

inline const EntryDecoder& decoder_for(ByteView entry) {
  return decoder_of(recognise_entry(entry));
}

// The kind's short name: ss, lz, seg, pac, scb8, scb, anp, other; "empty"
// for an empty record.
std::string kind_name(const IndexRecord& record, ByteView entry);

// The kind in words, as status names it ("a plain picture"); "an entry of
// kind NAME" for the kinds that hold no picture.
std::string kind_words(const IndexRecord& record, ByteView entry);

// How many palette entries, from 0, an entry's picture takes from the entry
// itself: all 256 for plain, compressed and tiled screens, 16 for sets, the
// SCB8 entry's own count capped at 256. The rest carry over from earlier entries.
std::int32_t own_palette_entries(ByteView entry);
