/*
 * Turns a path or wildcard argument into the list of archives to process, each with the name part
 * its pictures will begin with. find_archives builds the pattern, lists its folder and asks
 * picture_name_part about each file kept. Failures are carried in the results, not raised, so a
 * caller must look at listing_refusal and at each archive's unnamed.
 */
#include "system/find_archives.h"

#include "system/native_text.h"

Refusal picture_name_part(const std::string& file_name, std::string& name_part) {
  std::string name = file_name.substr(directory_length(file_name, native_path_syntax()));
  std::string bytes;
  // Cleared before the conversion can refuse, so no earlier value survives.
  name_part.clear();
  if (Refusal refused = ansi_bytes(name, bytes)) return refused;
  name_part = from_ansi_bytes(make_name_part(make_base_name(bytes), ansi_character_length));
  return {};
}

ArchiveSearch find_archives(const std::string& argument) {
  const PathSyntax& syntax = native_path_syntax();
  ArchiveSearch search;
  search.pattern = make_search_pattern(argument, syntax);
  std::string directory = directory_of(search.pattern, syntax);
  std::vector<FoundFile> files;
  search.listing_refusal = find_files(search.pattern, files);
  for (const FoundFile& found : files) {
    if (found.passed_over) continue;
    FoundArchive archive{directory + found.name, "", {}};
    // An archive without a usable name stays in the list, with its reason.
    archive.unnamed = picture_name_part(found.name, archive.name_part);
    search.archives.push_back(archive);
  }
  return search;
}

std::string no_match_text(const ArchiveSearch& search) {
  return "no archive matches " + search.pattern +
         (search.listing_refusal ? ": " + search.listing_refusal.why() : "");
}

std::string shared_names_warning(const std::vector<FoundArchive>& done,
                                 const FoundArchive& archive) {
  // The earliest archive in done that shares the name part is the one named.
  for (const FoundArchive& earlier : done) {
    if (same_name_part(earlier.name_part, archive.name_part, native_path_syntax()))
      return archive.path + ": its pictures take the names of those of " + earlier.path;
  }
  return "";
}
