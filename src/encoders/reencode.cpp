/*
 * Recognises the entry's kind from its first bytes and passes the rebuild to that kind's table
 * row, or refuses when it has none.
 */
#include "encoders/reencode.h"

#include "encoders/entry_encoders.h"

Refusal reencode_entry(ByteView entry, const std::vector<IndexedPicture>& pictures,
                       const std::vector<std::string>& files, Bytes& out) {
  const EntryEncoder* encoder = encoder_of(recognise_entry(entry));
  if (encoder == nullptr)
    return Refusal::because(files[0] + ": its entry holds no picture to put back");
  return encoder->reencode(entry, pictures, files, out);
}
