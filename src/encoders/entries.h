// Builds each kind of archive entry from pictures. Every builder returns an
// empty string and fills entry, or says why the picture cannot be held.
#pragma once

#include <string>
#include <vector>

#include "image/bmp_reader.h"

// "SS": width, height, 256 palette words (a shorter palette filled with black), pixels.
std::string make_plain_entry(const IndexedPicture& picture, Bytes& entry);

// The plain picture record, LZ-packed.
std::string make_compressed_entry(const IndexedPicture& picture, Bytes& entry);

// "SEG": a 512 x 240 picture as a 64 x 30 map over a pool of distinct 8 x 8 tiles.
std::string make_seg_entry(const IndexedPicture& picture, Bytes& entry);

// "PAC": 288 x 208 pictures of at most 16 colours sharing one palette and one tile pool.
std::string make_pac_entry(const std::vector<IndexedPicture>& pictures, Bytes& entry);

// "SCB8": the picture's own palette length, one record, a width of a multiple of 8.
std::string make_scb8_entry(const IndexedPicture& picture, Bytes& entry);

// The kinds in words, as messages name them.
constexpr char PlainWords[] = "a plain picture", CompressedWords[] = "a compressed picture",
               ScreenWords[] = "a tiled screen", SetWords[] = "a set picture";

// An empty string when the picture is width x height, else "is W × H; KIND
// holds W × H only".
std::string fixed_size_refusal(const IndexedPicture& picture, std::int32_t width,
                               std::int32_t height, const char* kind);

// An empty string when the picture has at most room pixels, else "is W × H,
// more than the ROOM pixels KIND holds".
std::string pixel_room_refusal(const IndexedPicture& picture, std::int64_t room, const char* kind);
