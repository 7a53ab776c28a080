/*
 * Tests the expander of LZ-compressed entries on hand-written payloads, on the worked example of
 * the format document, on random item streams and on the packer's own output. expand() runs the
 * code under test, and its results are compared with written-out bytes or with expand_by_window(),
 * a second expander kept plain so that it can serve as the reference. item_stream() writes
 * payloads item by item and so reaches distances and lengths that a packer may not choose. The
 * test data rests on one layout: a byte, a 24-bit payload length, then the payload, in which two
 * references share one byte of lengths.
 */
#include "decoders/lz_expand.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "document_tables.h"
#include "encoders/lz_compress.h"
#include "test_support.h"

namespace {

Bytes entry_with_payload(const Bytes& payload) {
  return make_compressed_bytes(payload);
}

// The count that lz_expand returns becomes the size of the result, so comparing two results checks
// the length as well as the bytes.
Bytes expand(const Bytes& entry, std::int32_t capacity = PixelBytes) {
  Bytes output(static_cast<std::size_t>(capacity) + 1, 0xCC);  // one guard byte
  std::int32_t count = lz_expand(view_of(entry), output.data(), capacity);
  EXPECT_EQ(output.back(), 0xCC) << "wrote past the capacity";
  output.resize(static_cast<std::size_t>(count));
  return output;
}

Bytes counting(int from, int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(from + i));
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Literals v0..v(n-1), as whole flag bytes of 0xFF followed by the rest.
Bytes literal_run(const Bytes& values) {
  Bytes payload;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % 8 == 0) payload.push_back(0xFF);
    payload.push_back(values[i]);
  }
  return payload;
}

// The format read plainly: a 256-byte window, written from position 239 on,
// that every reference copies from byte by byte.
Bytes expand_by_window(const Bytes& entry, std::size_t capacity) {
  ByteView view = view_of(entry);
  std::uint8_t window[256] = {};
  std::uint32_t write = 0xEF, flags = 0, mask = 0, saved = 0;
  bool second = false;
  std::int64_t pos = 4, end = std::int64_t{read_be24(view, 1)} + 4;
  Bytes out;
  auto put = [&](std::uint8_t byte) {
    window[write++ & 255] = byte;
    out.push_back(byte);
  };
  // The end is tested between items and not within one, so an item begun on the last payload byte
  // still takes its remaining bytes from beyond it.
  while (pos < end && out.size() < capacity) {
    if (mask == 0) {
      flags = static_cast<std::uint32_t>(byte_at(view, pos++));
      mask = 0x80;
    }
    if (flags & mask) {
      put(static_cast<std::uint8_t>(byte_at(view, pos++)));
    } else {
      // The byte is a window position, not a distance. The second reference of a pair has no
      // length byte and uses the saved nibble; for the first, this length is replaced below. With
      // lengths 0x12 the first copies 1 + 2 = 3 bytes and the second 2 + 2 = 4.
      std::uint32_t from = static_cast<std::uint32_t>(byte_at(view, pos++)), length = saved + 2;
      if (!second) {
        std::uint32_t lengths = static_cast<std::uint32_t>(byte_at(view, pos++));
        length = (lengths >> 4) + 2;
        saved = lengths & 15;
      }
      second = !second;
      // Each byte is written before the next is read, so a copy can repeat what it has just
      // written. The capacity can end a copy midway.
      for (std::uint32_t i = 0; i < length && out.size() < capacity; ++i) put(window[from++ & 255]);
    }
    mask >>= 1;
  }
  return out;
}

