// "SCB8" entries: one 8-bit picture with a palette of its own length.
#pragma once

#include "decoders/listed_entry.h"
#include "format/extract_state.h"

// Takes the entry's palette words (at most 256) and, when the picture has a
// non-zero width and height that fit the pixel buffer, its size and pixels;
// returns whether there is a picture to write.
bool decode_scb8(ExtractState& state, ByteView entry);

// How many palette entries, from 0, the entry gives: its own count, at most 256.
std::int32_t scb8_palette_entries(ByteView entry);

// What the listing says of it: the picture's size, and whether the extractor
// takes a picture from it.
void describe_scb8(ListedEntry& listed, ByteView entry);
