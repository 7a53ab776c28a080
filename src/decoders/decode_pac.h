// "PAC" entries: a set of 288 x 208 16-colour pictures sharing one palette and
// one pool of 8 x 8 tiles, each picture with a tile map of its own.
#pragma once

#include <cstdint>
#include <string>

#include "decoders/listed_entry.h"
#include "format/extract_state.h"

// When the set block begins with 'C': takes palette entries 0 to 15, sets the
// picture size and writes every picture of the set as a 16-colour BMP named
// name_part + its set picture code, for entry `index` of an archive of
// entry_count entries. Otherwise changes nothing.
void decode_pac(ExtractState& state, ByteView entry, std::int32_t index, std::int32_t entry_count,
                const std::string& name_part);

// What the listing says of it: the set's picture count and size, or that it
// has no set.
void describe_pac(ListedEntry& listed, ByteView entry);