// A payload of random items: literals at literal_percent, the rest references
// of every length to at most `reach` bytes back.
Bytes item_stream(std::uint32_t seed, int items, std::uint32_t literal_percent,
                  std::uint32_t reach) {
  // The sequence depends on the seed alone, so a failing seed can be run again. The shift drops
  // the lowest bits, which have short periods in a generator modulo a power of two.
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  struct Item {
    bool literal;
    std::uint32_t distance_or_byte, length;
  };
  // The items are drawn before any is written, because the first reference of a pair must also
  // store the length of the next one.
  std::vector<Item> list;
  for (int i = 0; i < items; ++i) {
    if (next() % 100 < literal_percent)
      list.push_back({true, next() & 255, 1});
    else
      list.push_back({false, 1 + next() % reach, 2 + next() % 16});
  }
  Bytes payload;
  std::size_t flag_at = 0;
  std::uint32_t count = 0;
  bool second = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i % 8 == 0) {
      flag_at = payload.size();
      payload.push_back(0);
    }
    const Item& item = list[i];
    if (item.literal) {
      payload[flag_at] = static_cast<std::uint8_t>(payload[flag_at] | 0x80 >> (i % 8));
      payload.push_back(static_cast<std::uint8_t>(item.distance_or_byte));
      count += 1;
      continue;
    }
    // Turns the distance into a window position modulo 256. After one output byte, distance 1
    // gives 0xEF + 1 - 1 = 0xEF, where that byte was written; distance 256 gives the write
    // position itself.
    payload.push_back(static_cast<std::uint8_t>(0xEF + count - item.distance_or_byte));
    if (!second) {
      // 2 makes the low nibble 0 when no reference follows. A length of 5 with a partner of 3 is
      // stored as 0x31.
      std::uint32_t partner = 2;  // the next reference's length
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        if (!list[j].literal) {
          partner = list[j].length;
          break;
        }
      }
      payload.push_back(static_cast<std::uint8_t>((item.length - 2) << 4 | (partner - 2)));
    }
    second = !second;
    count += item.length;
  }
  return payload;
}

// Flag bits are used from the highest down, 1 for a literal. In 0x40, 0x00, 0x01, 0x41, 0xF1 they
// say reference, literal, reference: two zeros, then 0x41 at position 0xEF + 2 = 0xF1, then 1 + 2
// = 3 copies of it by the saved nibble, six bytes in all.
TEST(LzExpand, ItemsAndTheirEdgeCases) {
  struct Case {
    const char* what;
    Bytes payload, expected;
  } cases[] = {
      {"eight literals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a reference before any literal copies zeros", {0x00, 0x00, 0x10}, {0, 0, 0}},
      {"a copy just behind the write position repeats", {0x80, 0x41, 0xEF, 0x30}, Bytes(6, 0x41)},
      {"three references: high nibble, low nibble, own high nibble",
       {0x00, 0x00, 0x12, 0x00, 0x00, 0x30},
       Bytes(3 + 4 + 5, 0)},
      {"a literal inside a pair does not break it",
       {0x40, 0x00, 0x01, 0x41, 0xF1},
       {0, 0, 0x41, 0x41, 0x41, 0x41}},
      {"the pair runs on across flag bytes",
       concat({{0xFE}, counting(1, 7), {0xEF, 0x21}, {0x00, 0xEF}}),
       concat({counting(1, 7), counting(1, 4), counting(1, 3)})},
      {"positions wrap: 254 with length 4 reads 254, 255, 0, 1",
       concat({{0xFF},
               counting(100, 8),
               {0xFF},
               counting(108, 8),
               {0xE0},
               counting(116, 3),
               {0xFE, 0x20}}),
       concat({counting(100, 19), counting(115, 4)})},
      {"P equal to W reads the window as it stands",
       concat({literal_run(counting(0, 256)), {0x00, 0xEF, 0x21, 0xEF}}),
       concat({counting(0, 256), counting(0, 4), counting(0, 3)})},
      {"an empty payload expands to nothing", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expand(entry_with_payload(c.payload)), c.expected) << c.what;
}

// The hexadecimal bytes that begin text, up to its first word of another kind
// ("41 42: the last two" gives 41 42).
Bytes leading_hex(const std::string& text) {
  std::istringstream words(text);
  std::string word;
  Bytes bytes;
  while (words >> word) {
    bool last = word.size() == 3 && (word[2] == ':' || word[2] == ';');
    if (last) word.pop_back();
    if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
        !std::isxdigit(static_cast<unsigned char>(word[1])))
      break;
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
    if (last) break;
  }
  return bytes;
}

