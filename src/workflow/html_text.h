// Text for the HTML pages cmp-pack writes: names from the folder escaped,
// file names as relative URLs, pictures inside the page as data URIs.
#pragma once

#include <string>

#include "image/bmp_reader.h"

// text with & < > " as character references: safe in element text and in
// a quoted attribute value.
std::string escaped_html(const std::string& text);

// A file name as a relative URL: bytes other than letters, digits and -._~ as %XX.
std::string url_of(const std::string& name);

// "data:image/png;base64,..." of the picture as an 8-bit indexed PNG file.
std::string png_data_uri(const IndexedPicture& picture);

// A palette as a picture of 16 entries a row, each entry one pixel.
IndexedPicture palette_picture(const std::vector<Colour15>& palette);
