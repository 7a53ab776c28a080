#include "cmp-pack/edit_support.h"

CommandRun run_edit(const std::string& arguments) {
  return run_shell(tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") + " " + arguments + " 2>&1");
}

std::string shell_word(const std::string& text) {
  return "'" + text + "'";
}