// The bytes of the line of docs/format.md that begins with label.
Bytes document_line(const std::string& label) {
  std::ifstream in(FORMAT_DOC);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(label, 0) == 0) return leading_hex(line.substr(label.size()));
  }
  ADD_FAILURE() << "no line " << label << " in " << FORMAT_DOC;
  return {};
}

// The document's worked example expands as it says, and its table of items
// takes the payload's bytes in order and gives the expansion's.
TEST(LzExpand, TheFormatDocumentsWorkedExample) {
  Bytes entry = document_line("entry:"), expansion = document_line("expansion:");
  ASSERT_GT(entry.size(), 4u);
  EXPECT_EQ(read_be24(view_of(entry), CompressedLayout::LengthAt) + 4,
            static_cast<std::int32_t>(entry.size()));
  EXPECT_EQ(expand(entry), expansion);
  Bytes payload, output;
  for (const DocumentTable& table : document_tables(FORMAT_DOC)) {
    if (table.header.empty() || table.header[0] != "Payload bytes") continue;
    for (const std::vector<std::string>& row : table.rows) {
      Bytes taken = leading_hex(row[0]), given = leading_hex(row.back());
      payload.insert(payload.end(), taken.begin(), taken.end());
      output.insert(output.end(), given.begin(), given.end());
    }
  }
  EXPECT_EQ(payload, Bytes(entry.begin() + CompressedLayout::PayloadAt, entry.end()));
  EXPECT_EQ(output, expansion);
}

TEST(LzExpand, AnItemBegunBeforeTheEndIsCompleted) {
  // L = 1: the payload is one flag byte; the reference it begins reads the two
  // bytes after the payload, and zeros where the entry ends.
  EXPECT_EQ(expand({0x00, 0x00, 0x00, 0x01, 0x00, 0xEF, 0x30}), Bytes(5, 0));
  // Both bytes of the reference read as zero: position 0 and length nibble 0, so 0 + 2 = 2 zeros
  // come from the fresh window. In the line above, 0x30 gives 3 + 2 = 5.
  EXPECT_EQ(expand({0x00, 0x00, 0x00, 0x01, 0x00}), Bytes(2, 0));
}

TEST(LzExpand, APayloadLongerThanTheEntryReadsZerosBeyondIt) {
  Bytes buffer = {0x00, 0x00, 0x01, 0x00, 0xE0, 1, 2, 3};
  buffer.resize(4096, 0xFF);  // bytes after the loaded entry: not part of it
  Bytes output(PixelBytes);
  // The length field says 256 but the view covers 8 bytes. Flag byte 0xE0 has three literals, and
  // the items after them lie past the view; reading the buffer there would bring 0xFF into the
  // output.
  std::int32_t count = lz_expand({buffer.data(), 8}, output.data(), PixelBytes);
  output.resize(static_cast<std::size_t>(count));
  ASSERT_GT(count, 3);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(std::count(output.begin(), output.end(), 0xFF), 0);
}

TEST(LzExpand, StopsAtTheEndOfTheOutput) {
  // Only references to a run: each payload byte pair asks for 17 bytes.
  Bytes bomb = {0x00, 0x2F, 0xFF, 0xFF};
  bomb.resize(ChunkBytes, 0);
  // The first flag byte and its eight references take bytes 4 to 16, with shared length bytes of
  // 0xFF at 6, 9, 12 and 15: 13 bytes that ask for 8 * 17 = 136.
  for (std::size_t i = 6; i < bomb.size(); i += 3) bomb[i] = 0xFF;
  EXPECT_EQ(expand(bomb, 1000).size(), 1000u);
  EXPECT_EQ(expand(entry_with_payload(literal_run(counting(0, 64))), 10), counting(0, 10));
  EXPECT_EQ(expand(entry_with_payload({0x00, 0x00, 0xF0}), 5), Bytes(5, 0));
}

