// A colour looked up in an entry's own palette entries: exactly, or, for a
// colour they lack, the nearest of them.
#pragma once

#include <cstdint>
#include <vector>

#include "format/extract_state.h"

// How far apart two 5-bit colours look, as seen widened to 8 bits a
// component: the red-mean weighted RGB distance, which weighs green most and
// red against blue by how red the pair is, close to what the eye sees for
// little cost. Kept as 512 times its square, an exact integer, so that every
// build (Linux and Windows alike) moves each colour to the same entry.
std::int64_t colour_distance_512(Colour15 a, Colour15 b);

// The distance itself, from 0 to about 744 (black to white).
double colour_distance(Colour15 a, Colour15 b);

class PaletteLookup {
 public:
  explicit PaletteLookup(const std::vector<Colour15>& palette);
  // The first entry of exactly this colour, or -1.
  std::int32_t exact(Colour15 colour) const { return first_[colour & 0x7FFF]; }
  // The entry nearest to the colour (the first of those equally near).
  std::int32_t nearest(Colour15 colour);
  const std::vector<Colour15>& palette() const { return palette_; }

 private:
  std::vector<Colour15> palette_;
  std::vector<std::int16_t> first_;    // by colour
  std::vector<std::int16_t> nearest_;  // by colour, -1 until asked
};
