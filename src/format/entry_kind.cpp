#include "format/entry_kind.h"

EntryKind recognise_entry(ByteView entry) {
  if (starts_with(entry, "SCB"))
    return byte_at(entry, 3) == '8' ? EntryKind::Scb8 : EntryKind::OtherScb;
  if (starts_with(entry, "SEG")) return EntryKind::Seg;
  if (starts_with(entry, "SS")) return EntryKind::Plain;
  if (starts_with(entry, "ANP")) return EntryKind::Anp;
  if (starts_with(entry, "PAC")) return EntryKind::Pac;
  if (byte_at(entry, 0) == 0x00 && byte_at(entry, 1) <= 2) return EntryKind::Compressed;
  return EntryKind::Unknown;
}
