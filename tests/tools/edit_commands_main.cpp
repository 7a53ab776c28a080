// The edit commands on their own command line, for the tests: cmp-pack's own
// main registers the same functions.
#include <CLI/CLI.hpp>

#include "cmp-pack/edit_commands.h"

int main(int argc, char** argv) {
  CLI::App app{"cmp-pack's edit commands"};
  app.require_subcommand(1);
  add_unpack_command(app);
  add_repack_command(app);
  add_verify_command(app);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
