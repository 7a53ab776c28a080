// What cmp-pack runs ended by force (SIGKILL, a power cut) left in a folder.
#pragma once

#include <string>

// Before a command writes into folder (with its closing separator, or empty
// for the current one): removes the temporary files runs of cmp-pack left
// there, of processes no longer running here and over an hour old, and says
// so in one line on standard error.
void remove_left_temporaries(const std::string& folder);

// From now on SIGINT, SIGTERM and SIGHUP (on Windows, Ctrl+C and the console's
// other events) remove the temporary files, then write one line on standard
// error: "cmp-pack: interrupted; " and left, what the run leaves. True when
// saves may come from any thread (remove_temporary_on_signals).
bool say_what_an_interruption_leaves(const std::string& left);
