// The tool's entry routine.
#pragma once

// Extracts the archives named by the first argument (a path or a wildcard
// pattern), or by the user's choice when there is none, and ends the process:
// status 0 after a full run, 1 after a cancelled choice or a fatal condition.
[[noreturn]] void run_batch(int argc, char** argv);
