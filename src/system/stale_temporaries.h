// Temporary files that runs of this program ended by SIGKILL (or a power
// cut) left in a folder: .PROGRAM-PID-N.tmp.
#pragma once

#include <string>
#include <vector>

// Removes the temporary files of this program in folder (with its closing
// separator, or empty for the current one) whose process no longer runs here
// and that were last written over an hour ago; a file of a run still going,
// or of another machine's run that may still be going, is left alone.
// Returns the names of the files removed.
std::vector<std::string> remove_stale_temporaries(const std::string& folder);
