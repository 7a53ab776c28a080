/*
 * Starts the tools as child processes and hands back what they printed and how they ended, for
 * tests to compare. Ordinary runs go through a shell with output caught in temporary files;
 * terminal runs get a pseudo-terminal, where both output streams mix. The JSON check works on a
 * finished run's result, so it comes after the run.
 */
#include "cmp-pack/tools_support.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "encoders/entries.h"

Tools tools_under_test() {
  Tools tools;
  if (const char* exe = std::getenv("CMP_PACK_E2E_EXE")) tools.cmp_pack = exe;
  if (const char* exe = std::getenv("CMP2BMP_E2E_EXE")) tools.cmp2bmp = exe;
  if (const char* launcher = std::getenv("CMP2BMP_E2E_LAUNCHER")) tools.launcher = launcher;
  return tools;
}

// A file that cannot be opened gives an empty string; binary mode keeps CR LF as written.
std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs program with args in cwd through a shell, standard input empty.
Ran run_in(const std::string& cwd, const std::string& program, const std::vector<std::string>& args,
           const std::string& launcher) {
  // The launcher stays unquoted so it can hold several words, such as LANG=C.UTF-8 wine. Quotes
  // keep patterns like data/CM* from the shell, so no argument may contain a single quote.
  std::string command = "cd '" + cwd + "' && " + launcher + " '" + program + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // The process id keeps test processes apart; runs within one process reuse the names, so they
  // must not overlap.
  std::string outputs =
      (std::filesystem::temp_directory_path() / ("cmp-pack-test-" + std::to_string(getpid()) + "."))
          .string();
  std::string out = outputs + "out", err = outputs + "err";
  int status = std::system((command + " </dev/null >'" + out + "' 2>'" + err + "'").c_str());
  Ran ran = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(out), file_text(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return ran;
}

std::string document_faults(const std::string& cwd, const std::vector<std::string>& args,
                            const Ran& ran) {
  if (args.empty()) return "";
  bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  if (json && (args[0] == "list" || args[0] == "status") && !ran.out.empty())
    return schema_faults(ran.out, args[0]);
  // The folder is taken to be the last argument, after the command and an archive.
  if (args[0] != "unpack" || ran.status != 0 || args.size() < 3) return "";
  const std::string& dir = args.back();
  // A Windows path, given to the tool under Wine, is no path here: left to the runs of POSIX paths.
  if (dir.size() >= 2 && dir[1] == ':') return "";
  return work_folder_faults(dir[0] == '/' ? dir : cwd + "/" + dir);
}

std::map<std::string, Bytes> folder_files(const std::string& folder, const std::string& except) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : list_folder(folder)) {
    if (name != except) files[name] = read_file(folder + "/" + name);
  }
  return files;
}

Bytes picture_set(std::int32_t pictures, std::uint32_t seed) {
  std::vector<IndexedPicture> set(static_cast<std::size_t>(pictures),
                                  make_picture(288, 208, 16, seed));
  // Only pixels are replaced, the rest stays as seed made it: picture_set(2, 5) pairs picture 5
  // with the pixels of picture 6.
  for (std::int32_t p = 1; p < pictures; ++p) {
    IndexedPicture other = make_picture(288, 208, 16, seed + static_cast<std::uint32_t>(p));
    set[static_cast<std::size_t>(p)].pixels = other.pixels;
  }
  Bytes entry;
  EXPECT_EQ(make_pac_entry(set, entry).why(), "");
  return entry;
}

OnTerminal run_on_terminal(const std::string& folder, std::vector<const char*> argv) {
  OnTerminal run;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    argv.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path.
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  char block[4096];
  // Drained before waitpid, or a child filling the terminal's buffer would block for ever. On
  // Linux the read fails once the child's side closes, ending the loop.
  for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
    run.seen.append(block, static_cast<std::size_t>(got));
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}
