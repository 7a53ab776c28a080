// What the builders and re-encoders of one kind share with those of the
// others: the pieces of an entry's bytes, and the checks of a picture's size.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/bmp_reader.h"
#include "system/refusal.h"

void put_magic(Bytes& out, std::size_t pos, const char* magic);

// "WIDTH × HEIGHT".
std::string size_text(std::int32_t width, std::int32_t height);

bool has_size(const IndexedPicture& picture, std::int32_t width, std::int32_t height);

// The kinds in words, as messages name them.
constexpr char PlainWords[] = "a plain picture", CompressedWords[] = "a compressed picture",
               ScreenWords[] = "a tiled screen", SetWords[] = "a set picture";

// Not refused when the picture is width x height, else "is W × H; KIND holds
// W × H only".
Refusal fixed_size_refusal(const IndexedPicture& picture, std::int32_t width, std::int32_t height,
                           const char* kind);

// Not refused when the picture has at most room pixels, else "is W × H, more
// than the ROOM pixels KIND holds".
Refusal pixel_room_refusal(const IndexedPicture& picture, std::int64_t room, const char* kind);

// count bytes of view from `from`, zeros past its end.
Bytes bytes_of(ByteView view, std::int64_t from, std::int64_t count);

// pixels at pos, out grown to hold them.
void put_pixels(Bytes& out, std::size_t pos, const Bytes& pixels);

// The head bytes of a rebuilt screen or set block: from fields_end up to the
// lowest place its fields point to, at most MaxKeptHead when that is further.
std::int64_t kept_head(std::int64_t fields_end, std::initializer_list<std::int64_t> targets);

// Rebuilds an edited entry of one kind; refused with why the kind cannot hold
// the picture (reencode.h tells what each keeps).
Refusal reencode_plain(ByteView entry, const IndexedPicture& picture, Bytes& out);
Refusal reencode_compressed(ByteView entry, const IndexedPicture& picture, Bytes& out);
Refusal reencode_seg(ByteView entry, const IndexedPicture& picture, Bytes& out);
// The refusal names the file: "FILE: why".
Refusal reencode_pac(ByteView entry, const std::vector<IndexedPicture>& pictures,
                     const std::vector<std::string>& files, Bytes& out);
Refusal reencode_scb8(ByteView entry, const IndexedPicture& picture, Bytes& out);

// The fewest bytes a rebuilt set of that many pictures takes: each picture's
// list record and tile map, whatever else the set holds.
std::int64_t least_pac_bytes(std::int64_t pictures);
