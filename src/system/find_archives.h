// The archives a path or wildcard pattern names, as both tools find them.
#pragma once

#include <string>
#include <vector>

#include "system/platform.h"

struct FoundArchive {
  std::string path;       // the pattern's folder part + the found name
  std::string name_part;  // what begins the names of its pictures
};

struct ArchiveSearch {
  std::string pattern;  // the argument with ".CMP" for its extension
  std::vector<FoundArchive> archives;
  Refusal listing_refusal;  // why the folder could not be listed
};

// The archives matching the argument, in the order they are to be processed;
// folders and other files that are no regular file are passed over.
ArchiveSearch find_archives(const std::string& argument);

// "no archive matches PATTERN", with the listing error when there is one.
std::string no_match_text(const ArchiveSearch& search);

// What a front end warns of when the archive's pictures take the names of
// an earlier archive's; empty when they do not.
std::string shared_names_warning(const std::vector<FoundArchive>& done,
                                 const FoundArchive& archive);
