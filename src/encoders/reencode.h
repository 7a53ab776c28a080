// Rebuilds an edited entry in its own kind around its new pictures.
#pragma once

#include <string>
#include <vector>

#include "image/bmp_reader.h"
#include "system/refusal.h"

// entry: the entry's bytes as the walker loads them. pictures: every picture
// it yields, in order (one, or all of a set), each with the entry's own
// palette entries; files: their names, for messages.
//
// A plain record keeps its head and the bytes after its pixels when its size
// stays; a compressed one is its expanded record so edited, packed anew; a
// screen keeps the bytes before its lowest field target and gets a new map,
// palette and pool; a set keeps the entry's bytes before its set block, the
// set block's head and each picture's list record and map lead-in bytes, with
// one new pool; an SCB8 entry keeps everything before its pixels and, when
// its size stays, the bytes after them.
// Refused with "FILE: why" when the kind cannot hold a picture.
Refusal reencode_entry(ByteView entry, const std::vector<IndexedPicture>& pictures,
                       const std::vector<std::string>& files, Bytes& out);
