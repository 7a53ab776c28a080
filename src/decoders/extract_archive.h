// Walks one CMP archive: its head, its sector index and every entry in order.
#pragma once

#include <cstdint>
#include <string>

#include "decoders/run_hooks.h"
#include "format/extract_state.h"
#include "format/layouts.h"

// Extracts every picture of the archive open in state.archive_stream (whose
// path state.archive_path gives), or held in state.archive_bytes when there is
// no stream, naming them name_part + the entry's code, telling state.hooks
// (which must be set) of each. A file that is no CMP archive is left without a
// word; one that cannot be read is a failure of the run.
void extract_archive(ExtractState& state, const std::string& name_part);

// Reads count bytes at the stream's position into buffer; what the file does
// not deliver reads as zero. False when the stream reports a read error.
bool read_block(std::FILE* stream, std::uint8_t* buffer, std::int32_t count);
