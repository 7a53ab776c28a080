#include "decoders/extract_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decoders/entry_decoders.h"
#include "decoders/run_hooks.h"
#include "format/archive_index.h"
#include "format/name_codes.h"
#include "system/fatal.h"

namespace {

// Decodes the loaded entry by its kind and emits what it holds.
void extract_entry(ExtractState& state, std::int32_t index, std::int32_t entry_count,
                   const std::string& name_part) {
  ByteView entry = entry_view(state);
  const EntryDecoder& decoder = decoder_for(entry);
  if (decoder.decode == nullptr) return;
  if (decoder.decode(state, entry, {index, entry_count, name_part}))
    emit_picture(state, name_part + make_entry_code(index), decoder.colours);
}

// Reads into buffer from where the archive stream stands, reporting a read
// error as a failure of the run; false when the archive is to be left.
bool read_archive(ExtractState& state, std::uint8_t* buffer, std::int32_t count) {
  if (read_block(state.archive_stream, buffer, count)) return true;
  int error = errno;
  report_failure(state, "file read error![%s]\n", state.archive_path, errno_reason(error));
  return false;
}

// Loads count bytes of the archive from offset into buffer; what the archive
// does not hold, or a stream cannot seek to, reads as zero.
bool load_archive_bytes(ExtractState& state, long offset, std::uint8_t* buffer,
                        std::int32_t count) {
  if (state.archive_stream == nullptr) {
    copy_bytes(state.archive_bytes, offset, buffer, count);
    return true;
  }
  if (std::fseek(state.archive_stream, offset, SEEK_SET) == 0)
    return read_archive(state, buffer, count);
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  return true;
}

// The head: read from where the stream stands, which is its start.
bool load_archive_head(ExtractState& state) {
  if (state.archive_stream != nullptr) return read_archive(state, state.header.get(), HeaderBytes);
  return load_archive_bytes(state, 0, state.header.get(), HeaderBytes);
}

}  // namespace

bool read_block(std::FILE* stream, std::uint8_t* buffer, std::int32_t count) {
  std::size_t delivered = std::fread(buffer, 1, static_cast<std::size_t>(count), stream);
  std::memset(buffer + delivered, 0, static_cast<std::size_t>(count) - delivered);
  return delivered == static_cast<std::size_t>(count) || std::ferror(stream) == 0;
}

void extract_archive(ExtractState& state, const std::string& name_part) {
  using namespace ArchiveLayout;
  state.archive_abandoned = false;
  if (!load_archive_head(state)) return;
  ByteView head{state.header.get(), HeaderBytes};
  if (!starts_with(head, Magic)) return;
  std::int32_t count = entry_count(head);
  for (std::int32_t index = 0; index < count && !state.archive_abandoned; ++index) {
    state.hooks->entry(state, index, count);
    IndexRecord record = index_record(head, index);
    std::int32_t sectors = record.loaded_sectors();
    if (sectors == 0) continue;
    state.chunk_length = sectors * SectorSize;
    long start = long{record.start} * SectorSize;
    if (!load_archive_bytes(state, start, state.chunk.get(), state.chunk_length)) return;
    extract_entry(state, index, count, name_part);
  }
  if (!state.archive_abandoned) state.hooks->completed(state);
}
