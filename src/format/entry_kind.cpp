/*
 * Names an entry's kind from its first bytes; the first test that matches wins.
 */
#include "format/entry_kind.h"

#include "format/layouts.h"

EntryKind recognise_entry(ByteView entry) {
  if (starts_with(entry, Scb8Layout::Magic)) return EntryKind::Scb8;
  // Must follow the SCB8 test, as that magic begins with the same letters.
  if (starts_with(entry, OtherScbMagic)) return EntryKind::OtherScb;
  if (starts_with(entry, SegLayout::Magic)) return EntryKind::Seg;
  if (starts_with(entry, PlainLayout::Magic)) return EntryKind::Plain;
  if (starts_with(entry, AnpMagic)) return EntryKind::Anp;
  if (starts_with(entry, PacLayout::Magic)) return EntryKind::Pac;
  // Missing bytes read as zero, so an empty view also passes.
  if (byte_at(entry, 0) == CompressedLayout::Marker &&
      byte_at(entry, CompressedLayout::LengthAt) <= CompressedLayout::MaxLengthTop)
    return EntryKind::Compressed;
  return EntryKind::Unknown;
}
