/*
 * Dispatches the building and rebuilding of entries through one constant table of function
 * pointers. Two templates adapt encoders of a single picture to the table's vector signatures, so
 * a caller can use a row without knowing whether its kind takes one picture or a set. Lookups scan
 * the table, either by kind or by the short name held in the decoders' row of that kind.
 */
#include "encoders/entry_encoders.h"

#include <iterator>

#include "encoders/entries.h"
#include "encoders/entry_parts.h"
#include "format/layouts.h"

namespace {

using MakeOne = Refusal (*)(const IndexedPicture& picture, Bytes& entry);
using ReencodeOne = Refusal (*)(ByteView entry, const IndexedPicture& picture, Bytes& out);

// A kind of one picture, built from the first.
template <MakeOne Make>
Refusal build_one(const std::vector<IndexedPicture>& pictures, Bytes& entry) {
  // Read unchecked, so the vector must hold at least one picture; further ones are ignored.
  return Make(pictures[0], entry);
}

// A kind of one picture, rebuilt around the first; the refusal names its file.
template <ReencodeOne Reencode>
Refusal reencode_one(ByteView entry, const std::vector<IndexedPicture>& pictures,
                     const std::vector<std::string>& files, Bytes& out) {
  Refusal refused = Reencode(entry, pictures[0], out);
  // A Refusal tests true when it carries a reason, so success passes through unchanged.
  if (!refused) return refused;
  return Refusal::because(files[0] + ": " + refused.why());
}

// The set kind needs no adapter: its functions take the vectors directly, and its re-encoder names
// the file itself.
constexpr EntryEncoder Encoders[] = {
    {EntryKind::Plain, false, build_one<make_plain_entry>, reencode_one<reencode_plain>, nullptr},
    {EntryKind::Compressed, false, build_one<make_compressed_entry>,
     reencode_one<reencode_compressed>, nullptr},
    {EntryKind::Seg, false, build_one<make_seg_entry>, reencode_one<reencode_seg>, nullptr},
    {EntryKind::Pac, true, make_pac_entry, reencode_pac, least_pac_bytes},
    {EntryKind::Scb8, false, build_one<make_scb8_entry>, reencode_one<reencode_scb8>, nullptr},
};

}  // namespace

TableRows<EntryEncoder> entry_encoders() {
  return {std::begin(Encoders), std::end(Encoders)};
}

const EntryEncoder* encoder_of(EntryKind kind) {
  for (const EntryEncoder& encoder : Encoders) {
    if (encoder.kind == kind) return &encoder;
  }
  return nullptr;
}

bool too_many_to_rebuild(EntryKind kind, std::int64_t pictures, std::int64_t& sectors) {
  const EntryEncoder* encoder = encoder_of(kind);
  // Without a row or a least size there is no limit to test, and sectors stays untouched.
  if (encoder == nullptr || encoder->least_bytes == nullptr) return false;
  std::int64_t bytes = encoder->least_bytes(pictures);
  // Rounds up, so one byte over a full sector counts as another; sectors is set even when the
  // answer is false.
  sectors = (bytes + SectorSize - 1) / SectorSize;
  return bytes > ChunkBytes;
}

const EntryEncoder* encoder_named(const std::string& short_name) {
  for (const EntryEncoder& encoder : Encoders) {
    if (short_name == decoder_of(encoder.kind).short_name) return &encoder;
  }
  return nullptr;
}
