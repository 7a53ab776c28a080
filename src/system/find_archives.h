// The archives a path or wildcard pattern names, as both tools find them.
#pragma once

#include <string>
#include <vector>

#include "system/platform.h"

struct FoundArchive {
  std::string path;       // the pattern's folder part + the found name
  std::string name_part;  // what begins the names of its pictures
  Refusal unnamed;        // why its pictures can have no names (then name_part is empty)
};

struct ArchiveSearch {
  std::string pattern;  // the argument with ".CMP" for its extension
  std::vector<FoundArchive> archives;
  Refusal listing_refusal;  // why the folder could not be listed
};

// The archives matching the argument, in the order they are to be processed;
// folders and other files that are no regular file are passed over.
ArchiveSearch find_archives(const std::string& argument);

// The part that begins the names of the pictures of an archive file named
// file_name (a folder part is left out), as cmp2bmp makes it: as much of the
// first four bytes of its base name in the ANSI code page (UTF-8 on POSIX) as
// holds whole characters. Refused, name_part left empty, when the code page
// cannot hold the name.
Refusal picture_name_part(const std::string& file_name, std::string& name_part);

// "no archive matches PATTERN", with the listing error when there is one.
std::string no_match_text(const ArchiveSearch& search);

// What a front end warns of when the archive's pictures take the names of
// an earlier archive's; empty when they do not.
std::string shared_names_warning(const std::vector<FoundArchive>& done,
                                 const FoundArchive& archive);
