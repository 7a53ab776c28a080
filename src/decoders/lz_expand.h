// Compressed entries: a plain picture record packed with a 256-byte-window LZ scheme.
#pragma once

#include <cstdint>

#include "common/extract_state.h"

// Expands the compressed entry (0x00, payload length L in bytes 1-3, payload)
// into output and returns the number of bytes written. The expansion stops when
// the payload ends or output holds capacity bytes, whichever comes first.
std::int32_t lz_expand(ByteView entry, std::uint8_t* output, std::int32_t capacity);

// The compressed branch: when the first expanded bytes of the pixel buffer are a
// plain picture record that fits, takes it as the current picture with its pixels
// moved to the front and returns true. Bytes the expansion did not produce read
// as zero.
bool take_expanded_picture(ExtractState& state, std::int32_t expanded);
