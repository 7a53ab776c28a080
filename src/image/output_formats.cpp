/*
 * Defines the PNG format entry and picks between it and BmpFormat, by flag or by leading bytes.
 */
#include "image/output_formats.h"

#include "image/encode_png.h"

const PictureFormat PngFormat = {".PNG", encode_png, true};

const PictureFormat& output_format(bool png) {
  return png ? PngFormat : BmpFormat;
}

const PictureFormat& format_of_file(ByteView file) {
  return starts_with(file, "\x89PNG") ? PngFormat : BmpFormat;
}
