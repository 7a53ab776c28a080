#include "encoders/lz_compress.h"

#include <algorithm>
#include <vector>

#include "format/layouts.h"
#include "system/threads.h"

namespace {

constexpr std::size_t Window = CompressedLayout::WindowBytes;
constexpr std::size_t MinMatch = CompressedLayout::MinCopy;
constexpr std::size_t MaxMatch = CompressedLayout::MaxCopy;
constexpr int MaxCandidates = 48;  // chain steps tried per position

struct Item {
  bool literal;
  std::uint8_t byte;    // the literal, or the window position of a reference
  std::uint8_t length;  // of a reference
};

// The newest position of every pair of bytes, -1 for none. The table is kept
// from one finder to the next, each putting back the entries it set, so that
// a small picture does not pay for all 65,536 of them.
struct ChainHeads {
  std::vector<std::int32_t> heads = std::vector<std::int32_t>(65536, -1);
};

std::vector<std::int32_t>& chain_heads() {
  return thread_scratch<ChainHeads>().heads;
}

// Finds matches over the data with a window's worth of zeros before it: the
// expander's fresh window, which a reference may copy from.
struct MatchFinder {
  std::vector<std::uint8_t> text;  // Window zeros, then the data
  std::vector<std::int32_t>& head;
  std::vector<std::int32_t> previous;

  explicit MatchFinder(const std::uint8_t* data, std::size_t size)
      : text(Window + size, 0), head(chain_heads()), previous(Window + size, -1) {
    std::copy(data, data + size, text.begin() + Window);
    for (std::size_t i = 0; i < Window; ++i) insert(i);
  }
  ~MatchFinder() {
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::uint32_t k = key(i);
      if (k != 0x10000) head[k] = -1;
    }
  }
  MatchFinder(const MatchFinder&) = delete;
  MatchFinder& operator=(const MatchFinder&) = delete;

  std::uint32_t key(std::size_t i) const {
    return i + 1 < text.size() ? std::uint32_t{text[i]} << 8 | text[i + 1] : 0x10000;
  }

  void insert(std::size_t i) {
    std::uint32_t k = key(i);
    if (k == 0x10000) return;
    previous[i] = head[k];
    head[k] = static_cast<std::int32_t>(i);
  }

  // The longest match for position i: its length (0 when under MinMatch) and source.
  std::size_t longest(std::size_t i, std::size_t& source) const {
    std::uint32_t k = key(i);
    if (k == 0x10000) return 0;
    std::size_t limit = std::min(MaxMatch, text.size() - i), best = 0;
    int tries = MaxCandidates;
    for (std::int32_t j = head[k];
         j >= 0 && i - static_cast<std::size_t>(j) <= Window && tries-- > 0;
         j = previous[static_cast<std::size_t>(j)]) {
      std::size_t length = 0;
      while (length < limit && text[static_cast<std::size_t>(j) + length] == text[i + length])
        ++length;
      if (length > best) {
        best = length;
        source = static_cast<std::size_t>(j);
        if (best == limit) break;
      }
    }
    return best >= MinMatch ? best : 0;
  }
};

std::vector<Item> find_items(const std::uint8_t* data, std::size_t size) {
  MatchFinder finder(data, size);
  std::vector<Item> items;
  std::size_t i = Window;
  while (i < finder.text.size()) {
    std::size_t source = 0, next_source = 0;
    std::size_t length = finder.longest(i, source);
    finder.insert(i);
    // One step of lazy matching: a longer match at the next byte wins over this one.
    if (length > 0 && length < MaxMatch && finder.longest(i + 1, next_source) > length) length = 0;
    if (length == 0) {
      items.push_back({true, finder.text[i], 0});
      ++i;
      continue;
    }
    // A byte at text position j sits at window position WindowStart + j - Window, mod 256.
    items.push_back({false, static_cast<std::uint8_t>(CompressedLayout::WindowStart + source),
                     static_cast<std::uint8_t>(length)});
    for (std::size_t end = i + length; ++i < end;) finder.insert(i);
  }
  return items;
}

}  // namespace

Bytes lz_compress(const std::uint8_t* data, std::size_t size) {
  std::vector<Item> items = find_items(data, size);
  std::vector<std::uint8_t> reference_lengths;
  for (const Item& item : items) {
    if (!item.literal) reference_lengths.push_back(item.length);
  }
  Bytes payload;
  std::size_t flag_at = 0, references = 0;
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (n % 8 == 0) {
      flag_at = payload.size();
      payload.push_back(0);
    }
    const Item& item = items[n];
    payload.push_back(item.byte);
    if (item.literal) {
      payload[flag_at] = static_cast<std::uint8_t>(payload[flag_at] | 0x80 >> (n % 8));
    } else if (references++ % 2 == 0) {
      // The first reference of a pair carries both lengths: its own, then its partner's.
      std::uint8_t partner =
          references < reference_lengths.size() ? reference_lengths[references] : MinMatch;
      payload.push_back(
          static_cast<std::uint8_t>((item.length - MinMatch) << 4 | (partner - MinMatch)));
    }
  }
  return payload;
}

Bytes make_compressed_bytes(const Bytes& payload) {
  std::size_t length = payload.size();
  Bytes entry(4 + length, 0);
  entry[0] = static_cast<std::uint8_t>(CompressedLayout::Marker);
  entry[1] = static_cast<std::uint8_t>(length >> 16);
  entry[2] = static_cast<std::uint8_t>(length >> 8);
  entry[3] = static_cast<std::uint8_t>(length);
  std::copy(payload.begin(), payload.end(), entry.begin() + 4);
  return entry;
}
