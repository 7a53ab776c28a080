#include "system/find_archives.h"

ArchiveSearch find_archives(const std::string& argument) {
  const PathSyntax& syntax = native_path_syntax();
  ArchiveSearch search;
  search.pattern = make_search_pattern(argument, syntax);
  std::string directory = directory_of(search.pattern, syntax);
  std::vector<FoundFile> files;
  search.listing_refusal = find_files(search.pattern, files);
  for (const FoundFile& found : files) {
    if (found.passed_over) continue;
    search.archives.push_back({directory + found.name, make_name_part(make_base_name(found.name),
                                                                      syntax.character_length)});
  }
  return search;
}

std::string no_match_text(const ArchiveSearch& search) {
  return "no archive matches " + search.pattern +
         (search.listing_refusal ? ": " + search.listing_refusal.why() : "");
}

std::string shared_names_warning(const std::vector<FoundArchive>& done,
                                 const FoundArchive& archive) {
  for (const FoundArchive& earlier : done) {
    if (same_name_part(earlier.name_part, archive.name_part, native_path_syntax()))
      return archive.path + ": its pictures take the names of those of " + earlier.path;
  }
  return "";
}
