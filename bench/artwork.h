// Pictures that look to a compressor like real artwork: smooth shading, flat
// shapes with hard edges, outlines and a little dithering noise.
#pragma once

#include <cstdint>

#include "cmp-pack/bmp_reader.h"

// A deterministic picture of `colours` palette entries from seed.
IndexedPicture draw_artwork(std::int32_t width, std::int32_t height, std::int32_t colours,
                            std::uint32_t seed);
