/*
 * Decodes a PNG with libspng and compares its header, palette and packed rows with those read from
 * a BMP of the same picture. The comparison stops at once if decoding fails, since the decoded
 * fields would then mean nothing.
 */
#include "png_check.h"

#include <gtest/gtest.h>

#include "test_support.h"

bool decode_png(const Bytes& file, DecodedPng& decoded) {
  spng_ctx* context = spng_ctx_new(0);
  spng_plte palette = {};
  std::size_t size = 0;
  // The chain stops at the first failing call. Asking for the palette is part of it, so a PNG
  // without one counts as unreadable here.
  bool read = spng_set_png_buffer(context, file.data(), file.size()) == 0 &&
              spng_get_ihdr(context, &decoded.head) == 0 && spng_get_plte(context, &palette) == 0 &&
              spng_decoded_image_size(context, SPNG_FMT_PNG, &size) == 0;
  if (read) {
    decoded.pixels.resize(size);
    // SPNG_FMT_PNG keeps the file's own packing, so 4-bit pixels stay two to a byte.
    read = spng_decode_image(context, decoded.pixels.data(), size, SPNG_FMT_PNG, 0) == 0;
  }
  spng_ctx_free(context);
  for (std::uint32_t i = 0; i < palette.n_entries; ++i) {
    const spng_plte_entry& entry = palette.entries[i];
    decoded.palette.push_back(std::uint32_t{entry.blue} | std::uint32_t{entry.green} << 8 |
                              std::uint32_t{entry.red} << 16);
  }
  return read;
}

void expect_png_matches_bmp(const Bytes& png, const Bytes& bmp, const std::string& what) {
  DecodedPng decoded;
  ASSERT_TRUE(decode_png(png, decoded)) << what;
  std::uint32_t colours = le32_at(bmp, 46);
  EXPECT_EQ(decoded.head.width, le32_at(bmp, 18)) << what;
  EXPECT_EQ(decoded.head.height, le32_at(bmp, 22)) << what;
  EXPECT_EQ(decoded.head.color_type, SPNG_COLOR_TYPE_INDEXED) << what;
  EXPECT_EQ(decoded.head.bit_depth, colours == 256 ? 8 : 4) << what;
  EXPECT_EQ(decoded.palette, file_palette(bmp)) << what;
  EXPECT_EQ(decoded.pixels, file_pixels(bmp)) << what;
}
