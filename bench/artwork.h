// Pictures that look to a compressor like real artwork: smooth shading, flat
// shapes with hard edges, outlines and a little dithering noise.
#pragma once

#include <cstdint>

#include "image/bmp_reader.h"

// A small deterministic random number generator (xorshift).
struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::int32_t below(std::int32_t n) {
    return static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(n));
  }
};

// A deterministic picture of `colours` palette entries from seed.
IndexedPicture draw_artwork(std::int32_t width, std::int32_t height, std::int32_t colours,
                            std::uint32_t seed);
