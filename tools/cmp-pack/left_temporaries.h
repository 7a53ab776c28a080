// What cmp-pack runs ended by force (SIGKILL, a power cut) left in a folder.
#pragma once

#include <string>

// Before a command writes into folder (with its closing separator, or empty
// for the current one): removes the temporary files runs of cmp-pack left
// there, of processes no longer running here and over an hour old, and says
// so in one line on standard error.
void remove_left_temporaries(const std::string& folder);
