// The output folder of extract and the terminal its progress goes to.
#pragma once

#include <string>

#include "system/refusal.h"

// Makes the folder and any missing folders above it; an empty path is the
// current folder. Refused with the system's reason when it cannot.
Refusal make_folders(const std::string& folder);

// The folder as the front of its files' paths: with a closing separator, or
// empty for the current folder.
std::string folder_with_separator(const std::string& folder);

bool standard_error_is_terminal();
