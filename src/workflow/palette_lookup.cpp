/*
 * Finds the palette entry for a 15-bit colour with integer arithmetic. The constructor tables
 * exact matches; nearest tries that table, then its cache, and only then scans the palette. Since
 * nearest fills the cache, it changes the object.
 */
#include "workflow/palette_lookup.h"

#include <cmath>

namespace {

std::int64_t widened(Colour15 colour, int shift) {
  return static_cast<std::int64_t>((colour >> shift & 31u) << 3);
}

}  // namespace

// 512 d² = (1024 + r1 + r2) dr² + 2048 dg² + (1534 - r1 - r2) db², where
// d² = (2 + r̄/256) dr² + 4 dg² + (2 + (255 - r̄)/256) db² and r̄ = (r1 + r2) / 2.
std::int64_t colour_distance_512(Colour15 a, Colour15 b) {
  std::int64_t red_sum = widened(a, 0) + widened(b, 0);
  std::int64_t dr = widened(a, 0) - widened(b, 0), dg = widened(a, 5) - widened(b, 5),
               db = widened(a, 10) - widened(b, 10);
  // Black to white: red_sum is 248 and each difference -248, giving 4606 * 61504 = 283287424,
  // whose 512th part has the root 743.8.
  return (1024 + red_sum) * dr * dr + 2048 * dg * dg + (1534 - red_sum) * db * db;
}

double colour_distance(Colour15 a, Colour15 b) {
  return std::sqrt(static_cast<double>(colour_distance_512(a, b)) / 512.0);
}

PaletteLookup::PaletteLookup(const std::vector<Colour15>& palette)
    : palette_(palette), first_(32768, -1), nearest_(32768, -1) {
  // Runs backwards so the lowest index is written last: for {5, 9, 5}, colour 5 gives 0.
  for (std::size_t i = palette_.size(); i-- > 0;)
    first_[palette_[i] & 0x7FFF] = static_cast<std::int16_t>(i);
}

std::int32_t PaletteLookup::nearest(Colour15 colour) {
  colour &= 0x7FFF;
  if (first_[colour] >= 0) return first_[colour];
  // An empty palette gives -1.
  if (nearest_[colour] >= 0 || palette_.empty()) return nearest_[colour];
  std::size_t best = 0;
  std::int64_t best_distance = colour_distance_512(colour, palette_[0]);
  for (std::size_t i = 1; i < palette_.size(); ++i) {
    std::int64_t distance = colour_distance_512(colour, palette_[i]);
    if (distance < best_distance) best = i, best_distance = distance;
  }
  nearest_[colour] = static_cast<std::int16_t>(best);
  return nearest_[colour];
}
