// One entry point per kind of untrusted input: each takes any bytes, runs them
// through the code that reads them, checks what it can cheaply, and aborts
// when a check fails. Used by the fuzz targets and by the regression tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/byte_reader.h"

// The read targets (read_targets.cpp): what the tools read.
void fuzz_archive(const std::uint8_t* data, std::size_t size);  // a whole archive
void fuzz_lz(const std::uint8_t* data, std::size_t size);       // a compressed entry
void fuzz_seg(const std::uint8_t* data, std::size_t size);      // a SEG entry
void fuzz_pac(const std::uint8_t* data, std::size_t size);      // a PAC entry
void fuzz_scb8(const std::uint8_t* data, std::size_t size);     // an SCB8 entry
void fuzz_bmp(const std::uint8_t* data, std::size_t size);      // a BMP file for cmp-pack
// An edited picture file for repack: a PNG, or a BMP of any depth.
void fuzz_png(const std::uint8_t* data, std::size_t size);
void fuzz_manifest(const std::uint8_t* data, std::size_t size);  // a work folder's manifest.json
void fuzz_disc(const std::uint8_t* data, std::size_t size);  // a disc folder's disc.json (harness_disc.cpp)

// The write targets (write_targets.cpp): what cmp-pack builds, read back.
// A picture (width and height, big-endian 16 bits each; colour count - 1;
// that many big-endian palette words; one byte a pixel) built into entries by
// cmp-pack and read back by the extractor.
void fuzz_pack(const std::uint8_t* data, std::size_t size);
void fuzz_repack(const std::uint8_t* data, std::size_t size);  // an archive unpacked and put back
// Any bytes deflated as a PNG file's rows are, and inflated again by zlib.
void fuzz_deflate(const std::uint8_t* data, std::size_t size);

// Cuts an archive's entry count and the picture counts of the sets its first
// records name to these, so that one input stays quick.
void cut_archive_counts(Bytes& archive, std::int32_t entries, std::int32_t set_pictures);

// The entry point of a target by its name, or null.
using FuzzEntryPoint = void (*)(const std::uint8_t*, std::size_t);
FuzzEntryPoint fuzz_entry_point(const char* target);
