// What the tests that run cmp-pack's unpack, status, repack and verify share.
// CMP_PACK_EDIT_EXE names the native cmp-pack; CMP_PACK_E2E_EXE, when set,
// the one under test (a Windows build under its launcher).
#pragma once

#include <string>

#include "test_support.h"

// cmp-pack with the arguments, standard error sent to standard output.
CommandRun run_edit(const std::string& arguments);

// The text as one word of a POSIX shell command (it holds no single quote).
std::string shell_word(const std::string& text);
