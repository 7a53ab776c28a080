// A sample archive of pictures drawn by code: one entry of every kind.
#pragma once

#include <vector>

#include "image/bmp_reader.h"

// Entries: a plain picture, a compressed one, a tiled screen, a set of three
// pictures, an SCB8 picture, a skipped entry and an empty one.
std::vector<Bytes> make_sample_entries();
