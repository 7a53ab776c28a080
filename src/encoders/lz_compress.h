// The packer for compressed entries: the exact inverse of the extractor's expander.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/bmp_reader.h"

// Packs size bytes into a payload of flag bytes, literals and paired window
// references (absolute positions in a 256-byte window first written at 239).
Bytes lz_compress(const std::uint8_t* data, std::size_t size);

// A compressed entry: 0x00, the payload length in three bytes, the payload.
Bytes make_compressed_bytes(const Bytes& payload);
