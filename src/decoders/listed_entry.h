// One index record as the listing tells it: what the extractor makes of its
// entry. Each kind's decoder fills in what its entry shows.
#pragma once

#include <cstdint>
#include <string>

struct ListedEntry {
  std::int32_t index = 0;
  std::int32_t start = 0;      // sector
  std::int32_t sectors = 0;    // as the record gives them
  std::string kind;            // ss, lz, seg, pac, scb8, scb, anp, other or empty
  std::int32_t colours = 256;  // of each picture: 16 for a set's
  bool sized = false;          // width and height are the picture's
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int32_t set_pictures = -1;  // a set's picture count; -1 for no set
  std::string note;                // why it yields nothing, or empty when it yields pictures

  void set_size(std::int64_t picture_width, std::int64_t picture_height) {
    sized = true;
    width = picture_width;
    height = picture_height;
  }
  // How many pictures the extractor writes for it.
  std::int32_t picture_count() const {
    if (!sized || !note.empty()) return 0;
    return set_pictures >= 0 ? set_pictures : 1;
  }
};

// The notes of entries that yield nothing.
constexpr char NoPictureNote[] = "(no picture)";
constexpr char TooLargeNote[] = "(too large: no picture)";
