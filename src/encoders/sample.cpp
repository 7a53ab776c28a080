/*
 * Draws pictures from formulas of x and y and passes them through the builders of each kind,
 * giving entries without any input file. All pictures but the set share one 256-colour palette;
 * the set uses sixteen colours picked from it. The order of the pushes is the order of the
 * entries.
 */
#include "encoders/sample.h"

#include <cmath>

#include "encoders/entries.h"

namespace {

// 256 colours around the colour wheel, from dark to light.
std::vector<Colour15> wheel_palette() {
  std::vector<Colour15> palette;
  for (int i = 0; i < 256; ++i) {
    // The hue turns full circle every 64 entries, four times in all, while light rises from 0.25
    // at 0 to 1.0 at 255.
    double angle = i * 6.283185307179586 / 64, light = 0.25 + 0.75 * i / 255.0;
    auto component = [&](double shift) {
      // The cosine is moved into 0 to 1, so a component stays within 0 to 255; the three shifts
      // lie a third of a turn apart.
      return static_cast<std::uint32_t>(255 * light * (0.5 + 0.5 * std::cos(angle + shift)));
    };
    palette.push_back(colour15_from_rgb(component(0), component(2.094), component(4.189)));
  }
  return palette;
}

// Pixels are appended row by row from the top, each shade cut to a byte.
template <typename Shade>
IndexedPicture draw(std::int32_t width, std::int32_t height, std::vector<Colour15> palette,
                    Shade shade) {
  IndexedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.palette = std::move(palette);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x)
      picture.pixels.push_back(static_cast<std::uint8_t>(shade(x, y)));
  }
  return picture;
}

int rings(int x, int y, int cx, int cy) {
  // The distance loses its fraction and wraps at 256: 300 gives 44.
  return static_cast<int>(std::hypot(x - cx, y - cy)) & 255;
}

Bytes entry_of(Refusal (*make)(const IndexedPicture&, Bytes&), const IndexedPicture& picture) {
  Bytes entry;
  static_cast<void>(make(picture, entry));  // drawn to fit: never refused
  return entry;
}

}  // namespace

std::vector<Bytes> make_sample_entries() {
  std::vector<Colour15> wheel = wheel_palette();
  std::vector<Colour15> sixteen(wheel.begin(), wheel.begin() + 16);
  // Replaces the copied colours with the middle one of each run of sixteen: wheel entries 8, 24
  // and so on to 248.
  for (int i = 0; i < 16; ++i)
    sixteen[static_cast<std::size_t>(i)] = wheel[static_cast<std::size_t>(i * 16 + 8)];

  std::vector<Bytes> entries;
  entries.push_back(entry_of(
      make_plain_entry, draw(320, 200, wheel, [](int x, int y) { return rings(x, y, 160, 100); })));
  // The upper part is a gradient from 0 to 238; below it lies a disc of colour 250 on stripes of
  // colours 40 to 47.
  entries.push_back(entry_of(make_compressed_entry, draw(320, 200, wheel, [](int x, int y) {
                               return y < 120
                                          ? y * 2
                                          : (rings(x, y, 160, 200) < 60 ? 250 : 40 + (x / 20) % 8);
                             })));
  // A chequerboard of 32 x 24 cells, with colours 16 to 76 by column or 200 to 209 by row.
  entries.push_back(entry_of(make_seg_entry, draw(512, 240, wheel, [](int x, int y) {
                               return ((x / 32 + y / 24) % 2 == 0) ? 16 + (x / 32) * 4
                                                                   : 200 + (y / 24);
                             })));
  std::vector<IndexedPicture> set;
  for (int frame = 0; frame < 3; ++frame) {
    // Shades are 15 or 0 to 7, so they fit the sixteen colours; the disc's centre moves 80 pixels
    // right per frame.
    set.push_back(draw(288, 208, sixteen, [frame](int x, int y) {
      return rings(x, y, 64 + 80 * frame, 104) < 40 ? 15 : (y / 26 + frame) % 8;
    }));
  }
  Bytes pac;
  static_cast<void>(make_pac_entry(set, pac));  // drawn to fit: never refused
  entries.push_back(pac);
  entries.push_back(
      entry_of(make_scb8_entry, draw(256, 128, wheel, [](int x, int y) { return (x ^ y) & 255; })));
  entries.push_back(Bytes{'A', 'N', 'P', 0});
  entries.push_back(Bytes{});
  return entries;
}
