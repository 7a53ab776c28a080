// The review page of status --html, read back: its pictures decoded from the
// page by an independent PNG decoder.
#include "workflow/review_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "png_check.h"
#include "workflow/workflow_support.h"

namespace {

// Shifts six bits per digit into group and takes a byte out as soon as eight are waiting. For
// "TWFu" the digits T (19) and W (22) give 19 << 6 | 22 = 1238 with 12 bits; 1238 >> 4 is 77, 'M',
// and four bits wait for the next digit.
Bytes from_base64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    std::size_t value = digits.find(c);
    if (value == std::string::npos) break;  // '=' ends it
    group = group << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already used stay in group above the wanted ones; the cast to a byte drops them.
      out.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return out;
}

// Every picture inside the page, decoded, in order.
std::vector<DecodedPng> pictures_of(const std::string& html) {
  const std::string start = "src=\"data:image/png;base64,";
  std::vector<DecodedPng> pictures;
  for (std::size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
    std::size_t from = at + start.size();
    DecodedPng decoded;
    // EXPECT, since ASSERT cannot be used in a function that returns a value; a picture that fails
    // to decode is still pushed, so the later ones keep their places.
    EXPECT_TRUE(decode_png(from_base64(html.substr(from, html.find('"', from) - from)), decoded));
    pictures.push_back(decoded);
  }
  return pictures;
}

TEST(ReviewPage, ShowsTheArchivesPictureTheFilesAndTheOnePixelThatChanged) {
  std::string top = testing::TempDir() + "review-page-test";
  // A run ended by a failed ASSERT skips the removal at the end, so its folder may still be here.
  std::filesystem::remove_all(top);
  std::filesystem::create_directories(top);
  std::string dir = top + "/work", archive = top + "/CM01.CMP";
  write_file(archive, sample_archive());
  ASSERT_FALSE(unpack_to_folder(archive, dir));
  std::string edited = (std::filesystem::path(dir) / "CM010000.BMP").string();
  edit_first_pixel(edited);  // the file's first pixel: the picture's bottom row, on the left
  write_file(dir + "/<b>.BMP", Bytes{'B', 'M'});
  RepackPlan plan;
  plan_repack(dir, PaletteMode::Keep, plan);
  std::string html = review_section(plan, "a <folder>", "");

  std::vector<DecodedPng> pictures = pictures_of(html);
  ASSERT_EQ(pictures.size(), 3u);
  const DecodedPng &original = pictures[0], &file = pictures[1], &marks = pictures[2];
  std::uint32_t width = original.head.width, height = original.head.height;
  ASSERT_EQ(file.head.width, width);
  ASSERT_EQ(marks.head.height, height);
  // BMP rows run bottom up, the decoded picture's top down: the file's first pixel is column 0 of
  // the last row. In a 40 x 30 picture that is index 29 * 40 = 1160.
  std::size_t changed = (height - 1) * width;
  for (std::size_t i = 0; i < marks.pixels.size(); ++i) {
    bool differs = original.pixels[i] != file.pixels[i];
    EXPECT_EQ(differs, i == changed) << "pixel " << i;
    // 1 marks the changed pixel, 2 its frame, the pixels next to it.
    std::size_t x = i % width, y = i / width;
    // The frame is cut off at the picture's edges, so a change in this corner leaves three pixels
    // marked 2: right, above and diagonal.
    std::uint8_t mark = i == changed ? 1 : (x <= 1 && y >= height - 2) ? 2 : 0;
    EXPECT_EQ(marks.pixels[i], mark) << "(" << x << ", " << y << ")";
  }
  EXPECT_NE(html.find("1 pixel changed, in red, within (0, " + std::to_string(height - 1) + ")"),
            std::string::npos);
  EXPECT_NE(html.find("<h2>a &lt;folder&gt;</h2>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;.BMP"), std::string::npos) << "the stray file warned of, as text";
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  std::filesystem::remove_all(top);
}

}  // namespace
