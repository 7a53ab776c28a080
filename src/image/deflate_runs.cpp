#include "image/deflate_runs.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace {

// Deflate's limits: the shortest and longest repeat, the alphabets, the
// longest code of each, a stored block's most bytes.
constexpr std::size_t ShortestRun = 3;
constexpr std::size_t LongestRun = 258;
constexpr int EndOfBlock = 256;
constexpr int FirstLengthSymbol = 257;
constexpr int LengthCodes = 29;
constexpr int LiteralSymbols = FirstLengthSymbol + LengthCodes;
constexpr int CodeLengthSymbols = 19;
constexpr int LongestCode = 15;
constexpr int LongestCodeLengthCode = 7;
constexpr std::size_t MostStoredBytes = 65535;
// A new set of codes every 4,096 symbols follows a picture's changes closely.
constexpr std::size_t BlockSymbols = 4096;
// Distance 1 is distance code 0, sent in one bit; code 1, never used, makes
// the distance code complete, as every decoder takes it.
constexpr int DistanceCodes = 2;
// The most a block of codes takes: its head (the code-length code, every
// length at most 7 bits and 7 extra bits), then each symbol in at most a
// longest code, 5 extra bits and the distance bit. Beyond what a stored block
// holds a block is never stored, and its codes are then shorter than its
// bytes, so no block is longer than its bytes by more than a stored block's head.
constexpr std::uint64_t MostHeadBits =
    17 + 3 * CodeLengthSymbols + (LiteralSymbols + DistanceCodes) * (LongestCodeLengthCode + 7);
static_assert(MostHeadBits + BlockSymbols * (LongestCode + 5 + 1) < 8 * MostStoredBytes,
              "a block too long to store is shorter than its bytes");
// A 32 KiB window, level bits 0 (the fastest).
const std::uint8_t ZlibHead[] = {0x78, 0x01};

constexpr std::uint16_t LengthBase[LengthCodes] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                   15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                   67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtraBits[LengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                                       1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                       4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order the code-length code's lengths are sent in.
constexpr std::uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};
// Code-length symbols: the previous length 3-6 times, zero 3-10 times, zero
// 11-138 times; each with its extra bits.
constexpr int RepeatPrevious = 16, RepeatZero = 17, RepeatZeroLong = 18;
constexpr int RepeatExtraBits[3] = {2, 3, 7};

// The length code (0 to 28) of every repeat length.
constexpr std::array<std::uint8_t, LongestRun + 1> length_code_table() {
  std::array<std::uint8_t, LongestRun + 1> table{};
  for (int code = 0; code < LengthCodes; ++code) {
    std::size_t end = code + 1 < LengthCodes ? LengthBase[code + 1] : LongestRun + 1;
    for (std::size_t length = LengthBase[code]; length < end; ++length)
      table[length] = static_cast<std::uint8_t>(code);
  }
  return table;
}
constexpr std::array<std::uint8_t, LongestRun + 1> LengthCodeOf = length_code_table();

// The bytes compared at once: eight, or four where words are 32 bits (the
// Windows build), for which eight cost two of everything.
using Word = std::conditional_t<sizeof(void*) >= 8, std::uint64_t, std::uint32_t>;

std::size_t first_differing_byte(Word differ) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  int bit = sizeof(Word) == 8 ? __builtin_clzll(differ) : __builtin_clz(static_cast<unsigned>(differ));
#else
  int bit = sizeof(Word) == 8 ? __builtin_ctzll(differ) : __builtin_ctz(static_cast<unsigned>(differ));
#endif
  return static_cast<std::size_t>(bit) / 8;
}

// How many of the bytes at `at`, at most `most`, are `byte`: a word at a time.
std::size_t run_length(const std::uint8_t* at, std::size_t most, std::uint8_t byte) {
  const Word all = static_cast<Word>(0x0101010101010101ull) * byte;
  std::size_t length = 0;
  for (; length + sizeof(Word) <= most; length += sizeof(Word)) {
    Word word;
    std::memcpy(&word, at + length, sizeof word);
    if (Word differ = word ^ all) return length + first_differing_byte(differ);
  }
  while (length < most && at[length] == byte) ++length;
  return length;
}

// A block's symbols: a literal byte, or 256 + the length of a repeat of the
// byte before; and how often each literal/length symbol comes.
struct Block {
  std::uint16_t symbols[BlockSymbols];
  std::size_t count = 0;
  std::uint32_t counts[LiteralSymbols];
  std::uint32_t repeats = 0;
};

