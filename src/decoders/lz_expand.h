// Compressed entries: a plain picture record packed with a 256-byte-window LZ scheme.
#pragma once

#include <cstdint>

#include "format/extract_state.h"

// Expands the compressed entry (0x00, payload length L in bytes 1-3, payload)
// into output and returns the number of bytes written. The expansion stops when
// the payload ends or output holds capacity bytes, whichever comes first.
std::int32_t lz_expand(ByteView entry, std::uint8_t* output, std::int32_t capacity);

// Expands the compressed entry into the pixel buffer, starting in its headroom,
// so that a plain record's pixels land at the buffer's front; the expansion
// holds at most PixelBytes bytes. Returns their number.
std::int32_t expand_entry(ExtractState& state, ByteView entry);
