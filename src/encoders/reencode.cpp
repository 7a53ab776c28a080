#include "encoders/reencode.h"

#include "encoders/entry_parts.h"
#include "format/entry_kind.h"

Refusal reencode_entry(ByteView entry, const std::vector<IndexedPicture>& pictures,
                       const std::vector<std::string>& files, Bytes& out) {
  Refusal error;
  switch (recognise_entry(entry)) {
    case EntryKind::Plain:
      error = reencode_plain(entry, pictures[0], out);
      break;
    case EntryKind::Compressed:
      error = reencode_compressed(entry, pictures[0], out);
      break;
    case EntryKind::Seg:
      error = reencode_seg(entry, pictures[0], out);
      break;
    case EntryKind::Pac:
      return reencode_pac(entry, pictures, files, out);
    case EntryKind::Scb8:
      error = reencode_scb8(entry, pictures[0], out);
      break;
    default:
      error = Refusal::because("its entry holds no picture to put back");
  }
  if (!error) return error;
  return Refusal::because(files[0] + ": " + error.why());
}
