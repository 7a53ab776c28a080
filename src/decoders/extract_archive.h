// Walks one CMP archive: its head, its sector index and every entry in order.
#pragma once

#include <cstdint>
#include <string>

#include "decoders/run_hooks.h"
#include "format/extract_state.h"
#include "format/layouts.h"

static_assert(PlainLayout::PixelsAt == PixelHeadroom,
              "a record head fits the pixel buffer's headroom");

// Extracts every picture of the archive open in state.archive_stream (whose
// path state.archive_path gives), or held in state.archive_bytes when there is
// no stream, naming them name_part + the entry's code, telling state.hooks
// (which must be set) of each. A file that is no CMP archive is left without a
// word; one that cannot be read is a failure of the run.
void extract_archive(ExtractState& state, const std::string& name_part);

// Takes a plain picture record as the current picture when its width x height
// pixels fit in pixel_room bytes; otherwise changes nothing and returns false.
// Missing palette words and pixels read as zero. The record may lie in the
// pixel buffer itself.
bool take_plain_picture(ExtractState& state, ByteView record, std::int64_t pixel_room);

// The compressed branch: when the expanded bytes (expand_entry's count of
// them) are a plain picture record that fits, takes it as the current picture,
// its pixels at the front, and returns true. Bytes the expansion did not
// produce read as zero.
bool take_expanded_picture(ExtractState& state, std::int32_t expanded);

// Reads count bytes at the stream's position into buffer; what the file does
// not deliver reads as zero. False when the stream reports a read error.
bool read_block(std::FILE* stream, std::uint8_t* buffer, std::int32_t count);