// Cuts bytes from `at` into at most BlockSymbols symbols; returns where they end.
std::size_t fill_block(ByteView bytes, std::size_t at, Block& block) {
  const std::uint8_t* data = bytes.data;
  const std::size_t size = static_cast<std::size_t>(bytes.size);
  block.count = 0;
  block.repeats = 0;
  std::fill(block.counts, block.counts + LiteralSymbols, 0u);
  while (at < size && block.count < BlockSymbols) {
    std::size_t run = 0;
    if (at > 0 && data[at] == data[at - 1])
      run = run_length(data + at, std::min(size - at, LongestRun), data[at - 1]);
    if (run >= ShortestRun) {
      block.symbols[block.count++] = static_cast<std::uint16_t>(EndOfBlock + run);
      ++block.counts[FirstLengthSymbol + LengthCodeOf[run]];
      ++block.repeats;
      at += run;
    } else {
      block.symbols[block.count++] = data[at];
      ++block.counts[data[at]];
      ++at;
    }
  }
  block.counts[EndOfBlock] = 1;
  return at;
}

// Moffat and Katajainen's minimum-redundancy code lengths, in place: weights
// ascending, n >= 2; on return weights[i] is the length of the i-th.
void minimum_redundancy(std::uint32_t* weights, int n) {
  std::uint32_t* a = weights;
  // The tree's inner nodes in a[0..n-2], each left holding its parent's index.
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  // Their depths.
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  // The leaves' depths, deepest last.
  int available = 1, used = 0, next = n - 1;
  root = n - 2;
  for (std::uint32_t depth = 0; available > 0; ++depth) {
    while (root >= 0 && a[root] == depth) {
      ++used;
      --root;
    }
    while (available > used) {
      a[next--] = depth;
      --available;
    }
    available = 2 * used;
    used = 0;
  }
}

// Code lengths of at most `longest` bits for symbols counted so: the
// minimum-redundancy lengths, any longer cut to `longest` and the code made
// whole again by lengthening shorter codes. Uncounted symbols get none, but
// at least two symbols get one, so the code is always complete.
void make_lengths(const std::uint32_t* counts, int symbols, int longest, std::uint8_t* lengths) {
  int order[LiteralSymbols];  // symbols, least counted first
  int used = 0;
  for (int symbol = 0; symbol < symbols; ++symbol) {
    if (counts[symbol] != 0) order[used++] = symbol;
  }
  for (int symbol = 0; used < 2; ++symbol) {
    if (counts[symbol] == 0) order[used++] = symbol;
  }
  std::sort(order, order + used, [counts](int a, int b) {
    return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
  });
  std::uint32_t depths[LiteralSymbols];
  for (int i = 0; i < used; ++i) depths[i] = counts[order[i]];
  minimum_redundancy(depths, used);
  std::uint32_t of_length[LongestCode + 1] = {};
  for (int i = 0; i < used; ++i) ++of_length[std::min<std::uint32_t>(depths[i], longest)];
  std::uint32_t room = 0;  // in units of a longest code: whole at 1 << longest
  for (int length = 1; length <= longest; ++length) room += of_length[length] << (longest - length);
  for (; room > 1u << longest; --room) {
    --of_length[longest];
    for (int length = longest - 1; length > 0; --length) {
      if (of_length[length] != 0) {
        --of_length[length];
        of_length[length + 1] += 2;
        break;
      }
    }
  }
  std::fill(lengths, lengths + symbols, std::uint8_t{0});
  int next = 0;
  for (int length = longest; length > 0; --length) {
    for (std::uint32_t k = 0; k < of_length[length]; ++k)
      lengths[order[next++]] = static_cast<std::uint8_t>(length);
  }
}

// The canonical code of those lengths, each code's bits reversed, as deflate
// sends a code from its first bit.
void make_codes(const std::uint8_t* lengths, int symbols, std::uint16_t* codes) {
  std::uint32_t of_length[LongestCode + 1] = {};
  for (int symbol = 0; symbol < symbols; ++symbol) ++of_length[lengths[symbol]];
  of_length[0] = 0;
  std::uint32_t next[LongestCode + 1] = {};
  std::uint32_t code = 0;
  for (int length = 1; length <= LongestCode; ++length) {
    code = (code + of_length[length - 1]) << 1;
    next[length] = code;
  }
  for (int symbol = 0; symbol < symbols; ++symbol) {
    int length = lengths[symbol];
    if (length == 0) continue;
    std::uint32_t forward = next[length]++, reversed = 0;
    for (int bit = 0; bit < length; ++bit) reversed |= (forward >> bit & 1) << (length - 1 - bit);
    codes[symbol] = static_cast<std::uint16_t>(reversed);
  }
}

// Bits to bytes, first bit lowest, as deflate packs them.
struct BitWriter {
  std::uint8_t* at;
  std::uint64_t pending = 0;
  int pending_bits = 0;  // under 32 between calls

