// What the read and the write targets share: the checks, the extractor's
// state with its capturing hooks, and the cuts that keep one input quick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/extract_state.h"
#include "image/bmp_reader.h"

// One input stays quick: a set's picture count and an archive's entry count
// are cut to these before the input is run. Every picture of a set and every
// entry go through the same code, so nothing is left unreached; the tests run
// the full counts.
constexpr std::int32_t MaxSetPictures = 3;
constexpr std::int32_t MaxArchiveEntries = 16;

// Aborts, saying what, unless condition holds.
void check(bool condition, const char* what);

// The extractor's state of every target: its hooks check each picture's BMP file.
ExtractState& harness_state();

// Cuts the picture count of the set block the PAC entry names to most.
void cut_set(std::uint8_t* entry, std::int64_t size, std::int32_t most = MaxSetPictures);
// Cuts the payload length of a compressed entry of which present bytes are the input's.
void cut_payload(std::uint8_t* entry, std::int64_t present);

// Loads the input as the walker loads an entry: at most the chunk buffer's size.
ByteView load_fuzz_entry(const std::uint8_t* data, std::size_t size);

// The state holds the picture: its size, pixels and the first `colours`
// palette entries (black past the picture's own palette).
void check_taken(const ExtractState& state, const IndexedPicture& picture, std::int32_t colours,
                 const char* what);

// Hands the current picture to the hooks, which check its BMP file.
void write_single_picture();
