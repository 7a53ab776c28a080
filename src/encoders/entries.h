// Builds each kind of archive entry from pictures. Every builder fills entry,
// or is refused with why the picture cannot be held.
#pragma once

#include <string>
#include <vector>

#include "image/bmp_reader.h"
#include "system/refusal.h"

// "SS": width, height, 256 palette words (a shorter palette filled with black), pixels.
Refusal make_plain_entry(const IndexedPicture& picture, Bytes& entry);

// The plain picture record, LZ-packed.
Refusal make_compressed_entry(const IndexedPicture& picture, Bytes& entry);

// "SEG": a 512 x 240 picture as a 64 x 30 map over a pool of distinct 8 x 8 tiles.
Refusal make_seg_entry(const IndexedPicture& picture, Bytes& entry);

// "PAC": 288 x 208 pictures of at most 16 colours sharing one palette and one tile pool.
Refusal make_pac_entry(const std::vector<IndexedPicture>& pictures, Bytes& entry);

// "SCB8": the picture's own palette length, one record, a width of a multiple of 8.
Refusal make_scb8_entry(const IndexedPicture& picture, Bytes& entry);
