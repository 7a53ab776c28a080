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

// The first byte of text that would steer a terminal: a C0 control other than
// the line's end, DEL, a C1 control in UTF-8, or (with raw_bytes) a raw byte
// opening a C1 sequence; npos when there is none.
std::size_t terminal_control_at(const std::string& text, bool raw_bytes);
