// The kinds of archive entry, told apart by their first bytes.
#pragma once

#include "format/extract_state.h"

enum class EntryKind {
  Scb8,        // "SCB8": one 8-bit picture
  OtherScb,    // "SCB" with any other fourth byte: skipped
  Seg,         // "SEG": a tiled 512 x 240 screen
  Plain,       // "SS": a plain picture record
  Anp,         // "ANP": skipped
  Pac,         // "PAC": a set of tiled 16-colour pictures
  Compressed,  // 0x00 then a byte of at most 2: an LZ-packed plain picture record
  Unknown,     // skipped; stays last, for EntryKindCount
};
constexpr int EntryKindCount = static_cast<int>(EntryKind::Unknown) + 1;

// Tests the entry's first bytes in the archive's order of kinds.
EntryKind recognise_entry(ByteView entry);
