// The platform layer for POSIX systems: a folder listing stands in for the
// Windows folder search, zenity or the terminal for the file-open dialog.
#include <fcntl.h>
#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "system/name_match.h"
#include "system/platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The dialog's filter: its description, then the patterns of archive names.
const char FilterArgument[] =
    "--file-filter=\xEF\xBC\xBA\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xAF\xEF\xBC\x94"
    "\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"
    " | CM*.CMP cm*.cmp";

bool desktop_present() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The full path of an executable found on PATH, or empty.
std::string find_on_path(const std::string& program) {
  const char* search = std::getenv("PATH");
  std::string folders = search != nullptr ? search : "";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

void strip_line_end(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

// Runs zenity's file selection, without a shell; false when it is cancelled or fails.
bool run_file_selection(const std::string& zenity, std::string& path) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  char* const arguments[] = {const_cast<char*>("zenity"), const_cast<char*>("--file-selection"),
                             const_cast<char*>(FilterArgument), nullptr};
  pid_t child;
  int spawned = posix_spawn(&child, zenity.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string answer;
  char block[4096];
  ssize_t got;
  while (spawned == 0 && (got = read(out[0], block, sizeof block)) > 0)
    answer.append(block, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  strip_line_end(answer);
  path = answer;
  return !path.empty();
}

// Asks for the path on the terminal, so standard output stays clean.
bool ask_on_terminal(std::string& path) {
  std::FILE* terminal = std::fopen("/dev/tty", "r+");
  if (terminal == nullptr) return false;
  std::fputs("CMP archive or pattern: ", terminal);
  std::fflush(terminal);
  std::string answer;
  int c;
  while ((c = std::fgetc(terminal)) != EOF && c != '\n') answer.push_back(static_cast<char>(c));
  std::fclose(terminal);
  strip_line_end(answer);
  path = answer;
  return !path.empty();
}

#ifdef __linux__
// The name the process was started by, when it is the running file itself and
// not a link to it; empty otherwise. Relative names count from the current
// folder, which the tool never leaves.
std::string name_started_by() {
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  struct stat by_name, running;
  if (started == nullptr || lstat(started, &by_name) != 0 || S_ISLNK(by_name.st_mode) ||
      stat("/proc/self/exe", &running) != 0)
    return "";
  bool same = by_name.st_dev == running.st_dev && by_name.st_ino == running.st_ino;
  return same ? started : "";
}
#endif

}  // namespace

const PathSyntax& native_path_syntax() {
  return PosixPaths;
}

bool choose_archive(std::string& path) {
  if (desktop_present()) {
    std::string zenity = find_on_path("zenity");
    if (!zenity.empty()) return run_file_selection(zenity, path);
  }
  return ask_on_terminal(path);
}

std::string executable_path() {
#ifdef __APPLE__
  char buffer[4096];
  std::uint32_t size = sizeof buffer;
  if (_NSGetExecutablePath(buffer, &size) != 0) return "";
  std::error_code error;
  fs::path resolved = fs::canonical(buffer, error);
  return error ? std::string(buffer) : resolved.string();
#else
  std::error_code error;
  fs::path resolved = fs::read_symlink("/proc/self/exe", error);
  // The system gives no path longer than a page here.
  return error ? name_started_by() : resolved.string();
#endif
}

Refusal find_files(const std::string& pattern, std::vector<FoundFile>& found) {
  std::size_t split = directory_length(pattern, PosixPaths);
  std::string folder = split == 0 ? "." : pattern.substr(0, split);
  std::string name_pattern = pattern.substr(split);
  found.clear();
  std::error_code listing;
  for (fs::directory_iterator it(folder, listing), end; !listing && it != end;
       it.increment(listing)) {
    std::string name = it->path().filename().string();
    if (!wildcard_match(name_pattern, name)) continue;
    // Links are followed; a dangling one stays, to fail when it is opened.
    std::error_code kind_error;
    fs::file_status status = it->status(kind_error);
    found.push_back({name, !kind_error && !fs::is_regular_file(status)});
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return listing_order(a.name, b.name); });
  if (listing) return Refusal::because(listing.message());
  return {};
}

std::FILE* open_archive(const std::string& path) {
  // A FIFO put in an archive's place gives an empty read, not a wait.
  int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return nullptr;
  std::FILE* stream = fdopen(file, "rb");
  if (stream == nullptr) close(file);
  return stream;
}

void share_allocator_between_threads() {
#ifdef __GLIBC__
  // The pools' memory goes from thread to thread (made on one, freed on
  // another): two arenas keep the peak near what is held at once.
  mallopt(M_ARENA_MAX, 2);
#endif
}

void hold_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    if (null >= 0 && null != descriptor) {
      dup2(null, descriptor);
      close(null);
    }
  }
}

int write_standard_output(const std::string& text, bool flush_now) {
  errno = 0;
  bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (whole && flush_now) whole = std::fflush(stdout) == 0;
  if (whole) return 0;
  return errno != 0 ? errno : EIO;
}

void print_out_of_memory_text() {
  std::fputs(
      "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x81\x8C\xE8\xB6\xB3\xE3\x82\x8A\xE3\x81\xBE"
      "\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n",
      stdout);
}

unsigned usable_cores() {
#ifdef __linux__
  // The library's count is of the processors online, whatever the mask.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(CPU_COUNT(&allowed), 1);
#endif
  return std::max(std::thread::hardware_concurrency(), 1u);
}

bool process_is_running(unsigned long process) {
  // Signal 0 sends nothing: only whether the process is there is checked.
  pid_t id = static_cast<pid_t>(process);
  if (id <= 0 || static_cast<unsigned long>(id) != process) return false;
  return kill(id, 0) == 0 || errno == EPERM;
}
