/*
 * Holds the byte-level helpers and size checks that encoders of different kinds share. The checks
 * return an empty Refusal for a picture that fits, and otherwise a text without the file name,
 * which the caller puts in front.
 */
#include "encoders/entry_parts.h"

#include <algorithm>

namespace {

// The head bytes kept before the new tile data of a screen or set block: at
// least the fields, at most this many.
constexpr std::int64_t MaxKeptHead = 4096;

}  // namespace

void put_magic(Bytes& out, std::size_t pos, const char* magic) {
  // The closing zero is not written, and out must already reach past the last character.
  for (std::size_t i = 0; magic[i] != '\0'; ++i) out[pos + i] = static_cast<std::uint8_t>(magic[i]);
}

std::string size_text(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " \u00d7 " + std::to_string(height);
}

bool has_size(const IndexedPicture& picture, std::int32_t width, std::int32_t height) {
  return picture.width == width && picture.height == height;
}

Refusal fixed_size_refusal(const IndexedPicture& picture, std::int32_t width, std::int32_t height,
                           const char* kind) {
  if (has_size(picture, width, height)) return {};
  return Refusal::because("is " + size_text(picture.width, picture.height) + "; " + kind +
                          " holds " + size_text(width, height) + " only");
}

Refusal pixel_room_refusal(const IndexedPicture& picture, std::int64_t room, const char* kind) {
  // Widened before multiplying, so a large picture cannot overflow 32 bits and seem to fit.
  if (std::int64_t{picture.width} * picture.height <= room) return {};
  return Refusal::because("is " + size_text(picture.width, picture.height) + ", more than the " +
                          std::to_string(room) + " pixels " + kind + " holds");
}

Bytes bytes_of(ByteView view, std::int64_t from, std::int64_t count) {
  // A negative count gives an empty result.
  Bytes out(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  copy_bytes(view, from, out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

void put_pixels(Bytes& out, std::size_t pos, const Bytes& pixels) {
  // Only ever grows, so bytes already lying after the pixels are kept.
  if (out.size() < pos + pixels.size()) out.resize(pos + pixels.size(), 0);
  std::copy(pixels.begin(), pixels.end(), out.begin() + static_cast<long>(pos));
}

std::int64_t kept_head(std::int64_t fields_end, std::initializer_list<std::int64_t> targets) {
  std::int64_t lowest = std::min(targets);
  // With fields_end 16, targets 5000 and 9000 give 4096, while a target of 10 gives 16. The inner
  // max keeps the upper bound from falling below the lower, which std::clamp requires.
  return std::clamp(lowest, fields_end, std::max(fields_end, MaxKeptHead));
}