  void put(std::uint32_t bits, int count) {  // count at most 32
    pending |= std::uint64_t{bits} << pending_bits;
    pending_bits += count;
    if (pending_bits < 32) return;
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(pending >> 8 * i);
    at += 4;
    pending >>= 32;
    pending_bits -= 32;
  }
  void to_byte_boundary() {
    for (; pending_bits > 0; pending_bits -= 8, pending >>= 8) *at++ = static_cast<std::uint8_t>(pending);
    pending = 0;
    pending_bits = 0;
  }
};

// The bits a stored copy of size bytes takes at most; none when one stored
// block cannot hold them (a block of Huffman codes is then always shorter).
std::uint64_t stored_bits(std::size_t size) {
  return size > MostStoredBytes ? UINT64_MAX : 3 + 7 + 32 + 8 * std::uint64_t{size};
}

void put_stored(ByteView bytes, bool last, BitWriter& out) {
  std::size_t size = static_cast<std::size_t>(bytes.size);
  out.put(last ? 1 : 0, 3);  // BFINAL, type 0: stored
  out.to_byte_boundary();
  std::uint8_t* to = out.at;
  to[0] = static_cast<std::uint8_t>(size);
  to[1] = static_cast<std::uint8_t>(size >> 8);
  to[2] = static_cast<std::uint8_t>(~to[0]);
  to[3] = static_cast<std::uint8_t>(~to[1]);
  if (size > 0) std::memcpy(to + 4, bytes.data, size);
  out.at = to + 4 + size;
}

// One step of the code-length sequence: a symbol and its extra bits' value.
struct LengthStep {
  std::uint8_t symbol, extra;
};

// The code lengths as code-length symbols, runs folded into repeats.
int length_steps(const std::uint8_t* lengths, int total, LengthStep* steps) {
  int count = 0;
  for (int at = 0; at < total;) {
    std::uint8_t value = lengths[at];
    int same = 1;
    while (at + same < total && lengths[at + same] == value) ++same;
    at += same;
    if (value == 0) {
      for (; same >= 11; same -= std::min(same, 138))
        steps[count++] = {RepeatZeroLong, static_cast<std::uint8_t>(std::min(same, 138) - 11)};
      if (same >= 3) {
        steps[count++] = {RepeatZero, static_cast<std::uint8_t>(same - 3)};
        same = 0;
      }
    } else {
      steps[count++] = {value, 0};
      for (--same; same >= 3; same -= std::min(same, 6))
        steps[count++] = {RepeatPrevious, static_cast<std::uint8_t>(std::min(same, 6) - 3)};
    }
    for (; same > 0; --same) steps[count++] = {value, 0};
  }
  return count;
}

int extra_bits_of_step(int symbol) {
  return symbol >= RepeatPrevious ? RepeatExtraBits[symbol - RepeatPrevious] : 0;
}

// A block's own Huffman codes, and the code-length sequence that sends them.
struct BlockCodes {
  std::uint8_t lengths[LiteralSymbols];
  std::uint16_t codes[LiteralSymbols];
  int literal_codes = LiteralSymbols;  // sent: the last ones of length 0 are left out
  LengthStep steps[LiteralSymbols + DistanceCodes];
  int step_count = 0;
  std::uint8_t step_lengths[CodeLengthSymbols];
  std::uint16_t step_codes[CodeLengthSymbols];
  int order_sent = CodeLengthSymbols;  // code-length code lengths sent, in CodeLengthOrder
};

void make_block_codes(const Block& block, BlockCodes& c) {
  make_lengths(block.counts, LiteralSymbols, LongestCode, c.lengths);
  make_codes(c.lengths, LiteralSymbols, c.codes);
  while (c.literal_codes > FirstLengthSymbol && c.lengths[c.literal_codes - 1] == 0)
    --c.literal_codes;
  // Both codes' lengths go as one sequence: the distance code's two lengths
  // of 1 after the literal/length code's.
  std::uint8_t sent_lengths[LiteralSymbols + DistanceCodes];
  std::memcpy(sent_lengths, c.lengths, static_cast<std::size_t>(c.literal_codes));
  std::fill(sent_lengths + c.literal_codes, sent_lengths + c.literal_codes + DistanceCodes,
            std::uint8_t{1});
  c.step_count = length_steps(sent_lengths, c.literal_codes + DistanceCodes, c.steps);
  std::uint32_t step_counts[CodeLengthSymbols] = {};
  for (int i = 0; i < c.step_count; ++i) ++step_counts[c.steps[i].symbol];
  make_lengths(step_counts, CodeLengthSymbols, LongestCodeLengthCode, c.step_lengths);
  make_codes(c.step_lengths, CodeLengthSymbols, c.step_codes);
  while (c.order_sent > 4 && c.step_lengths[CodeLengthOrder[c.order_sent - 1]] == 0) --c.order_sent;
}

