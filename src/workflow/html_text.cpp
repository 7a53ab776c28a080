/*
 * Turns names and pictures into text that can be put straight into an HTML page. A picture goes
 * through the PNG encoder and then base64, so the page needs no image file beside it; a palette is
 * first made into a picture to go the same way.
 */
#include "workflow/html_text.h"

#include "image/encode_png.h"
#include "system/hex_text.h"

// One pass over the source, so the & of an inserted reference is not escaped again.
std::string escaped_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string url_of(const std::string& name) {
  std::string out;
  // Unsigned, so a byte of a UTF-8 sequence gives 128 to 255, not a negative value.
  for (unsigned char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    out += plain ? std::string(1, static_cast<char>(c)) : "%" + hex_digits(c, true);
  }
  return out;
}

namespace {

std::string base64_of(const Bytes& bytes) {
  const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::size_t left = bytes.size() - at;
    // Missing bytes count as zero bits: the single byte 0x4D gives digits 19 and 16, then padding,
    // "TQ==".
    std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
    if (left > 2) group |= bytes[at + 2];
    out += digits[group >> 18 & 63];
    out += digits[group >> 12 & 63];
    out += left > 1 ? digits[group >> 6 & 63] : '=';
    out += left > 2 ? digits[group & 63] : '=';
  }
  return out;
}

}  // namespace

std::string png_data_uri(const IndexedPicture& picture) {
  Bytes file;
  encode_indexed_png(picture, file);
  return "data:image/png;base64," + base64_of(file);
}

IndexedPicture palette_picture(const std::vector<Colour15>& palette) {
  IndexedPicture picture;
  std::int32_t count = static_cast<std::int32_t>(palette.size());
  // 20 entries make 16 by 2, the last 12 pixels repeating entry 0; an empty palette makes 0 by 0.
  picture.width = count < 16 ? count : 16;
  picture.height = (count + 15) / 16;
  picture.palette = palette;
  picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>(i < palette.size() ? i : 0);
  return picture;
}
