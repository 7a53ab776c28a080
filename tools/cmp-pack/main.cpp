// cmp-pack: builds CMP archives from BMP files, lists what an archive holds,
// extracts its pictures as BMP or indexed PNG files, and unpacks, tells the
// status of, repacks and verifies archives for pictures edited and put back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cmp-pack/commands.h"
#include "system/fatal.h"
#include "system/native_text.h"
#include "system/help_examples.h"
#include "system/safe_save.h"

namespace {

const char* const Commands[] = {"build", "sample", "list", "extract", "unpack", "status", "repack", "verify"};

bool is_command(const std::string& word) {
  for (const char* command : Commands) {
    if (word == command) return true;
  }
  return false;
}

// The old forms as commands: "OUTPUT.CMP ITEM..." is build, "--sample OUTPUT" sample.
// A lone unknown word stays a mistake of usage, not an empty archive.
std::vector<std::string> command_words(int argc, char** argv) {
  std::vector<std::string> words = program_arguments(argc, argv);
  if (!words.empty()) words.erase(words.begin());
  if (words.empty()) return words;
  if (words[0] == "--sample") {
    words[0] = "sample";
  } else if (words.size() >= 2 && words[0][0] != '-' && !is_command(words[0])) {
    words.insert(words.begin(), "build");
  }
  return words;
}

// The program's description, options and commands.
std::vector<Command> describe(CLI::App& app) {
  // Options begin with '-' on Windows too: a path such as /games/CM01.CMP
  // stays a path. Set before the commands, which take it over.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "cmp-pack " CMP2BMP_VERSION);
  app.set_help_flag();
  app.set_help_all_flag("-h,--help", "Describe every command and option, then end");
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string(ProgramName) + ": " + error.what() + "\n" +
           "cmp-pack --help tells every command and option\n";
  });
  app.footer(
      shell_examples("Example: cmp-pack extract --png -o pictures 'data/CM*'\n"
                     "'cmp-pack COMMAND --help' tells one command's options."));
  return {add_build_command(app),   add_sample_command(app), add_list_command(app),
          add_extract_command(app), add_unpack_command(app), add_status_command(app),
          add_repack_command(app),  add_verify_command(app)};
}

// The command the words choose, run; or how the words are amiss, as CLI11 says it.
ExitStatus run_command(CLI::App& app, const std::vector<Command>& commands,
                       std::vector<std::string> words) {
  std::reverse(words.begin(), words.end());  // CLI11 takes them last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out, err;  // through write_text, so that a console shows them
    int status = app.exit(error, out, err);
    write_text(stdout, out.str());
    write_text(stderr, err.str());
    return status == 0 ? ExitSuccess : ExitRefused;
  }
  for (const Command& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return ExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  ProgramName = "cmp-pack";
  end_when_memory_runs_out("cmp-pack: out of memory; nothing more is written\n", ExitRefused);
  CLI::App app(
      "cmp-pack: builds CMP archives from BMP files, lists what an archive holds, "
      "extracts its pictures as BMP or indexed PNG files, and unpacks, repacks and verifies "
      "archives so that edited pictures go back with everything else untouched.",
      "cmp-pack");
  std::vector<Command> commands = describe(app);
  std::vector<std::string> words = command_words(argc, argv);
  if (words.size() == 1 && words[0][0] != '-' && !is_command(words[0])) {
    warn(words[0] + ": no such command; cmp-pack --help lists them");
    finish_process(ExitRefused);
  }
  finish_process(run_command(app, commands, words));
}
