// "SEG" entries: one 512 x 240 screen of 8 x 8 tiles drawn from a tile pool by a map.
#pragma once

#include "decoders/listed_entry.h"
#include "format/extract_state.h"

// Assembles the screen into the pixel buffer and takes its 256-colour palette.
// Tiles and map words beyond the entry read as zero.
void decode_seg(ExtractState& state, ByteView entry);

// What the listing says of it: its fixed size.
void describe_seg(ListedEntry& listed, ByteView entry);
