/*
 * Helpers that run cmp-pack through a shell and scan text for terminal control bytes.
 */
#include "cmp-pack/edit_support.h"

CommandRun run_edit(const std::string& arguments) {
  return run_shell(tool_command(CMP_PACK_EDIT_EXE, "CMP_PACK_E2E_EXE") + " " + arguments + " 2>&1");
}

std::string shell_word(const std::string& text) {
  return "'" + text + "'";
}

std::size_t terminal_control_at(const std::string& text, bool raw_bytes) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]), next = 0;
    if (i + 1 < text.size()) next = static_cast<unsigned char>(text[i + 1]);
    if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7F) return i;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return i;
    // 0x9B and 0x9D also occur as UTF-8 continuation bytes (C3 9B is one letter), so raw_bytes
    // would flag that letter too.
    if (raw_bytes && (byte == 0x9B || byte == 0x9D)) return i;
  }
  return std::string::npos;
}
