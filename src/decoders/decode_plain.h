// "SS" entries, plain picture records, and compressed entries, which expand
// to one.
#pragma once

#include <cstdint>

#include "decoders/listed_entry.h"
#include "format/extract_state.h"
#include "format/layouts.h"

static_assert(PlainLayout::PixelsAt == PixelHeadroom,
              "a record head fits the pixel buffer's headroom");

// Takes a plain picture record as the current picture when its width x height
// pixels fit in pixel_room bytes; otherwise changes nothing and returns false.
// Missing palette words and pixels read as zero. The record may lie in the
// pixel buffer itself.
bool take_plain_picture(ExtractState& state, ByteView record, std::int64_t pixel_room);

// The compressed branch: when the expanded bytes (expand_entry's count of
// them) are a plain picture record that fits, takes it as the current picture,
// its pixels at the front, and returns true. Bytes the expansion did not
// produce read as zero.
bool take_expanded_picture(ExtractState& state, std::int32_t expanded);

// What the listing says of a plain entry and of a compressed one: the
// record's size, and whether the extractor takes a picture from it.
void describe_plain(ListedEntry& listed, ByteView entry);
void describe_compressed(ListedEntry& listed, ByteView entry);
