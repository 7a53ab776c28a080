// Names matched and ordered as a Windows folder search does it.
#include "system/name_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The pattern must cover the whole name, so CM01.CMPX and XCM01.CMP fail. A star may stand for
// nothing, a question mark needs one character, and brackets and backslashes are plain characters.
// The last case shows that bytes above ASCII are not matched across case.
TEST(WildcardMatch, StarsQuestionMarksAndCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"CM*.CMP", "CM01.CMP", true},      {"CM*.CMP", "cm01.cmp", true},
      {"CM*.CMP", "CM.CMP", true},        {"CM*.CMP", "CM01.CMPX", false},
      {"CM*.CMP", "XCM01.CMP", false},    {"CM??.CMP", "CM1.CMP", false},
      {"CM??.CMP", "CM12.CMP", true},     {"*.CMP", ".CMP", true},
      {"*.CMP", "a.b.cmp", true},         {"CM01.CMP", "Cm01.cMp", true},
      {"[A].CMP", "[A].CMP", true},       {"[A].CMP", "A.CMP", false},
      {"a\\b.CMP", "a\\b.CMP", true},     {"*A*B*.CMP", "xAyyBz.CMP", true},
      {"*A*B*.CMP", "xByyAz.CMP", false}, {"\xE9.CMP", "\xC9.CMP", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(ListingOrder, ComparesLettersAsUpperCaseAndBreaksTiesByBytes) {
  std::vector<std::string> names = {"cm02.cmp", "CM_1.CMP", "CM01.CMP",
                                    "Cm01.CMP", "CM1.CMP",  "CM.CMP"};
  std::sort(names.begin(), names.end(), listing_order);
  EXPECT_EQ(names, (std::vector<std::string>{"CM.CMP", "CM01.CMP", "Cm01.CMP", "cm02.cmp",
                                             "CM1.CMP", "CM_1.CMP"}));
}

}  // namespace
