/*
 * Tells the user what ended runs leave behind: one function removes and names the temporaries
 * found in a folder, the other readies the words for an interruption.
 */
#include "cmp-pack/left_temporaries.h"

#include <algorithm>
#include <vector>

#include "system/counted.h"
#include "system/fatal.h"
#include "system/paths.h"
#include "system/safe_save.h"
#include "system/stale_temporaries.h"

void remove_left_temporaries(const std::string& folder) {
  std::vector<std::string> removed = remove_stale_temporaries(folder);
  if (removed.empty()) return;
  // Sorted so that the message does not depend on the order they were found in.
  std::sort(removed.begin(), removed.end());
  std::string names;
  for (const std::string& name : removed) names += (names.empty() ? "" : ", ") + name;
  warn((folder.empty() ? std::string(".") : folder) + ": removed " +
       counted(static_cast<std::int64_t>(removed.size()), "temporary file") +
       " left by runs ended by force: " + names);
}

bool say_what_an_interruption_leaves(const std::string& left) {
  // The words are set before signals are handled, so an early one finds them ready.
  say_when_interrupted(std::string(ProgramName) + ": interrupted; " + shown_name(left) + "\n");
  return remove_temporary_on_signals();
}
