#include "encoders/entry_encoders.h"

#include <iterator>

#include "encoders/entries.h"
#include "encoders/entry_parts.h"

namespace {

using MakeOne = Refusal (*)(const IndexedPicture& picture, Bytes& entry);
using ReencodeOne = Refusal (*)(ByteView entry, const IndexedPicture& picture, Bytes& out);

// A kind of one picture, built from the first.
template <MakeOne Make>
Refusal build_one(const std::vector<IndexedPicture>& pictures, Bytes& entry) {
  return Make(pictures[0], entry);
}

// A kind of one picture, rebuilt around the first; the refusal names its file.
template <ReencodeOne Reencode>
Refusal reencode_one(ByteView entry, const std::vector<IndexedPicture>& pictures,
                     const std::vector<std::string>& files, Bytes& out) {
  Refusal refused = Reencode(entry, pictures[0], out);
  if (!refused) return refused;
  return Refusal::because(files[0] + ": " + refused.why());
}

constexpr EntryEncoder Encoders[] = {
    {EntryKind::Plain, false, build_one<make_plain_entry>, reencode_one<reencode_plain>},
    {EntryKind::Compressed, false, build_one<make_compressed_entry>,
     reencode_one<reencode_compressed>},
    {EntryKind::Seg, false, build_one<make_seg_entry>, reencode_one<reencode_seg>},
    {EntryKind::Pac, true, make_pac_entry, reencode_pac},
    {EntryKind::Scb8, false, build_one<make_scb8_entry>, reencode_one<reencode_scb8>},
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

const EntryEncoder* encoder_named(const std::string& short_name) {
  for (const EntryEncoder& encoder : Encoders) {
    if (short_name == decoder_of(encoder.kind).short_name) return &encoder;
  }
  return nullptr;
}
