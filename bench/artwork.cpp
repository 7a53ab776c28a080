/*
 * Paints an indexed picture from a seed, using integer draws from one generator and writing in
 * layers. A palette of 16-step ramps comes first, then a shaded background covers each pixel,
 * twelve shapes overwrite parts of it, and noise shifts a few indices last. Each layer draws from
 * the same generator, so adding, dropping or reordering a draw changes everything painted after it
 * for the same seed.
 */
#include "artwork.h"

#include <cmath>

IndexedPicture draw_artwork(std::int32_t width, std::int32_t height, std::int32_t colours,
                            std::uint32_t seed) {
  // Xorshift can't leave a state of zero, so the + 1 gives seed 0 the state 1.
  Random random{seed * 2654435761u + 1};
  IndexedPicture picture;
  picture.width = width;
  picture.height = height;
  // This records the depth only: pixels holds one index a byte even at 4 bits.
  picture.bits = colours <= 16 ? 4 : 8;
  // Ramps of related colours, as artists' palettes have.
  for (std::int32_t i = 0; i < colours; ++i) {
    std::uint32_t ramp = static_cast<std::uint32_t>(i) / 16,
                  step = static_cast<std::uint32_t>(i) % 16;
    // The mask keeps each channel to five bits: entry 17 is ramp 1, step 1, so red is 62 & 31 =
    // 30, green 2 and blue 10.
    std::uint32_t red = (ramp * 53 + step * 9) & 31, green = (ramp * 29 + step * 5) & 31,
                  blue = (ramp * 71 + step * 3) & 31;
    picture.palette.push_back(static_cast<Colour15>(red | green << 5 | blue << 10));
  }
  picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::int32_t ramp_start = colours > 16 ? 16 * random.below(colours / 16) : 0;
  // A shaded sky: bands of one ramp.
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // The row gives 0 to 14 and the diagonal term tilts the bands; at 320 x 240 the last pixel
      // has 14 + 5 = 19, which wraps to shade 3.
      std::int32_t shade = (y * 15 / std::max(height, 1) + (x + y) / 97) % 16;
      picture.pixels[static_cast<std::size_t>(y * width + x)] =
          static_cast<std::uint8_t>((ramp_start + shade) % colours);
    }
  }
  // Flat shapes with outlines.
  for (int shape = 0; shape < 12; ++shape) {
    std::int32_t cx = random.below(std::max(width, 1)), cy = random.below(std::max(height, 1));
    // At 320 x 240 the radius runs from 4 to 64.
    std::int32_t radius = 4 + random.below(std::max(std::min(width, height) / 4, 1) + 1);
    std::uint8_t fill = static_cast<std::uint8_t>(random.below(colours));
    std::uint8_t outline = static_cast<std::uint8_t>(random.below(colours));
    bool round = shape % 2 == 0;
    for (std::int32_t y = std::max(cy - radius, 0); y < std::min(cy + radius, height); ++y) {
      for (std::int32_t x = std::max(cx - radius, 0); x < std::min(cx + radius, width); ++x) {
        std::int32_t dx = x - cx, dy = y - cy;
        std::int32_t reach = round ? static_cast<std::int32_t>(std::sqrt(dx * dx + dy * dy))
                                   : std::max(std::abs(dx), std::abs(dy));
        if (reach < radius) {
          // The outline is two pixels wide: for radius 10 it takes reaches 8 and 9.
          picture.pixels[static_cast<std::size_t>(y * width + x)] =
              reach >= radius - 2 ? outline : fill;
        }
      }
    }
  }
  // Dithering noise on a few per cent of the pixels.
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    // One draw is made for each pixel, changed or not; a hit moves to the next index, and the last
    // wraps to 0.
    if (random.below(100) < 3)
      picture.pixels[i] = static_cast<std::uint8_t>((picture.pixels[i] + 1) % colours);
  }
  return picture;
}
