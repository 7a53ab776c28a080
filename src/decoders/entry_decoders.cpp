/*
 * Ties each kind of entry to its decoding and describing functions through a constant table
 * indexed by the kind's number. Thin adapters give the decoders one signature, whose result says
 * whether a picture is left in the state for the caller to emit. The name, wording and palette
 * queries recognise the entry, then read its row.
 */
#include "decoders/entry_decoders.h"

#include <iterator>

#include "decoders/decode_pac.h"
#include "decoders/decode_plain.h"
#include "decoders/decode_scb8.h"
#include "decoders/decode_seg.h"
#include "decoders/lz_expand.h"
#include "format/layouts.h"

namespace {

bool decode_scb8_entry(ExtractState& state, ByteView entry, const EntryPlace&) {
  return decode_scb8(state, entry);
}

bool decode_seg_entry(ExtractState& state, ByteView entry, const EntryPlace&) {
  decode_seg(state, entry);
  return true;
}

bool decode_plain_entry(ExtractState& state, ByteView entry, const EntryPlace&) {
  return take_plain_picture(state, entry, PixelBytes);
}

// False even when pictures were written: decode_pac writes them itself, and true would make the
// walker emit the current one again under the entry's code.
bool decode_pac_entry(ExtractState& state, ByteView entry, const EntryPlace& place) {
  decode_pac(state, entry, place.index, place.entry_count, place.name_part);
  return false;
}

// The expansion must come first: it fills the pixel buffer that take_expanded_picture reads, and
// its count bounds that record.
bool decode_compressed_entry(ExtractState& state, ByteView entry, const EntryPlace&) {
  return take_expanded_picture(state, expand_entry(state, entry));
}

constexpr std::int32_t Full = PaletteEntries;

// Rows stand in EntryKind's order. A null decode makes the extractor skip the kind, and null words
// make kind_words fall back to the short name.
constexpr EntryDecoder Decoders[] = {
    {EntryKind::Scb8, Scb8Layout::Magic, "scb8", "an SCB8 picture", Full, scb8_palette_entries,
     decode_scb8_entry, describe_scb8},
    {EntryKind::OtherScb, OtherScbMagic, "scb", nullptr, Full, nullptr, nullptr, nullptr},
    {EntryKind::Seg, SegLayout::Magic, "seg", "a tiled screen", Full, nullptr, decode_seg_entry,
     describe_seg},
    {EntryKind::Plain, PlainLayout::Magic, "ss", "a plain picture", Full, nullptr,
     decode_plain_entry, describe_plain},
    {EntryKind::Anp, AnpMagic, "anp", nullptr, Full, nullptr, nullptr, nullptr},
    {EntryKind::Pac, PacLayout::Magic, "pac", "a picture set", PacLayout::Colours, nullptr,
     decode_pac_entry, describe_pac},
    {EntryKind::Compressed, nullptr, "lz", "a compressed picture", Full, nullptr,
     decode_compressed_entry, describe_compressed},
    {EntryKind::Unknown, nullptr, "other", nullptr, Full, nullptr, nullptr, nullptr},
};

constexpr bool one_row_per_kind_in_order() {
  // Checked before the loop, so that k cannot run past the table's end.
  if (sizeof Decoders / sizeof Decoders[0] != EntryKindCount) return false;
  for (int k = 0; k < EntryKindCount; ++k) {
    if (Decoders[k].kind != static_cast<EntryKind>(k)) return false;
  }
  return true;
}
static_assert(one_row_per_kind_in_order(), "row k is EntryKind k's: decoder_of indexes by kind");

}  // namespace

TableRows<EntryDecoder> entry_decoders() {
  return {std::begin(Decoders), std::end(Decoders)};
}

const EntryDecoder& decoder_of(EntryKind kind) {
  return Decoders[static_cast<int>(kind)];
}

std::string kind_name(const IndexRecord& record, ByteView entry) {
  if (record.sectors == 0) return "empty";
  return decoder_for(entry).short_name;
}

std::string kind_words(const IndexRecord& record, ByteView entry) {
  // An empty record is settled by its sector count alone, without recognising the entry, and reads
  // "an entry of kind empty".
  const char* words = record.sectors == 0 ? nullptr : decoder_for(entry).words;
  return words != nullptr ? words : "an entry of kind " + kind_name(record, entry);
}

std::int32_t own_palette_entries(ByteView entry) {
  const EntryDecoder& decoder = decoder_for(entry);
  // An SCB8 entry that counts 300 colours gives 256 here, and one that counts 20 gives 20; kinds
  // without own_colours give their row's fixed number.
  return decoder.own_colours != nullptr ? decoder.own_colours(entry) : decoder.colours;
}
