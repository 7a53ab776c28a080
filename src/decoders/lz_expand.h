// Compressed entries: a plain picture record packed with a 256-byte-window LZ scheme.
#pragma once

#include <cstdint>

#include "common/extract_state.h"

// Expands the compressed entry (0x00, payload length L in bytes 1-3, payload)
// into output and returns the number of bytes written. The expansion stops when
// the payload ends or output holds capacity bytes, whichever comes first.
std::int32_t lz_expand(ByteView entry, std::uint8_t* output, std::int32_t capacity);

// Expands the compressed entry into the pixel buffer, starting in its headroom,
// so that a plain record's pixels land at the buffer's front; the expansion
// holds at most PixelBytes bytes. Returns their number.
std::int32_t expand_entry(ExtractState& state, ByteView entry);

// The compressed branch: when the expand_entry bytes are a plain picture record
// that fits, takes it as the current picture, its pixels at the front, and
// returns true. Bytes the expansion did not produce read as zero.
bool take_expanded_picture(ExtractState& state, std::int32_t expanded);
