/*
 * Gives cmd_examples help text quoted for a POSIX shell and compares the result with the form for
 * the Windows command prompt. Slashes turn into backslashes on Example lines alone, while single
 * quotes also change in prose when they enclose a cmp-pack command.
 */
#include "system/help_examples.h"

#include <gtest/gtest.h>

namespace {

TEST(HelpExamples, CmdTakesDoubleQuotesAndBackslashesInExamplesOnly) {
  // In the case of several lines each is judged by itself, and an opening quote with no partner
  // stays as it is.
  struct Case {
    const char* what;
    std::string posix, cmd;
  } cases[] = {
      {"a quoted pattern", "Example: cmp-pack extract -o out 'data/CM*'",
       "Example: cmp-pack extract -o out \"data\\CM*\""},
      {"an unquoted path", "Example: cmp-pack unpack data/CM01.CMP work",
       "Example: cmp-pack unpack data\\CM01.CMP work"},
      {"prose: apostrophes and slashes stay, a quoted command's quotes change",
       "cmp2bmp's names, 16/24-bit; the old form 'cmp-pack --sample OUT.CMP' is the same",
       "cmp2bmp's names, 16/24-bit; the old form \"cmp-pack --sample OUT.CMP\" is the same"},
      {"a quote that is no command's", "the disc's 'data' folder", "the disc's 'data' folder"},
      {"every line, the ends kept",
       "Patterns take * and ?.\nExample: cmp-pack unpack 'a/CM*' w\n'cmp-pack X --help' tells\n",
       "Patterns take * and ?.\nExample: cmp-pack unpack \"a\\CM*\" w\n\"cmp-pack X --help\" "
       "tells\n"},
      {"an unclosed quote", "see 'cmp-pack build", "see 'cmp-pack build"},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd_examples(c.posix), c.cmd) << c.what;
}

}  // namespace
