// How a run of either tool ends, as its exit status. The library gives it
// back; only a front end ends the process with it (finish_process).
#pragma once

enum ExitStatus {
  ExitSuccess = 0,  // all went well; status: nothing edited; verify: all agree
  ExitFailure = 1,  // a failure, the run having gone on or stopped; status: edits
                    // repack would take; verify: a difference
  ExitRefused = 2,  // refused, nothing (more) done; or a mistake of usage
};

// The worse of two ends: refused over failed over well.
inline ExitStatus worse_of(ExitStatus a, ExitStatus b) {
  return a > b ? a : b;
}