// The bits the block takes with its own codes.
std::uint64_t coded_bits(const Block& block, const BlockCodes& c) {
  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(c.order_sent) + block.repeats;
  for (int i = 0; i < c.step_count; ++i)
    bits += c.step_lengths[c.steps[i].symbol] + extra_bits_of_step(c.steps[i].symbol);
  for (int symbol = 0; symbol < LiteralSymbols; ++symbol) {
    int extra = symbol >= FirstLengthSymbol ? LengthExtraBits[symbol - FirstLengthSymbol] : 0;
    bits += std::uint64_t{block.counts[symbol]} * (c.lengths[symbol] + extra);
  }
  return bits;
}

// The block's head: its type and its codes, as code lengths.
void put_block_head(const BlockCodes& c, bool last, BitWriter& out) {
  out.put((last ? 1 : 0) | 2 << 1, 3);  // BFINAL, type 2: dynamic Huffman codes
  out.put(static_cast<std::uint32_t>(c.literal_codes - FirstLengthSymbol), 5);
  out.put(DistanceCodes - 1, 5);
  out.put(static_cast<std::uint32_t>(c.order_sent - 4), 4);
  for (int i = 0; i < c.order_sent; ++i) out.put(c.step_lengths[CodeLengthOrder[i]], 3);
  for (int i = 0; i < c.step_count; ++i) {
    const LengthStep& step = c.steps[i];
    out.put(c.step_codes[step.symbol], c.step_lengths[step.symbol]);
    if (int extra = extra_bits_of_step(step.symbol)) out.put(step.extra, extra);
  }
}

void put_block_symbols(const Block& block, const BlockCodes& c, BitWriter& out) {
  for (std::size_t i = 0; i < block.count; ++i) {
    std::uint32_t symbol = block.symbols[i];
    if (symbol < EndOfBlock) {
      out.put(c.codes[symbol], c.lengths[symbol]);
      continue;
    }
    // The length's code and extra bits, then distance code 0: a 0 bit.
    std::uint32_t length = symbol - EndOfBlock;
    int code = LengthCodeOf[length], sent = FirstLengthSymbol + code;
    std::uint32_t value = c.codes[sent] | (length - LengthBase[code]) << c.lengths[sent];
    out.put(value, c.lengths[sent] + LengthExtraBits[code] + 1);
  }
  out.put(c.codes[EndOfBlock], c.lengths[EndOfBlock]);
}

// A block with its own Huffman codes, or stored when that is smaller.
void put_block(const Block& block, ByteView bytes, bool last, BitWriter& out) {
  BlockCodes codes;
  make_block_codes(block, codes);
  if (coded_bits(block, codes) >= stored_bits(static_cast<std::size_t>(bytes.size)))
    return put_stored(bytes, last, out);
  put_block_head(codes, last, out);
  put_block_symbols(block, codes, out);
}

// Adler-32 in pieces zlib's length type holds.
std::uint32_t adler_of(ByteView bytes) {
  uLong adler = adler32(0L, Z_NULL, 0);
  for (std::int64_t at = 0; at < bytes.size;) {
    uInt piece = static_cast<uInt>(std::min<std::int64_t>(bytes.size - at, 1 << 30));
    adler = adler32(adler, bytes.data + at, piece);
    at += piece;
  }
  return static_cast<std::uint32_t>(adler);
}

}  // namespace

std::size_t deflate_runs(ByteView bytes, Bytes& out) {
  std::size_t size = static_cast<std::size_t>(bytes.size);
  // Every block no longer than its stored copy: five bytes a block beyond the
  // bytes themselves (a block holds at least 4,096 bytes but the last), and
  // the zlib head and Adler-32.
  std::size_t bound = size + size / 256 + 64;
  if (out.size() < bound) out.resize(bound);
  std::memcpy(out.data(), ZlibHead, sizeof ZlibHead);
  BitWriter writer{out.data() + sizeof ZlibHead};
  Block block;
  std::size_t at = 0;
  do {
    std::size_t begin = at;
    at = fill_block(bytes, at, block);
    put_block(block, {bytes.data + begin, static_cast<std::int64_t>(at - begin)}, at == size, writer);
  } while (at < size);
  writer.to_byte_boundary();
  std::uint32_t adler = adler_of(bytes);
  for (int i = 0; i < 4; ++i) *writer.at++ = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
  return static_cast<std::size_t>(writer.at - out.data());
}
