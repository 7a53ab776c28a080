// Big-endian numbers written into an entry or an archive being built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/byte_reader.h"

inline void put_be16(Bytes& out, std::size_t pos, std::uint32_t value) {
  out[pos] = static_cast<std::uint8_t>(value >> 8);
  out[pos + 1] = static_cast<std::uint8_t>(value);
}

inline void put_be24(Bytes& out, std::size_t pos, std::uint32_t value) {
  out[pos] = static_cast<std::uint8_t>(value >> 16);
  put_be16(out, pos + 1, value & 0xFFFF);
}
