// What the walker tells of a run as it goes. Every caller of extract_archive
// sets state.hooks: the two tools, the tests and the fuzz targets each pass
// their own; the walker prints, writes and ends nothing by itself.
#pragma once

#include <cstdint>
#include <string>

#include "format/extract_state.h"

// A member left as it is does nothing.
struct RunHooks {
  // The current picture, complete, under its name (no folder, no extension).
  void (*picture)(ExtractState& state, const std::string& name,
                  std::int32_t colours) = [](ExtractState&, const std::string&, std::int32_t) {};
  // Entry index of count is about to be loaded.
  void (*entry)(ExtractState& state, std::int32_t index,
                std::int32_t count) = [](ExtractState&, std::int32_t, std::int32_t) {};
  // Every entry of the archive has been through.
  void (*completed)(ExtractState& state) = [](ExtractState&) {};
  // An archive that cannot be read or a picture that cannot be saved: format
  // is the message with %s for path, reason the system's word for it. When it
  // returns, the walker leaves the archive.
  void (*failure)(ExtractState& state, const char* format, const std::string& path,
                  const std::string& reason) = [](ExtractState&, const char*, const std::string&,
                                                  const std::string&) {};
  void* context = nullptr;
};

// Hands the current picture to the run's hooks.
inline void emit_picture(ExtractState& state, const std::string& name, std::int32_t colours) {
  state.hooks->picture(state, name, colours);
}

// A failure of the run: the hooks' failure, after which the walker leaves the
// archive (archive_abandoned).
inline void report_failure(ExtractState& state, const char* format, const std::string& path,
                           const std::string& reason) {
  state.hooks->failure(state, format, path, reason);
  state.archive_abandoned = true;
}
