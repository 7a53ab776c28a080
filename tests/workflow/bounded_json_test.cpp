// JSON of a received folder: parsed only within its bounds of nesting and values.
#include "workflow/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

#include "workflow/disc.h"
#include "workflow/unpack.h"

namespace {

TEST(BoundedJson, ParsesWithinTheBoundsAndRefusesPastThemBeforeBuildingAnything) {
  const JsonBounds bounds = {3, 6, "a test folder"};
  struct Case {
    const char* what;
    std::string text, why;  // why empty: parsed
  } cases[] = {
      {"three deep, six values", R"({"a": [{"b": 1}], "c": "x"})", ""},
      {"four deep", R"({"a": [[{}]]})",
       "nests arrays and objects more than 3 deep, deeper than any JSON document of a test folder"},
      {"seven values", "[1, 2, 3, 4, 5, 6]",
       "holds more than 6 values, more than any JSON document of a test folder"},
      {"malformed", R"({"a": )", "is no JSON document of a test folder"},
      {"nothing", "", "is no JSON document of a test folder"},
      {"trailing text", "[1] 2", "is no JSON document of a test folder"},
      // A bound is met before the text goes wrong: the bound is told.
      {"deep and cut short", std::string(1000, '['),
       "nests arrays and objects more than 3 deep, deeper than any JSON document of a test folder"},
  };
  for (const Case& c : cases) {
    nlohmann::ordered_json document;
    Refusal refused = parse_bounded_json(c.text, bounds, document);
    EXPECT_EQ(refused.why(), c.why) << c.what;
    if (c.why.empty()) {
      EXPECT_EQ(document.dump(), nlohmann::ordered_json::parse(c.text).dump()) << c.what;
    }
  }
}

// The documents of a work folder at the size their readers take: an
// unclosed nesting, and more values than any unpack writes, refused as such.
TEST(BoundedJson, ManifestAndDiscListRefuseWhatNoUnpackWrites) {
  std::string open_arrays(std::size_t{16} << 20, '[');
  std::string empties = "[";
  for (int i = 0; i < (1 << 21); ++i) empties += "{},";
  empties += "{}]";
  ManifestFacts facts;
  EXPECT_EQ(read_manifest(open_arrays, facts).why(),
            "nests arrays and objects more than 8 deep, deeper than any JSON document of an "
            "unpacked folder");
  EXPECT_EQ(read_manifest(empties, facts).why(),
            "holds more than 2097152 values, more than any JSON document of an unpacked folder");
  Disc disc;
  EXPECT_EQ(read_disc_json(open_arrays, disc).why(),
            "nests arrays and objects more than 8 deep, deeper than any JSON document of a disc "
            "folder");
  std::string ones = "{\"archives\": [";
  for (int i = 0; i < 16100; ++i) ones += "1,";
  ones += "1]}";
  EXPECT_EQ(read_disc_json(ones, disc).why(),
            "holds more than 16016 values, more than any JSON document of a disc folder");
}

}  // namespace