TEST(LzExpand, ExpandsAsThePlainWindowDoes) {
  struct Case {
    const char* what;
    std::uint32_t literal_percent, reach;
  } cases[] = {
      {"references of every distance", 0, 256},
      {"runs and short periods", 10, 16},
      {"literals between references", 40, 256},
      {"mostly literals", 90, 40},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
      Bytes entry = make_compressed_bytes(item_stream(seed, 2000, c.literal_percent, c.reach));
      std::int32_t cut_off = 300 + static_cast<std::int32_t>(seed) * 501;
      EXPECT_EQ(expand(entry), expand_by_window(entry, PixelBytes)) << c.what << ", seed " << seed;
      EXPECT_EQ(expand(entry, cut_off), expand_by_window(entry, static_cast<std::size_t>(cut_off)))
          << c.what << ", seed " << seed << ", stopped at " << cut_off;
      // The header still gives the full payload length, so the expander has to go on where the
      // loaded bytes end.
      Bytes loaded_part(entry.begin(),
                        entry.begin() + static_cast<std::ptrdiff_t>(entry.size() / 2));
      EXPECT_EQ(expand(loaded_part), expand_by_window(loaded_part, PixelBytes))
          << c.what << ", seed " << seed << ", half of it loaded";
      // The payload ends halfway; the entry's bytes after it are read as they are.
      Bytes payload(entry.begin() + 4, entry.end());
      // The header made here states half the length, and the other half is appended behind it. An
      // item that straddles the new end thus finds real bytes, where the case above finds none.
      Bytes shorter_payload =
          make_compressed_bytes(Bytes(payload.begin(), payload.begin() + payload.size() / 2));
      shorter_payload.insert(shorter_payload.end(), payload.begin() + payload.size() / 2,
                             payload.end());
      EXPECT_EQ(expand(shorter_payload), expand_by_window(shorter_payload, PixelBytes))
          << c.what << ", seed " << seed << ", payload cut halfway";
    }
  }
}

TEST(LzRoundTrip, PackedBytesExpandToTheSameBytes) {
  for (std::int32_t size : {0, 1, 2, 3, 17, 18, 255, 256, 257, 4095, 70000}) {
    for (std::uint32_t seed : {1u, 2u}) {
      IndexedPicture picture = make_picture(size, 1, seed == 1 ? 256 : 3, seed);
      const Bytes& data = picture.pixels;
      Bytes packed = make_compressed_bytes(lz_compress(data.data(), data.size()));
      EXPECT_EQ(expand(packed), data) << size << " " << seed;
    }
  }
  Bytes runs(5000, 0);
  for (std::size_t i = 0; i < runs.size(); ++i)
    runs[i] = static_cast<std::uint8_t>(i / 300 % 2 ? 7 : 0);
  Bytes packed = make_compressed_bytes(lz_compress(runs.data(), runs.size()));
  EXPECT_EQ(expand(packed), runs);
  // Eight references of 17 bytes take 1 + 8 * 1.5 = 13 bytes for 136, so 5000 bytes need about
  // 480; the bound is 625.
  EXPECT_LT(packed.size(), runs.size() / 8) << "runs pack into overlapping references";
  // Repeats of every period from 1 to 20: copies that overlap what they write.
  for (std::size_t period = 1; period <= 20; ++period) {
    Bytes repeating(3000);
    // 37 is odd, so the values within one period stay distinct after the cut to a byte and the
    // data has no shorter period.
    for (std::size_t i = 0; i < repeating.size(); ++i)
      repeating[i] = static_cast<std::uint8_t>(i % period * 37 + period);
    EXPECT_EQ(expand(make_compressed_bytes(lz_compress(repeating.data(), repeating.size()))),
              repeating)
        << period;
  }
  std::uint32_t noise = 7;
  Bytes random(20000);
  for (std::uint8_t& byte : random)
    byte = static_cast<std::uint8_t>((noise = noise * 1664525u + 1013904223u) >> 24);
  EXPECT_EQ(expand(make_compressed_bytes(lz_compress(random.data(), random.size()))), random);
}

}  // namespace
