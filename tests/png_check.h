// PNG files read by libspng, a decoder independent of the encoder under test.
#pragma once

#include <spng.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/byte_reader.h"

// A PNG file as libspng, an independent decoder, reads it: palette entries in
// the BMP's (blue, green, red, 0) form, rows packed as the file holds them.
struct DecodedPng {
  spng_ihdr head = {};
  std::vector<std::uint32_t> palette;
  Bytes pixels;
};

bool decode_png(const Bytes& file, DecodedPng& decoded);

// The PNG shows what the BMP of the same picture shows: depth, palette, indices.
void expect_png_matches_bmp(const Bytes& png, const Bytes& bmp, const std::string& what);
