// "SCB8" entries: one 8-bit picture with a palette of its own length.
#pragma once

#include "format/extract_state.h"

// Takes the entry's palette words (at most 256) and, when the picture has a
// non-zero width and height that fit the pixel buffer, its size and pixels;
// returns whether there is a picture to write.
bool decode_scb8(ExtractState& state, ByteView entry);
