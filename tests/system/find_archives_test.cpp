// The archives an argument names, as both tools find them: ".CMP" for its
// extension, whatever it gave, wildcards, the listing's order, files that are no regular file
// passed over.
#include "system/find_archives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Joins the results in the order found, each as path=name and a space, so one string comparison
// covers which archives were found, their order and both fields. Each path must start with folder,
// whose length is cut off.
std::string found_text(const ArchiveSearch& search, const std::string& folder) {
  std::string text;
  for (const FoundArchive& found : search.archives)
    text += found.path.substr(folder.size()) + "=" + found.name_part + " ";
  return text;
}

TEST(FindArchives, WildcardsFindRegularFilesInListingOrder) {
  ScratchDir dir;
  for (const char* name : {"CM01.CMP", "cm02.cmp", "CM03.BMP", "CM10.CMP", "CM1.CMP.OLD", "CMA.CMP"})
    write_file(dir / name, Bytes{'C', 'M', 'P'});
  // A directory and a FIFO with matching names must be passed over, while a symbolic link to a
  // regular file counts as one.
  ASSERT_EQ(mkdir((dir / "CM04.CMP").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "CM05.CMP").c_str(), 0600), 0);
  ASSERT_EQ(symlink("CM01.CMP", (dir / "CM06.CMP").c_str()), 0);
  std::string folder = dir.path + "/";
  // The cm01 case finds CM01.CMP and reports CM01: the name part comes from the file in the
  // folder, not from the argument's spelling.
  struct Case {
    std::string argument, pattern, found;
  } cases[] = {
      {"CM0*", "CM0*.CMP", "CM01.CMP=CM01 cm02.cmp=cm02 CM06.CMP=CM06 "},
      {"CM??", "CM??.CMP", "CM01.CMP=CM01 cm02.cmp=cm02 CM06.CMP=CM06 CM10.CMP=CM10 "},
      {"*", "*.CMP", "CM01.CMP=CM01 cm02.cmp=cm02 CM06.CMP=CM06 CM10.CMP=CM10 CMA.CMP=CMA "},
      {"cm01", "cm01.CMP", "CM01.CMP=CM01 "},
      {"CM01.CMP", "CM01.CMP", "CM01.CMP=CM01 "},
      {"CM03.BMP", "CM03.CMP", ""},  // the extension is always .CMP
      {"CM04", "CM04.CMP", ""},
      {"CM05", "CM05.CMP", ""},
      {"CM7*", "CM7*.CMP", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    ArchiveSearch search = find_archives(folder + c.argument);
    EXPECT_EQ(search.pattern, folder + c.pattern);
    EXPECT_EQ(found_text(search, folder), c.found);
    // Finding nothing is not a refusal: the folder was listed, so there is no reason to report.
    EXPECT_EQ(search.listing_refusal.why(), "");
  }
  EXPECT_EQ(no_match_text(find_archives(folder + "CM7*")), "no archive matches " + folder + "CM7*.CMP");
}

TEST(FindArchives, AFolderThatCannotBeListedIsNamed) {
  ScratchDir dir;
  // The folder is never created, so listing it fails, and the message gains a colon and the reason
  // after the pattern. The expected reason is taken from the search itself, which keeps the
  // system's wording out of the test.
  ArchiveSearch search = find_archives(dir / "missing/CM*");
  EXPECT_TRUE(search.archives.empty());
  EXPECT_EQ(no_match_text(search),
            "no archive matches " + dir.path + "/missing/CM*.CMP: " + search.listing_refusal.why());
}

}  // namespace
