// A kind of picture file the tools write: its extension and its writer.
// cmp2bmp writes BMP alone; cmp-pack chooses among output_formats.h's.
#pragma once

#include <cstdint>

#include "format/extract_state.h"

// Makes the file of the current picture: 256 colours, or 16 for a set's.
using PictureEncoder = void (*)(const ExtractState& picture, std::int32_t colours, Bytes& file);

struct PictureFormat {
  const char* extension;  // with its dot, in capitals, as cmp2bmp names its files
  PictureEncoder encode;
  // The file costs more to make than a copy of the picture: an extraction
  // makes it on its writer threads, not as the picture is queued.
  bool made_by_writers;
};

// The uncompressed, palette-indexed BMP file.
extern const PictureFormat BmpFormat;
