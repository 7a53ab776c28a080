// The picture files cmp-pack writes, BMP or indexed PNG, chosen here alone.
// They link the PNG encoder and zlib, which cmp2bmp, writing BMP only, does not.
#pragma once

#include "format/byte_reader.h"
#include "image/picture_format.h"

// The indexed PNG file: the BMP file's palette and pixel indices exactly.
extern const PictureFormat PngFormat;

// PNG when asked for, otherwise BMP.
const PictureFormat& output_format(bool png);

// The format a file that unpack wrote was written in, told by its first
// bytes: PNG for a PNG signature, otherwise BMP.
const PictureFormat& format_of_file(ByteView file);
