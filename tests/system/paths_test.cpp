/*
 * Runs the path and name functions over tables of inputs and expected texts, once under PosixPaths
 * and once under WindowsPaths, the syntax built here from three separators and a Shift-JIS
 * character length. The search tests chain two calls: what make_search_pattern returns goes on to
 * directory_of, so a row fixes both results. The later tests cover base names, names escaped for
 * display, name parts of at most four bytes and the check for UTF-8. The two syntaxes are
 * constants and nothing else is shared, so the tests need no order.
 */
#include "system/paths.h"

#include <gtest/gtest.h>

namespace {

// A scan has to start at the first byte and step by this length. Looked at alone, the second byte
// of 0x95 0x5C cannot be told from a real backslash.
std::size_t shift_jis_character_length(const std::string& text, std::size_t pos) {
  unsigned char byte = static_cast<unsigned char>(text[pos]);
  // The gap from 0xA0 to 0xDF is left out because Shift-JIS has its one-byte katakana there.
  bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  // A lead byte that ends the text counts as one byte, so stepping by the result cannot pass the
  // end: for "\x95" at pos 0, 0 + 1 < 1 is false and the answer is 1.
  return lead && pos + 1 < text.size() ? 2 : 1;
}

// Windows paths under the Japanese code page.
const PathSyntax WindowsPaths = {"\\/:", shift_jis_character_length, true};

// pattern is the expected result of the first call and, when that passes, the input of the second;
// directory is the leading part of it, separator included.
struct PatternCase {
  const char* path;
  const char* pattern;
  const char* directory;
};

TEST(SearchPattern, PosixPaths) {
  // Only '/' separates here, so backslashes and colons belong to the name and "C:\\GAME\\CM01.DAT"
  // has no directory. The name is cut at its first dot after the last separator: "CM01.OLD.CMP"
  // gives "CM01.CMP", while the dot in "v1.2/" stays.
  const PatternCase cases[] = {
      {"CM01", "CM01.CMP", ""},
      {"CM01.DAT", "CM01.CMP", ""},
      {"CM01.CMP", "CM01.CMP", ""},
      {"CM*", "CM*.CMP", ""},
      {"*", "*.CMP", ""},
      {"CM01.OLD.CMP", "CM01.CMP", ""},
      {"./CM01.CMP", "./CM01.CMP", "./"},
      {"../data/CM*", "../data/CM*.CMP", "../data/"},
      {"~/games/v1.2/CM01.CMP", "~/games/v1.2/CM01.CMP", "~/games/v1.2/"},
      {"/old.v2/", "/old.v2/.CMP", "/old.v2/"},
      {"a\\b.c:d/CM01", "a\\b.c:d/CM01.CMP", "a\\b.c:d/"},
      {"C:\\GAME\\CM01.DAT", "C:\\GAME\\CM01.CMP", ""},
      {"", ".CMP", ""},
  };
  for (const PatternCase& c : cases) {
    std::string pattern = make_search_pattern(c.path, PosixPaths);
    EXPECT_EQ(pattern, c.pattern) << c.path;
    // Taken from the rewritten pattern, not from c.path, so a row also fails when the new
    // extension disturbed the folder part.
    EXPECT_EQ(directory_of(pattern, PosixPaths), c.directory) << c.path;
  }
}

TEST(SearchPattern, WindowsPaths) {
  // A colon ends a directory as well, so "C:CM01" yields "C:". In the last row a search byte by
  // byte would take the 0x5C for a separator and report a directory where there is none.
  const PatternCase cases[] = {
      {"C:\\GAME\\CM01.DAT", "C:\\GAME\\CM01.CMP", "C:\\GAME\\"},
      {"C:\\GAME\\*", "C:\\GAME\\*.CMP", "C:\\GAME\\"},
      {"C:\\OLD.V2\\CM01.CMP", "C:\\OLD.V2\\CM01.CMP", "C:\\OLD.V2\\"},
      {".\\CM01.CMP", ".\\CM01.CMP", ".\\"},
      {"C:CM01", "C:CM01.CMP", "C:"},
      {"data/sub\\CM*", "data/sub\\CM*.CMP", "data/sub\\"},
      // 0x95 0x5C is one double-byte character whose second byte is '\'.
      {"C:\\\x95\x5C\\CM01", "C:\\\x95\x5C\\CM01.CMP", "C:\\\x95\x5C\\"},
      {"\x83\x5C\x83\x74\x83\x67.V2\\CM01.X", "\x83\x5C\x83\x74\x83\x67.V2\\CM01.CMP",
       "\x83\x5C\x83\x74\x83\x67.V2\\"},
      {"\x95\x5C.DAT", "\x95\x5C.CMP", ""},
  };
  for (const PatternCase& c : cases) {
    std::string pattern = make_search_pattern(c.path, WindowsPaths);
    EXPECT_EQ(pattern, c.pattern) << c.path;
    EXPECT_EQ(directory_of(pattern, WindowsPaths), c.directory) << c.path;
  }
}

TEST(ProgramDirectory, IsTheExecutablesFolderWithItsSeparator) {
  EXPECT_EQ(directory_of("/opt/tools/cmp2bmp", PosixPaths), "/opt/tools/");
  // The separator stays on the result, so a file name can be appended as it is, in the root folder
  // too.
  EXPECT_EQ(directory_of("/cmp2bmp", PosixPaths), "/");
  // Without a separator the directory is empty instead of "./"; a name appended to it stays
  // relative to the current folder.
  EXPECT_EQ(directory_of("cmp2bmp", PosixPaths), "");
  EXPECT_EQ(directory_of("D:\\TOOLS\\X.EXE", WindowsPaths), "D:\\TOOLS\\");
  EXPECT_EQ(directory_of("D:X.EXE", WindowsPaths), "D:");
  EXPECT_EQ(directory_of("D:\\\x95\x5C\\X.EXE", WindowsPaths), "D:\\\x95\x5C\\");
}

TEST(BaseName, IsTheFoundNameCutAtItsFirstDot) {
  EXPECT_EQ(make_base_name("CM01.CMP"), "CM01");
  EXPECT_EQ(make_base_name("CM01.OLD.CMP"), "CM01");
  // The first dot may be the first character, which leaves an empty base name.
  EXPECT_EQ(make_base_name(".CMP"), "");
  EXPECT_EQ(make_base_name("NODOT"), "NODOT");
}

TEST(ShownName, ControlsC0AndC1AsEscapesAndEveryOtherByteAsItIs) {
  // The name with a zero byte needs its length given, or it would end at "a". Some literals are
  // split because a hex escape takes in every hex digit after it: "\x9b2" would be read as one
  // number.
  struct Case {
    std::string name, shown;
    // Narrower than the escaping: C0 bytes and 0x7f set it, C1 does not. The last row is shown
    // with four escapes and still expects false.
    bool control;
  } cases[] = {{"CM01.CMP", "CM01.CMP", false},
               {"CM01\x1b[2J.BMP", "CM01\\x1b[2J.BMP", true},
               {std::string("a\0b", 3), "a\\x00b", true},
               {"\x7f\x1f\t", "\\x7f\\x1f\\x09", true},
               {"Caf\xc3\xa9 \xff~", "Caf\xc3\xa9 \xff~", false},
               // C1 in UTF-8: U+009B (CSI) and U+0085; U+00A0 and U+00E9 stay.
               {"a\xc2\x9b" "2Jb\xc2\x85\xc2\xa0\xc3\xa9", "a\\xc2\\x9b2Jb\\xc2\\x85\xc2\xa0\xc3\xa9", false},
               // Not UTF-8: the bytes that open C1 sequences, Shift-JIS lead bytes kept
               // (0x95 0x5c is one character, 0x83 0x65 another).
               {"\x9b" "2J\x9d" "0;t\x07\x95\x5c\x83\x65", "\\x9b2J\\x9d0;t\\x07\x95\x5c\x83\x65", true},
               {"\x90\x98\x9e\x9f\x80", "\\x90\\x98\\x9e\\x9f\x80", false}};
  for (const Case& c : cases) {
    // The message prints the expected text because c.name would send its raw control bytes to the
    // terminal.
    EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
    EXPECT_EQ(has_control_character(c.name), c.control) << c.shown;
  }
}

TEST(NamePart, EndsOnAWholeCharacterWithinFourBytes) {
  // A character that would cross the fourth byte is dropped whole: "ABC" and a two-byte character
  // make five bytes, so "ABC" remains.
  struct Case {
    const PathSyntax& syntax;
    const char* base_name;
    const char* name_part;
  } cases[] = {
      {PosixPaths, "ABCDEFG", "ABCD"},
      {PosixPaths, "AB", "AB"},
      {PosixPaths, "", ""},
      // ユニコード: three bytes a character, so one fits.
      {PosixPaths, "\xE3\x83\xA6\xE3\x83\x8B\xE3\x82\xB3", "\xE3\x83\xA6"},
      {PosixPaths, "A\xC3\xA9\xC3\xA9", "A\xC3\xA9"},         // Aéé
      {PosixPaths, "\xF0\x9F\x8E\xA8X", "\xF0\x9F\x8E\xA8"},  // one four-byte character
      {PosixPaths, "\xE9t\xE9s", "\xE9t\xE9s"},               // not UTF-8: bytes as they are
      {WindowsPaths, "\x83\x86\x83\x6A\x83\x52", "\x83\x86\x83\x6A"},  // ユニコ
      {WindowsPaths, "A\x83\x86\x83\x6A", "A\x83\x86"},
      {WindowsPaths, "ABC\x95\x5C", "ABC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_name_part(c.base_name, c.syntax.character_length), c.name_part) << c.base_name;
  }
}

TEST(NamePart, CaseCountsWhereTheFileSystemTellsItApart) {
  EXPECT_FALSE(same_name_part("CM01", "cm01", PosixPaths));
  EXPECT_TRUE(same_name_part("CM01", "cm01", WindowsPaths));
  EXPECT_TRUE(same_name_part("CM01", "CM01", PosixPaths));
  // A shared beginning is not enough; the lengths must agree too.
  EXPECT_FALSE(same_name_part("CM01", "CM0", WindowsPaths));
}

}  // namespace

TEST(IsUtf8, TellsWellFormedUtf8FromOtherText) {
  // Empty text counts as UTF-8. The row past the end of Unicode is the nearest one outside: F4 90
  // 80 80 would decode to 0x110000.
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {{"", true},
               {"CM01 \xc3\xa9\xe8\xa1\xa8\xf0\x9f\x98\x80", true},
               {"\xc3", false},                // cut short
               {"\x80", false},                // a stray continuation byte
               {"\xc0\xaf", false},            // over-long '/'
               {"\xed\xa0\x80", false},        // a surrogate
               {"\xf4\x90\x80\x80", false},    // past U+10FFFF
               {"\x95\x5c", false}};           // Shift-JIS
  for (const Case& c : cases) EXPECT_EQ(is_utf8(c.text), c.utf8) << shown_name(c.text);
}
