// Walks one CMP archive: its head, its sector index and every entry in order.
#pragma once

#include <cstdint>
#include <string>

#include "common/extract_state.h"

// Size of a plain picture record's head: "SS", width, height and 256 palette words.
constexpr std::int32_t PlainRecordHead = 518;
static_assert(PlainRecordHead == PixelHeadroom, "a record head fits the pixel buffer's headroom");

// Extracts every picture of the archive open in state.archive_stream, naming
// them after base_name. A file that is no CMP archive is left without a word.
void extract_archive(ExtractState& state, const std::string& base_name);

// Takes a plain picture record as the current picture when its width x height
// pixels fit in pixel_room bytes; otherwise changes nothing and returns false.
// Missing palette words and pixels read as zero. The record may lie in the
// pixel buffer itself.
bool take_plain_picture(ExtractState& state, ByteView record, std::int64_t pixel_room);

// Reads count bytes at the stream's position into buffer; what the file does
// not deliver reads as zero.
void read_block(std::FILE* stream, std::uint8_t* buffer, std::int32_t count);
