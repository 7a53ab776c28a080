// Colours looked up in an entry's palette: exactly, or the nearest entry by
// the red-mean weighted RGB distance.
#include "workflow/palette_lookup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Colour15 rgb5(unsigned red, unsigned green, unsigned blue) {
  return static_cast<Colour15>(red | green << 5 | blue << 10);
}

TEST(PaletteLookup, TakesTheExactColourElseTheNearestEntry) {
  Colour15 grey = rgb5(16, 16, 16);
  struct Case {
    const char* what;
    std::vector<Colour15> palette;
    Colour15 colour;
    std::int32_t nearest;
  } cases[] = {
      // As far apart in plain RGB; the eye tells a green step more than a red one.
      {"green weighs more than red", {rgb5(16, 21, 16), rgb5(21, 16, 16)}, grey, 1},
      // Dark colours: red weighs less than blue there.
      {"red weighs less than blue near black", {rgb5(0, 0, 4), rgb5(4, 0, 0)}, rgb5(0, 0, 0), 1},
      {"the first of those equally near", {rgb5(16, 16, 20), rgb5(16, 16, 20), rgb5(16, 16, 12)},
       grey, 0},
      {"the exact colour, bit 15 aside, at its first entry",
       {rgb5(16, 16, 17), static_cast<Colour15>(grey | 0x8000), grey}, grey, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaletteLookup lookup(c.palette);
    EXPECT_EQ(lookup.nearest(c.colour), c.nearest);
    EXPECT_EQ(lookup.nearest(c.colour), c.nearest) << "asked again";
  }
  PaletteLookup lookup({rgb5(1, 2, 3), rgb5(1, 2, 3)});
  EXPECT_EQ(lookup.exact(rgb5(1, 2, 3)), 0);
  EXPECT_EQ(lookup.exact(rgb5(1, 2, 4)), -1);
}

TEST(PaletteLookup, DistancesRunFromNothingToAbout744) {
  Colour15 black = rgb5(0, 0, 0), white = rgb5(31, 31, 31), red = rgb5(31, 0, 0);
  EXPECT_EQ(colour_distance(red, red), 0);
  EXPECT_EQ(colour_distance_512(black, red), colour_distance_512(red, black));
  // White is 248 a component: 248 × sqrt(2 + 124/256 + 4 + 2 + 131/256), about 743.8.
  EXPECT_NEAR(colour_distance(black, white), 248 * std::sqrt(8 + 255.0 / 256), 0.01);
}

}  // namespace
