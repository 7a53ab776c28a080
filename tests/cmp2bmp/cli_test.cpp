// End to end: the built executable, copied into a scratch folder so that its
// pictures land there, run on archives made by cmp-pack's code.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "encoders/entries.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The tool under test: the native build, or the Windows one under a launcher
// such as wine (then its line feeds reach files as CR LF: as_written).
struct Tool {
  std::string executable = CMP2BMP_EXE;
  std::string launcher;
  std::string name = "cmp2bmp";
};

Tool tool_under_test() {
  Tool tool;
  if (const char* exe = std::getenv("CMP2BMP_E2E_EXE")) {
    tool.executable = exe;
    tool.name = fs::path(exe).filename().string();
  }
  if (const char* launcher = std::getenv("CMP2BMP_E2E_LAUNCHER")) tool.launcher = launcher;
  return tool;
}

struct RunResult {
  std::string out;
  int status;
  long peak_kib = 0;  // the program's peak resident memory
  std::string err;
};

// Runs program with args in cwd, with no terminal, standard input empty, and an
// environment of PATH, HOME and extra. in_child runs in the child just before
// the program starts.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::vector<std::string>& extra_environment = {},
              const std::string& path_variable = "",
              const std::function<void()>& in_child = nullptr) {
  Tool tool = tool_under_test();
  std::vector<std::string> words;
  if (!tool.launcher.empty()) words.push_back(tool.launcher);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::map<std::string, std::string> variables = {
      {"PATH", path_variable.empty() ? "/usr/local/bin:/usr/bin:/bin" : path_variable},
      {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/"}};
  // LLVM_PROFILE_FILE: where a coverage build leaves each program's counts.
  for (const char* keep : {"WINEPREFIX", "WINEDEBUG", "WINEARCH", "WINEDLLOVERRIDES", "LANG",
                           "LC_ALL", "LLVM_PROFILE_FILE"}) {
    if (const char* value = std::getenv(keep)) variables[keep] = value;
  }
  // All programs of one Wine prefix share its display.
  if (const char* display = std::getenv("DISPLAY"); display && !tool.launcher.empty())
    variables["DISPLAY"] = display;
  for (const std::string& entry : extra_environment) {
    variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);

  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (in_child) in_child();
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);  // the program's own only
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& entry : environment) envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    execve(argv[0][0] == '/' || argv[0][0] == '.' ? argv[0] : ("/usr/bin/" + words[0]).c_str(),
           argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Read until the program ends: a launcher may leave helpers behind that hold
  // the pipe open.
  RunResult result{"", -1, 0, ""};
  int status = 0;
  bool exited = false;
  rusage usage = {};
  for (;;) {
    pollfd ready = {out[0], POLLIN, 0};
    if (poll(&ready, 1, exited ? 0 : 20) > 0) {
      char block[4096];
      ssize_t got = read(out[0], block, sizeof block);
      if (got > 0) {
        result.out.append(block, static_cast<std::size_t>(got));
        continue;
      }
      if (!exited) wait4(child, &status, 0, &usage);
      break;
    }
    if (exited) break;
    exited = wait4(child, &status, WNOHANG, &usage) == child;
  }
  close(out[0]);
  pollfd rest = {err[0], POLLIN, 0};
  while (poll(&rest, 1, 0) > 0) {
    char block[4096];
    ssize_t got = read(err[0], block, sizeof block);
    if (got <= 0) break;
    result.err.append(block, static_cast<std::size_t>(got));
  }
  close(err[0]);
  // A coverage build says so when a test's limits leave it no room for its counts.
  for (std::size_t at; (at = result.err.find("LLVM Profile Error")) != std::string::npos;)
    result.err.erase(at, result.err.find('\n', at) + 1 - at);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peak_kib = usage.ru_maxrss;
  return result;
}

// Leaves a socket file at path: listed like a file, but it cannot be opened.
void make_socket_file(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// One archive line of standard output: path, countdown, closing line.
std::string archive_lines(const std::string& path, int entries) {
  std::string lines = path + "\n";
  for (int left = entries - 1; left >= 0; --left) {
    char count[16];
    std::snprintf(count, sizeof count, "%3d\r", left);
    lines += count;
  }
  return lines + "\ncompleted!\n";
}

class Cli : public testing::Test {
 protected:
  ScratchDir work;
  Tool tool = tool_under_test();
  std::string bin = work / "bin";    // holds the tool: the pictures go here
  std::string data = work / "data";  // holds the archives

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(data);
    fs::copy_file(tool.executable, bin + "/" + tool.name);
  }

  std::string exe() const { return bin + "/" + tool.name; }

  // Standard output as the tool's platform writes it.
  std::string text(const std::string& expected) const { return as_written(expected); }

  // A path as the tool prints it: under Wine, the Windows form of the Unix path.
  std::string native(const std::string& path) const {
    if (tool.launcher.empty()) return path;
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  std::vector<std::string> pictures() const {
    std::vector<std::string> names;
    for (const std::string& name : list_folder(bin)) {
      if (name != tool.name) names.push_back(name);
    }
    return names;
  }

  RunResult extract(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run(exe(), args, cwd.empty() ? work.path : cwd);
  }
};

TEST_F(Cli, AWildcardProcessesEveryArchiveInListingOrder) {
  write_file(data + "/CM02.CMP", make_archive({plain_entry(4, 4, 2)}));
  write_file(data + "/cm03.cmp", make_archive({{}, plain_entry(7, 5, 3)}));
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4, 1)}));
  write_file(data + "/CM04.BMP", make_archive({plain_entry(4, 4, 1)}));
  fs::create_directories(data + "/CM09.CMP");  // a matching folder: passed over
  RunResult result = extract({"data/CM*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, text(archive_lines("data/CM01.CMP", 1) + archive_lines("data/CM02.CMP", 1) +
                             archive_lines("data/cm03.cmp", 2)));
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM010000.BMP", "CM020000.BMP", "cm030001.BMP"}));
  IndexedPicture third = make_picture(7, 5, 256, 3);
  Bytes bmp = read_file(bin + "/cm030001.BMP");
  EXPECT_EQ(file_pixels(bmp), third.pixels);
  EXPECT_EQ(file_palette(bmp), expected_palette(third));
}

TEST_F(Cli, PathsAndPatternsReachTheirArchives) {
  fs::create_directories(work / "v1.2");
  write_file(work / "v1.2/CM01.CMP", make_archive({plain_entry(4, 4)}));
  write_file(work / "CM05.CMP", make_archive({plain_entry(4, 4)}));
  fs::create_directories(work / "my data");
  write_file(work / "my data/CM01.CMP", make_archive({plain_entry(4, 4)}));
  struct Case {
    std::vector<std::string> args;
    std::string cwd, lines;
  } cases[] = {
      {{"v1.2/CM01.CMP"}, "", archive_lines("v1.2/CM01.CMP", 1)},
      {{"v1.2/CM01"}, "", archive_lines("v1.2/CM01.CMP", 1)},
      {{"v1.2/CM01.DAT"}, "", archive_lines("v1.2/CM01.CMP", 1)},
      {{"./CM05.CMP"}, "", archive_lines("./CM05.CMP", 1)},
      {{"../v1.2/CM*"}, "data", archive_lines("../v1.2/CM01.CMP", 1)},
      {{"CM05", "v1.2/CM01", "third"}, "", archive_lines("CM05.CMP", 1)},
      {{work / "v1.2/cm01"}, "/", archive_lines(work / "v1.2/CM01.CMP", 1)},
      {{"my data/CM*"}, "", archive_lines("my data/CM01.CMP", 1)},
  };
  for (const Case& c : cases) {
    RunResult result = extract(c.args, c.cwd.empty() ? work.path : work / c.cwd);
    EXPECT_EQ(result.status, 0) << c.args[0];
    EXPECT_EQ(result.out, text(c.lines)) << c.args[0];
  }
}

TEST_F(Cli, ArchivesWithoutPicturesPrintTheirLinesOnly) {
  write_file(data + "/CM01.CMP", make_archive({}));
  write_file(data + "/CM02.CMP",
             make_archive({{}, Bytes{'A', 'N', 'P'}, Bytes{'S', 'C', 'B', '7'}, Bytes{0, 3}}));
  write_file(data + "/CM03.CMP", Bytes{'N', 'O', 'T', ' ', 'C', 'M', 'P'});
  write_file(data + "/CM04.CMP", Bytes{});
  RunResult result = extract({"data/*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, text(archive_lines("data/CM01.CMP", 0) + archive_lines("data/CM02.CMP", 4) +
                             "data/CM03.CMP\ndata/CM04.CMP\n"));
  EXPECT_EQ(pictures(), std::vector<std::string>{});
}

TEST_F(Cli, NothingFoundSaysSoOnStandardErrorOnly) {
  struct Case {
    std::string argument, said;
  } cases[] = {
      {"data/CM77", "cmp2bmp: no archive matches data/CM77.CMP\n"},
      {"missing-folder/CM*",
       "cmp2bmp: no archive matches missing-folder/CM*.CMP: No such file or directory\n"},
  };
  fs::create_directories(data + "/CM77.CMP");  // a folder only: still nothing
  for (const Case& c : cases) {
    RunResult result = extract({c.argument});
    EXPECT_EQ(result.status, 0) << c.argument;
    EXPECT_EQ(result.out, "") << c.argument;
    EXPECT_EQ(result.err, text(c.said)) << c.argument;
  }
}

// Only as the whole and only argument: otherwise the words are a pattern, as ever.
TEST_F(Cli, HelpAndVersionAloneAnswerOnStandardOutput) {
  write_file(work / "--help.CMP", make_archive({plain_entry(4, 4)}));
  struct Case {
    std::vector<std::string> args;
    std::string out_begins;
    bool pictures;
  } cases[] = {
      {{"--help"}, "usage: cmp2bmp [ARCHIVE | PATTERN]\n", false},
      {{"--version"}, "cmp2bmp " CMP2BMP_VERSION "\n", false},
      {{"--help", "--version"}, "--help.CMP\n", true},
  };
  for (const Case& c : cases) {
    RunResult result = extract(c.args);
    EXPECT_EQ(result.status, 0) << c.args[0];
    EXPECT_EQ(result.out.substr(0, text(c.out_begins).size()), text(c.out_begins)) << c.args[0];
    EXPECT_EQ(result.err, "") << c.args[0];
    EXPECT_EQ(pictures().size(), c.pictures ? 1u : 0u) << c.args[0];
  }
}

TEST_F(Cli, AnArchiveThatCannotBeOpenedEndsTheRunWithItsReason) {
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  write_file(data + "/CM03.CMP", make_archive({plain_entry(4, 4)}));
  if (tool.launcher.empty()) {
    ASSERT_EQ(symlink("nowhere.CMP", (data + "/CM02.CMP").c_str()), 0);
  } else {
    make_socket_file(data + "/CM02.CMP");  // Wine lists no dangling links, and sees a file here
  }
  RunResult result = extract({"data/CM*"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, text(archive_lines("data/CM01.CMP", 1) +
                             "data/CM02.CMP\nfile open error![data/CM02.CMP]\n"));
  EXPECT_EQ(result.err.rfind("cmp2bmp: data/CM02.CMP: ", 0), 0u) << result.err;
  if (tool.launcher.empty()) {
    EXPECT_EQ(result.err, "cmp2bmp: data/CM02.CMP: No such file or directory\n");
  }
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

TEST_F(Cli, FifosSocketsAndFoldersAmongTheArchivesArePassedOver) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX file kinds";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  ASSERT_EQ(mkfifo((data + "/CM02.CMP").c_str(), 0600), 0);
  make_socket_file(data + "/CM03.CMP");
  ASSERT_EQ(symlink("CM02.CMP", (data + "/CM04.CMP").c_str()), 0);  // a link to the FIFO
  fs::create_directories(data + "/CM05.CMP");
  write_file(data + "/CM06.CMP", make_archive({plain_entry(4, 4)}));
  RunResult result = extract({"data/CM*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, archive_lines("data/CM01.CMP", 1) + archive_lines("data/CM06.CMP", 1));
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM010000.BMP", "CM060000.BMP"}));
}

TEST_F(Cli, AnArchiveThatFailsToReadEndsTheRunAndKeepsEarlierPictures) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "reads of this process's memory file";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  // Reading the tool's own memory file from offset 0 fails with an I/O error.
  ASSERT_EQ(symlink("/proc/self/mem", (data + "/CM02.CMP").c_str()), 0);
  write_file(data + "/CM03.CMP", make_archive({plain_entry(4, 4)}));
  RunResult result = extract({"data/CM*"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            archive_lines("data/CM01.CMP", 1) + "data/CM02.CMP\nfile read error![data/CM02.CMP]\n");
  EXPECT_EQ(result.err, "cmp2bmp: data/CM02.CMP: Input/output error\n");
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

// Runs the tool with a resource limit, and with SIGXFSZ ignored so that a
// write past the file size limit fails instead of ending the process.
std::function<void()> with_limit(int resource, rlim_t limit) {
  return [resource, limit] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit bound = {limit, limit};
    setrlimit(resource, &bound);
  };
}

TEST_F(Cli, PicturesThatCannotBeSavedEndTheRunWithTheirReason) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "resource limits do not pass through Wine";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4), plain_entry(64, 64)}));
  std::string second = bin + "/CM010001.BMP";
  struct Case {
    std::string what;
    std::function<void()> in_child;
    std::string message, reason;
  } cases[] = {
      {"the file size limit", with_limit(RLIMIT_FSIZE, 4096),
       "data/CM01.CMP\n  1\r  0\rfile write error.[" + second + "]\n",
       "cmp2bmp: " + second + ": File too large\n"},
  };
  for (const Case& c : cases) {
    fs::remove(bin + "/CM010000.BMP");
    RunResult result = run(exe(), {"data/CM01"}, work.path, {}, "", c.in_child);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.out, c.message) << c.what;
    EXPECT_EQ(result.err, c.reason) << c.what;
    EXPECT_FALSE(file_exists(second)) << c.what;
  }
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});  // no temporary file left
}

TEST_F(Cli, AFolderInAPicturesPlaceEndsTheRunAndKeepsEarlierPictures) {
  // Enough pictures after the failing one that later ones are being written
  // when it fails: none of them may appear, nor any temporary file.
  write_file(data + "/CM01.CMP", make_archive(std::vector<Bytes>(40, plain_entry(4, 4))));
  fs::create_directories(bin + "/CM010001.BMP");
  RunResult result = extract({"data/CM01"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, text("data/CM01.CMP\n 39\r 38\rfile write error.[" +
                             native(bin + "/CM010001.BMP") + "]\n"));
  std::string reason = "cmp2bmp: " + native(bin + "/CM010001.BMP") + ": ";
  EXPECT_EQ(result.err.rfind(reason, 0), 0u) << result.err;
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM010000.BMP", "CM010001.BMP"}));
  EXPECT_TRUE(fs::is_directory(bin + "/CM010001.BMP"));
}

TEST_F(Cli, ALinkNamedLikeAPictureIsReplacedNotWrittenThrough) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX links";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  write_file(work / "precious", Bytes{'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink((work / "precious").c_str(), (bin + "/CM010000.BMP").c_str()), 0);
  EXPECT_EQ(extract({"data/CM01"}).status, 0);
  EXPECT_EQ(read_file(work / "precious"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(bin + "/CM010000.BMP"));
  EXPECT_EQ(file_pixels(read_file(bin + "/CM010000.BMP")), make_picture(4, 4, 256).pixels);
}

TEST_F(Cli, StandardErrorTellsWhatStandardOutputDoesNot) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "native messages";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4, 1)}));
  write_file(data + "/CM01X.CMP", make_archive({plain_entry(4, 4, 2)}));
  write_file(work / "\xE3\x83\xA6\xE3\x83\x8B\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89.CMP",
             make_archive({plain_entry(4, 4)}));  // ユニコード
  struct Case {
    std::string argument, out, err;
    std::vector<std::string> pictures;
  } cases[] = {
      {"data/CM*",
       archive_lines("data/CM01.CMP", 1) + archive_lines("data/CM01X.CMP", 1),
       "cmp2bmp: data/CM01X.CMP: its pictures take the names of those of data/CM01.CMP\n",
       {"CM010000.BMP"}},
      {"\xE3\x83\xA6*",
       archive_lines("\xE3\x83\xA6\xE3\x83\x8B\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89.CMP", 1),
       "",
       {"\xE3\x83\xA6"
        "0000.BMP"}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : pictures()) fs::remove(bin + "/" + name);
    RunResult result = extract({c.argument});
    EXPECT_EQ(result.status, 0) << c.argument;
    EXPECT_EQ(result.out, c.out) << c.argument;
    EXPECT_EQ(result.err, c.err) << c.argument;
    EXPECT_EQ(pictures(), c.pictures) << c.argument;
  }
  // The later archive's picture is the one that stays.
  EXPECT_EQ(extract({"data/CM*"}).status, 0);
  EXPECT_EQ(file_pixels(read_file(bin + "/CM010000.BMP")), make_picture(4, 4, 256, 2).pixels);
}

TEST_F(Cli, AStandardOutputThatTakesNothingEndsWithStatusOne) {
  if (access("/dev/full", W_OK) != 0 || !tool.launcher.empty()) GTEST_SKIP() << "needs /dev/full";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  RunResult result = run(exe(), {"data/CM01"}, work.path, {}, "", [] {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cmp2bmp: standard output: No space left on device\n");
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

// A folder whose path is exactly length bytes long, made one component at a
// time below base, so that it may be longer than any path the system takes.
struct DeepFolder {
  std::string path;
  int fd = -1;
  DeepFolder(const std::string& base, std::size_t length) : path(base) {
    fs::create_directories(base);
    fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    while (path.size() < length) {
      std::string part(std::min<std::size_t>(200, length - path.size() - 1), 'd');
      EXPECT_EQ(mkdirat(fd, part.c_str(), 0700), 0);
      int inner = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = inner;
      path += "/" + part;
    }
  }
  ~DeepFolder() { close(fd); }
  void put(const std::string& name, const Bytes& bytes, mode_t mode = 0600) const {
    int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
  }
  bool holds(const std::string& name) const {
    struct stat found;
    return fstatat(fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // Runs program (a name in this folder) with this folder as the current one.
  RunResult run_here(const std::string& program, const std::vector<std::string>& args) const {
    int folder = fd;
    return run("./" + program, args, "", {}, "", [folder] {
      if (fchdir(folder) != 0) _exit(126);
    });
  }
};

// Removes a tree too deep for paths: component by component.
void remove_tree_at(int parent, const char* name) {
  int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (folder >= 0) {
    std::vector<std::string> names;
    int listing = dup(folder);
    if (DIR* entries = fdopendir(listing)) {
      while (dirent* entry = readdir(entries)) {
        std::string found = entry->d_name;
        if (found != "." && found != "..") names.push_back(found);
      }
      closedir(entries);
    }
    for (const std::string& inner : names) {
      if (unlinkat(folder, inner.c_str(), 0) != 0) remove_tree_at(folder, inner.c_str());
    }
    close(folder);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Standard error without the lines a sanitizer's runtime adds, such as its
// warning that it cannot read the executable's over-long name.
std::string without_sanitizer_lines(const std::string& err) {
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(start, 2, "==") != 0) kept += err.substr(start, end - start);
    start = end;
  }
  return kept;
}

TEST_F(Cli, PathsLongerThanTheSystemReportsStillFindTheProgramFolder) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX path lengths";
  Bytes program = read_file(exe());
  Bytes archive = make_archive({plain_entry(4, 4)});
  {
    // The executable's path is longer than the system reports: started by a
    // relative name, the tool still finds its folder.
    DeepFolder deep(work / "long", 4400);
    deep.put(tool.name, program, 0700);
    deep.put("CM01.CMP", archive);
    RunResult result = deep.run_here(tool.name, {"CM01"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(deep.holds("CM010000.BMP"));
    // Started through a link, the folder cannot be told: nothing is written.
    ASSERT_EQ(symlinkat(tool.name.c_str(), deep.fd, "link"), 0);
    unlinkat(deep.fd, "CM010000.BMP", 0);
    result = deep.run_here("link", {"CM01"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(without_sanitizer_lines(result.err),
              "cmp2bmp: cannot tell which folder holds the executable, where the pictures go\n");
    EXPECT_FALSE(deep.holds("CM010000.BMP"));
  }
  {
    // A folder just short of the limit leaves room for the picture's name but
    // not for its temporary one: the picture cannot be created.
    std::size_t length = 4080;
    DeepFolder deep(work / "edge", length);
    deep.put(tool.name, program, 0700);
    deep.put("CM01.CMP", archive);
    RunResult result = deep.run_here(tool.name, {"CM01"});
    EXPECT_EQ(result.status, 1);
    std::string picture = deep.path + "/CM010000.BMP";
    EXPECT_EQ(result.out, "CM01.CMP\n  0\rfile create errror.[" + picture + "]\n");
    EXPECT_EQ(result.err, "cmp2bmp: " + picture + ": File name too long\n");
  }
  int top = open(work.path.c_str(), O_RDONLY | O_DIRECTORY);
  remove_tree_at(top, "long");
  remove_tree_at(top, "edge");
  close(top);
}

// Starts program with one argument in cwd, its standard output on out and
// its standard error on err (nowhere when -1), after in_child.
pid_t start_with(const std::string& program, const std::string& argument, const std::string& cwd,
                 int out = -1, const std::function<void()>& in_child = {}, int err = -1) {
  Tool tool = tool_under_test();
  std::vector<char*> argv;
  if (!tool.launcher.empty()) argv.push_back(tool.launcher.data());
  argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (in_child) in_child();
    int null = open("/dev/null", O_RDWR);
    dup2(out >= 0 ? out : null, STDOUT_FILENO);
    dup2(err >= 0 ? err : null, STDERR_FILENO);
    for (int file = STDERR_FILENO + 1; file < 1024; ++file) close(file);  // a pipe's other end too
    if (chdir(cwd.c_str()) == 0) execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Every file in folder other than the tool is one of the whole pictures.
void expect_whole_pictures(const std::string& folder, const std::string& tool_name,
                           const std::vector<Bytes>& whole, const std::string& trial) {
  for (const std::string& name : list_folder(folder)) {
    if (name == tool_name) continue;
    ASSERT_EQ(name.size(), 12u) << trial << ": " << name << " is no picture's name";
    Bytes bytes = read_file(folder + "/" + name);
    ASSERT_NE(std::find(whole.begin(), whole.end(), bytes), whole.end())
        << trial << ": " << name << " holds " << bytes.size() << " bytes";
  }
}

TEST_F(Cli, ASignalLeavesEveryPictureWholeAndNoTemporaryFile) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX signals";
  write_file(data + "/CM01.CMP", archive_of_copies(plain_entry(256, 256), 3068));
  ASSERT_EQ(extract({"data/CM01"}).status, 0);  // good pictures to begin with
  Bytes whole = read_file(bin + "/CM010000.BMP");
  int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int trial = 0; trial < 12; ++trial) {
    int signal_number = signals[trial % 3];
    pid_t child = start_with(exe(), "data/CM01", work.path);
    usleep(static_cast<useconds_t>(5000 + trial * 9000));
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    std::string what = "trial " + std::to_string(trial);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number) << what;
    }
    expect_whole_pictures(bin, tool.name, {whole}, what);
  }
}

// Windows: Ctrl+C and Ctrl+Break, sent while pictures are being written, end
// the run with the status of an interrupted program, every picture whole and
// no temporary file left; for cmp2bmp and for cmp-pack extract, built beside
// it, which says so in one line (cmp2bmp says nothing). console_event starts
// the tool on a console of its own, Ctrl+Break in a new process group.
TEST_F(Cli, AConsoleEventLeavesEveryPictureWholeAndNoTemporaryFile) {
  const char* console_event = std::getenv("CMP2BMP_E2E_CONSOLE_EVENT");
  if (tool.launcher.empty() || console_event == nullptr) GTEST_SKIP() << "Windows console events";
  write_file(data + "/CM01.CMP", archive_of_copies(plain_entry(256, 256), 3068));
  ASSERT_EQ(extract({"data/CM01"}).status, 0);
  Bytes whole = read_file(bin + "/CM010000.BMP");
  for (const std::string& name : pictures()) fs::remove(bin + "/" + name);
  std::string cmp_pack = (fs::path(tool.executable).parent_path() / "cmp-pack.exe").string();
  std::string out = work / "out";
  fs::create_directories(out);
  struct Case {
    std::string what;
    std::vector<std::string> command;
    std::string folder;  // where its pictures go
    std::string said;    // on standard error
  } cases[] = {
      {"cmp2bmp", {native(exe()), "data/CM01"}, bin, ""},
      {"cmp-pack extract",
       {native(cmp_pack), "extract", "-q", "-o", "out", "data/CM01"},
       out,
       "cmp-pack: interrupted; the pictures already in out stay; no temporary file is left\n"},
  };
  for (const Case& c : cases) {
    for (const char* event : {"c", "break"}) {
      std::string what = c.what + ", " + event;
      // Sent once the 65th picture is in place: the writers are at work.
      std::vector<std::string> args = {event, native(c.folder + "/CM010040.BMP")};
      args.insert(args.end(), c.command.begin(), c.command.end());
      RunResult result = run(console_event, args, work.path);
      if (result.status == 3 && std::string(event) == "break") {
        std::printf("note: %s not tested, this Wine cannot send Ctrl+Break: %s", what.c_str(),
                    result.err.c_str());
        continue;
      }
      EXPECT_EQ(result.status, 0) << what << ": " << result.err;
      EXPECT_EQ(result.out, text("status C000013A\n")) << what;
      EXPECT_EQ(result.err, text(c.said)) << what;
      std::vector<std::string> names = list_folder(c.folder);
      names.erase(std::remove(names.begin(), names.end(), tool.name), names.end());
      EXPECT_GT(names.size(), 64u) << what;
      EXPECT_LT(names.size(), 3068u) << what << ": the run was not interrupted";
      expect_whole_pictures(c.folder, tool.name, {whole}, what);
      for (const std::string& name : names) fs::remove(c.folder + "/" + name);
    }
  }
}

// Windows: Ctrl+C during a disc unpack, once its first archive's pictures are
// being written: cmp-pack says in one line that the folder is left
// unfinished, and the next status and unpack of that folder say so.
TEST_F(Cli, ACtrlCDuringAnUnpackIsToldAtTheNextStatusAndUnpack) {
  const char* console_event = std::getenv("CMP2BMP_E2E_CONSOLE_EVENT");
  if (tool.launcher.empty() || console_event == nullptr) GTEST_SKIP() << "Windows console events";
  for (const char* name : {"CM01.CMP", "CM02.CMP"})
    write_file(data + "/" + name, archive_of_copies(plain_entry(256, 256), 2000));
  std::string cmp_pack =
      native((fs::path(tool.executable).parent_path() / "cmp-pack.exe").string());
  RunResult result = run(
      console_event,
      {"c", native(work / "new/CM01/CM010040.BMP"), cmp_pack, "unpack", "-q", "data/CM*", "new"},
      work.path);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, text("status C000013A\n"));
  EXPECT_EQ(result.err, text("cmp-pack: interrupted; new is left unfinished (UNFINISHED.txt says "
                             "so there): unpack again into an empty folder\n"));
  EXPECT_FALSE(fs::exists(work / "new/disc.json")) << "the run was not interrupted";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status", "new"}, {"unpack", "data/CM*", "new"}}) {
    RunResult next = run(cmp_pack, args, work.path);
    EXPECT_EQ(next.status, 2) << args[0];
    EXPECT_EQ(next.err, text("cmp-pack: new: left unfinished by an unpack that was interrupted or "
                             "refused (UNFINISHED.txt is there); unpack again into an empty "
                             "folder\n"))
        << args[0];
  }
}

// A write that raises a signal, SIGPIPE on a standard output nobody reads any
// more or SIGXFSZ past the file size limit, ends the run by that signal as
// before; the pictures being written beside it leave no temporary file.
TEST_F(Cli, AWriteThatRaisesASignalEndsTheRunByItAndLeavesNoTemporaryFile) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX signals";
  write_file(data + "/CM01.CMP", archive_of_copies(plain_entry(256, 256), 3068));
  struct Case {
    std::string what;
    bool close_output;
    std::function<void()> in_child;
    int signal_number;
  } cases[] = {
      {"a standard output its reader closed", true, {}, SIGPIPE},
      {"the file size limit", false,
       [] {
         rlimit bound = {32768, 32768};
         setrlimit(RLIMIT_FSIZE, &bound);
       },
       SIGXFSZ},
  };
  for (const Case& c : cases) {
    int output[2] = {-1, -1};
    if (c.close_output) {
      ASSERT_EQ(pipe(output), 0);
    }
    pid_t child = start_with(exe(), "data/CM01", work.path, output[1], c.in_child);
    if (c.close_output) {
      close(output[1]);
      char first;
      ASSERT_EQ(read(output[0], &first, 1), 1) << c.what;
      close(output[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
        << c.what << ": status " << status;
    std::vector<std::string> names = pictures();
    Bytes first_picture = names.empty() ? Bytes{} : read_file(bin + "/" + names[0]);
    EXPECT_EQ(first_picture.size() % 66614, 0u) << c.what;
    expect_whole_pictures(bin, tool.name, {first_picture}, c.what);
    for (const std::string& name : names) fs::remove(bin + "/" + name);
  }
}

// The countdown lines of entries first to last of an archive of count entries.
std::string countdown(int count, int first, int last) {
  std::string lines;
  for (int index = first; index <= last; ++index) {
    char line[16];
    std::snprintf(line, sizeof line, "%3d\r", count - index - 1);
    lines += line;
  }
  return lines;
}

// The names of the pictures of entries 0 to count - 1 of CM01.
std::vector<std::string> first_pictures(int count) {
  std::vector<std::string> names;
  for (int index = 0; index < count; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "CM01%04X.BMP", index);
    names.push_back(name);
  }
  return names;
}

// A reader that goes away after the path line and some countdown lines: the
// pipe is made to hold exactly those, so that the run waits on the next line
// until the reader closes it. The run ends by SIGPIPE with the pictures whose
// lines were taken, as a run doing one thing at a time would; with SIGPIPE
// ignored it ends there too, with status 1 and one line saying why.
TEST_F(Cli, AReaderThatGoesAwayEndsTheRunAtTheFirstLineItDidNotTake) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX pipes";
  write_file(data + "/CM01.CMP", archive_of_copies(plain_entry(256, 256), 300));
  std::string err_path = work / "err";
  for (bool ignored : {false, true}) {
    for (int taken : {0, 1, 5}) {
      std::string what = std::to_string(taken) + " lines" + (ignored ? ", SIGPIPE ignored" : "");
      for (const std::string& name : pictures()) fs::remove(bin + "/" + name);
      int output[2];
      ASSERT_EQ(pipe(output), 0);
      ASSERT_EQ(fcntl(output[1], F_SETPIPE_SZ, 4096), 4096);
      std::string lines = "data/CM01.CMP\n" + countdown(300, 0, taken - 1);
      std::string filler(4096 - lines.size(), 'x');
      ASSERT_EQ(write(output[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      std::function<void()> in_child;
      if (ignored) in_child = [] { signal(SIGPIPE, SIG_IGN); };
      pid_t child = start_with(exe(), "data/CM01", work.path, output[1], in_child, err);
      close(err);
      close(output[1]);
      int held = 0;
      for (int wait = 0; wait < 10000 && held < 4096; ++wait) {
        usleep(1000);
        ASSERT_EQ(ioctl(output[0], FIONREAD, &held), 0);
      }
      EXPECT_EQ(held, 4096) << what;
      close(output[0]);
      int status = 0;
      waitpid(child, &status, 0);
      Bytes said_bytes = read_file(err_path);
      std::string said(said_bytes.begin(), said_bytes.end());
      if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what << ": " << status;
        EXPECT_EQ(said, "cmp2bmp: standard output: Broken pipe\n") << what;
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << what << ": " << status;
      }
      EXPECT_EQ(pictures(), first_pictures(taken)) << what;  // and no temporary file
    }
  }
}

// Windows: a reader that goes away (a pipe closed at its far end) ends the
// run there too, with status 1 and one line saying so, long before the last
// picture.
TEST_F(Cli, AReaderGoneEndsAWindowsRunWithStatusOne) {
  if (tool.launcher.empty()) GTEST_SKIP() << "the Windows build under Wine";
  write_file(data + "/CM01.CMP", archive_of_copies(plain_entry(64, 64), 3000));
  std::string err_path = work / "err";
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (int file = STDERR_FILENO + 1; file < 1024; ++file) close(file);
    std::string program = exe();
    const char* argv[] = {tool.launcher.c_str(), program.c_str(), "data/CM01", nullptr};
    if (chdir(work.path.c_str()) == 0) execvp(argv[0], const_cast<char**>(argv));
    _exit(127);
  }
  close(output[1]);
  std::string taken;
  char block[100];
  while (taken.size() < 100) {
    ssize_t got = read(output[0], block, sizeof block - taken.size() % sizeof block);
    if (got <= 0) break;
    taken.append(block, static_cast<std::size_t>(got));
  }
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  Bytes said_bytes = read_file(err_path);
  std::string said(said_bytes.begin(), said_bytes.end());
  std::size_t line = said.find("cmp2bmp: standard output: Broken pipe");
  EXPECT_NE(line, std::string::npos) << said;
  EXPECT_EQ(said.find("cmp2bmp:", line + 1), std::string::npos) << said;
  EXPECT_LT(pictures().size(), 3000u);
}

// Standard output closed, with or without the other two: nothing meant for it
// reaches a picture, every picture comes out whole, and the run ends with
// status 1 saying why where standard error is open.
TEST_F(Cli, ClosedStandardStreamsNeverReachAPicture) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX descriptors";
  std::vector<Bytes> entries;
  for (int index = 0; index < 40; ++index) entries.push_back(plain_entry(32, 24 + index % 7, index));
  write_file(data + "/CM01.CMP", make_archive(entries));
  ASSERT_EQ(extract({"data/CM01"}).status, 0);
  std::map<std::string, Bytes> whole;
  for (const std::string& name : pictures()) whole[name] = read_file(bin + "/" + name);
  struct Case {
    std::vector<int> closed;
    std::string err;
  } cases[] = {
      {{STDOUT_FILENO}, "cmp2bmp: standard output: Bad file descriptor\n"},
      {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, ""},
  };
  for (const Case& c : cases) {
    for (int trial = 0; trial < 10; ++trial) {
      for (const std::string& name : pictures()) fs::remove(bin + "/" + name);
      std::vector<int> closed = c.closed;
      RunResult result = run(exe(), {"data/CM01"}, work.path, {}, "", [closed] {
        for (int descriptor : closed) close(descriptor);
      });
      std::string what = std::to_string(c.closed.size()) + " closed, trial " + std::to_string(trial);
      EXPECT_EQ(result.status, 1) << what;
      EXPECT_EQ(result.err, c.err) << what;
      std::map<std::string, Bytes> left;
      for (const std::string& name : pictures()) left[name] = read_file(bin + "/" + name);
      EXPECT_TRUE(left == whole) << what << ": " << left.size() << " pictures";
    }
  }
}

// The reason given for a standard output that failed is that of the write
// that failed, though nothing is left to flush at the end.
TEST_F(Cli, AFailedLineIsToldWithItsOwnReason) {
  if (access("/dev/full", W_OK) != 0 || !tool.launcher.empty()) GTEST_SKIP() << "needs /dev/full";
  write_file(data + "/CM01.CMP", Bytes(100, 'x'));  // no archive: its path line alone
  RunResult result = run(exe(), {"data/CM01"}, work.path, {}, "", [] {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cmp2bmp: standard output: No space left on device\n");
}

// A picture whose write fails: an I/O error, or a full disk that stays full,
// ends the run at that picture as a run writing one at a time would; a disk
// that was full only while later pictures were written beside it takes the
// picture written again alone, whole. No run hangs: each has an alarm.
TEST_F(Cli, AFailingPictureWriteEndsTheRunThereOrComesOutWhole) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "LD_PRELOAD of a native run";
  const int count = 20;
  struct Case {
    int at, error, times;
    bool ends;
  } cases[] = {
      {0, EIO, -1, true},     {7, EIO, 1, true},      {19, EIO, -1, true},
      {0, ENOSPC, 1, false},  {7, ENOSPC, 1, false},  {19, ENOSPC, 1, false},
      {7, ENOSPC, -1, true},  {7, EDQUOT, 1, false},
  };
  for (const Case& c : cases) {
    // 16 x 16 pictures, the failing one 17 x 16: its file's size tells it apart.
    std::vector<Bytes> entries(count, plain_entry(16, 16));
    entries[static_cast<std::size_t>(c.at)] = plain_entry(17, 16);
    write_file(data + "/CM01.CMP", make_archive(entries));
    const int failing_bytes = 54 + 1024 + 20 * 16;
    std::vector<std::string> environment = {
        "LD_PRELOAD=" FAIL_WRITES, "FAIL_PICTURE_BYTES=" + std::to_string(failing_bytes),
        "FAIL_ERRNO=" + std::to_string(c.error), "FAIL_TIMES=" + std::to_string(c.times),
        "ASAN_OPTIONS=verify_asan_link_order=0"};
    char name[32];
    std::snprintf(name, sizeof name, "CM01%04X.BMP", c.at);
    std::string failing = bin + "/" + name;
    for (int trial = 0; trial < 5; ++trial) {
      for (const std::string& picture : pictures()) fs::remove(bin + "/" + picture);
      RunResult result = run(exe(), {"data/CM01"}, work.path, environment, "", [] { alarm(30); });
      std::string what = std::string(std::strerror(c.error)) + " at " + std::to_string(c.at) +
                         " x" + std::to_string(c.times) + ", trial " + std::to_string(trial);
      if (c.ends) {
        EXPECT_EQ(result.status, 1) << what;
        EXPECT_EQ(result.out, "data/CM01.CMP\n" + countdown(count, 0, c.at) +
                                  "file write error.[" + failing + "]\n")
            << what;
        EXPECT_EQ(result.err, "cmp2bmp: " + failing + ": " + std::strerror(c.error) + "\n") << what;
        EXPECT_EQ(pictures(), first_pictures(c.at)) << what;  // and no temporary file
      } else {
        EXPECT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(result.out, archive_lines("data/CM01.CMP", count)) << what;
        EXPECT_EQ(pictures(), first_pictures(count)) << what;
        EXPECT_EQ(file_pixels(read_file(failing)), make_picture(17, 16, 256).pixels) << what;
      }
    }
  }
}

// A picture past the file size limit ends the run by SIGXFSZ, with every line
// up to that picture's own on standard output and every picture before it.
TEST_F(Cli, APicturePastTheFileSizeLimitEndsTheRunAfterEveryLineBeforeIt) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "resource limits do not pass through Wine";
  std::vector<Bytes> entries(41, plain_entry(16, 16));
  entries[20] = plain_entry(256, 256);
  write_file(data + "/CM01.CMP", make_archive(entries));
  RunResult result = run(exe(), {"data/CM01"}, work.path, {}, "", [] {
    rlimit bound = {32768, 32768};
    setrlimit(RLIMIT_FSIZE, &bound);
  });
  EXPECT_EQ(result.status, 128 + SIGXFSZ);
  EXPECT_EQ(result.out, "data/CM01.CMP\n" + countdown(41, 0, 20));
  EXPECT_EQ(pictures(), first_pictures(20));
}

// Killed at random moments into a run, in an empty folder: every picture left
// is whole, and standard output has the countdown line of each.
TEST_F(Cli, AKilledRunLeavesNoPictureWithoutItsLine) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX signals";
  write_file(data + "/CM01.CMP", archive_of_copies(plain_entry(256, 256), 3068));
  ASSERT_EQ(extract({"data/CM01"}).status, 0);
  Bytes whole = read_file(bin + "/CM010000.BMP");
  unsigned seed = std::random_device{}();
  std::mt19937 moments(seed);
  int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int trial = 0; trial < 12; ++trial) {
    for (const std::string& name : pictures()) fs::remove(bin + "/" + name);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(fcntl(output[0], F_SETPIPE_SZ, 1 << 16), 1 << 16);  // holds all 3068 lines
    pid_t child = start_with(exe(), "data/CM01", work.path, output[1]);
    close(output[1]);
    std::uint32_t moment = std::uniform_int_distribution<std::uint32_t>(0, 150000)(moments);
    usleep(moment);
    kill(child, signals[trial % 3]);
    int status = 0;
    waitpid(child, &status, 0);
    std::string out;
    char block[4096];
    for (ssize_t got; (got = read(output[0], block, sizeof block)) > 0;) out.append(block, got);
    close(output[0]);
    std::string what = "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", " +
                       std::to_string(moment) + " us";
    std::size_t lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\r'));
    EXPECT_LE(pictures().size(), lines) << what;
    expect_whole_pictures(bin, tool.name, {whole}, what);
  }
}

// A file system mounted for the test, unmounted when it goes.
struct SmallFileSystem {
  std::string path;
  bool mounted = false;
  SmallFileSystem(const std::string& at, std::size_t bytes) : path(at) {
    fs::create_directories(path);
    std::string options = "size=" + std::to_string(bytes);
    mounted = mount("cmp2bmp-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

// A disk that fills up fails at the same picture in every run, the first that
// no longer fits once the pictures before it are in place, though the writers
// make several pictures' files side by side; no run waits for ever (each has
// an alarm): forty equal pictures with room for ten and a half, and ten small
// ones with room for the first five, the fifth of them large.
TEST_F(Cli, AFullDiskFailsAtTheSamePictureEveryTime) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "a native mount";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::size_t page = 4096;
  auto pages = [&](std::size_t bytes) { return (bytes + page - 1) / page; };
  std::vector<Bytes> small(10, plain_entry(16, 16));
  small[4] = plain_entry(512, 512);
  struct Case {
    std::vector<Bytes> entries;
    std::size_t room_pages;  // beside the tool's
    int fails_at;
  } cases[] = {
      {std::vector<Bytes>(40, plain_entry(256, 256)), 10 * pages(66614) + pages(66614) / 2, 10},
      {small, 4 + pages(54 + 1024 + 512 * 512), 5},
  };
  for (const Case& c : cases) {
    write_file(data + "/CM01.CMP", make_archive(c.entries));
    SmallFileSystem disk(work / "full", (pages(fs::file_size(exe())) + c.room_pages) * page);
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string small_bin = disk.path + "/bin";
    fs::create_directories(small_bin);
    fs::copy_file(exe(), small_bin + "/" + tool.name);
    char name[32];
    std::snprintf(name, sizeof name, "/CM01%04X.BMP", c.fails_at);
    std::string failing = small_bin + name;
    const int count = static_cast<int>(c.entries.size());
    for (int trial = 0; trial < 10; ++trial) {
      for (const std::string& picture : list_folder(small_bin))
        if (picture != tool.name) fs::remove(small_bin + "/" + picture);
      RunResult result =
          run(small_bin + "/" + tool.name, {"data/CM01"}, work.path, {}, "", [] { alarm(30); });
      std::string what = std::to_string(count) + " entries, trial " + std::to_string(trial);
      EXPECT_EQ(result.status, 1) << what;
      EXPECT_EQ(result.out, "data/CM01.CMP\n" + countdown(count, 0, c.fails_at) +
                                "file write error.[" + failing + "]\n")
          << what;
      EXPECT_EQ(result.err, "cmp2bmp: " + failing + ": No space left on device\n") << what;
      std::vector<std::string> left = list_folder(small_bin);
      left.erase(std::remove(left.begin(), left.end(), tool.name), left.end());
      EXPECT_EQ(left, first_pictures(c.fails_at)) << what;  // and no temporary file
    }
  }
}

// Starts the tool under strace with every read of the archive held back by
// delay microseconds, its standard output on a terminal, and strace's account
// of the archive's reads and seeks going to the FIFO trace. (LeakSanitizer
// does not work under ptrace: it is left out.)
pid_t start_stalled(const std::string& exe, const std::string& cwd, const std::string& trace,
                    int terminal, int delay) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(terminal, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (int file = STDERR_FILENO + 1; file < 1024; ++file) close(file);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::string inject = "inject=read:delay_enter=" + std::to_string(delay);
    const char* argv[] = {
        "strace",           "-qq",  "-f",           "-P", "data/CM01.CMP", "-e",
        "trace=read,lseek", "-e",   inject.c_str(), "-o", trace.c_str(),   exe.c_str(),
        "data/CM01",        nullptr};
    if (chdir(cwd.c_str()) == 0) execv("/usr/bin/strace", const_cast<char**>(argv));
    _exit(127);
  }
  return child;
}

// Every countdown line reaches a terminal before the first read of its entry
// completes, however long the archive's reads take.
TEST_F(Cli, EachLineReachesATerminalBeforeTheNextReadCompletes) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "strace of a native run";
  if (system("strace -qq -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "no working strace";
  std::vector<Bytes> entries;
  for (int index = 0; index < 8; ++index) entries.push_back(plain_entry(64, 64 + index));
  write_file(data + "/CM01.CMP", make_archive(entries));
  std::string trace = work / "trace";
  ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
  int terminal = -1, tool_side = -1;
  ASSERT_EQ(openpty(&terminal, &tool_side, nullptr, nullptr, nullptr), 0);
  pid_t child = start_stalled(exe(), work.path, trace, tool_side, 200000);
  close(tool_side);
  int events = open(trace.c_str(), O_RDONLY);
  ASSERT_GE(events, 0);
  std::string out, account;
  std::size_t lines = 0, seeks = 0, checked = 0;
  bool read_since_seek = true;
  for (bool open_terminal = true, open_events = true; open_terminal || open_events;) {
    pollfd ready[2] = {{open_terminal ? terminal : -1, POLLIN, 0},
                       {open_events ? events : -1, POLLIN, 0}};
    ASSERT_GT(poll(ready, 2, 20000), 0) << "nothing for 20 s";
    char block[4096];
    if (ready[0].revents != 0) {  // the lines first: both may have come since the last look
      ssize_t got = read(terminal, block, sizeof block);
      if (got > 0) out.append(block, static_cast<std::size_t>(got));
      open_terminal = got > 0;
      lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\r')) -
              static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
    if (ready[1].revents == 0) continue;
    ssize_t got = read(events, block, sizeof block);
    open_events = got > 0;
    if (got > 0) account.append(block, static_cast<std::size_t>(got));
    for (std::size_t end; (end = account.find('\n')) != std::string::npos;
         account.erase(0, end + 1)) {
      std::string event = account.substr(0, end);
      if (event.find(" lseek(") != std::string::npos) {
        ++seeks;
        read_since_seek = false;
      } else if (event.find(" read(") != std::string::npos && !read_since_seek) {
        // The first read of entry seeks - 1 is done: its line came before.
        read_since_seek = true;
        EXPECT_GE(lines, seeks) << "entry " << seeks - 1 << "'s read completed first";
        ++checked;
      }
    }
  }
  close(events);
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(checked, entries.size());
  EXPECT_EQ(pictures().size(), entries.size());
}

// Runs the tool where it cannot have a thread: at most one process for its
// user (root is no such user, so root runs it as nobody). LeakSanitizer, which
// needs a thread of its own at the end, is left out.
const char NoLeakCheck[] = "ASAN_OPTIONS=detect_leaks=0";
void without_threads() {
  putenv(const_cast<char*>(NoLeakCheck));
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
  rlimit one = {1, 1};
  setrlimit(RLIMIT_NPROC, &one);
}

// Where no thread can be had, each picture is written as it comes: the same
// output, and a signal still leaves every picture whole and no temporary file.
TEST_F(Cli, WithoutThreadsEachPictureIsWrittenAsItComes) {
  if (!tool.launcher.empty()) GTEST_SKIP() << "POSIX limits";
  for (const std::string& folder : {work.path, bin, data}) fs::permissions(folder, fs::perms::all);
  write_file(data + "/CM01.CMP", archive_of_copies(plain_entry(256, 256), 3068));
  write_file(data + "/CM02.CMP", make_archive({plain_entry(4, 4), plain_entry(8, 2)}));
  RunResult small = run(exe(), {"data/CM02"}, work.path, {NoLeakCheck}, "", without_threads);
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(small.out, archive_lines("data/CM02.CMP", 2));
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM020000.BMP", "CM020001.BMP"}));
  ASSERT_EQ(extract({"data/CM01"}).status, 0);
  Bytes whole = read_file(bin + "/CM010000.BMP");
  for (int trial = 0; trial < 3; ++trial) {
    pid_t child = start_with(exe(), "data/CM01", work.path, -1, without_threads);
    usleep(static_cast<useconds_t>(20000 + trial * 20000));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::string what = "trial " + std::to_string(trial);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << what << ": " << status;
    fs::remove(bin + "/CM020000.BMP");
    fs::remove(bin + "/CM020001.BMP");
    expect_whole_pictures(bin, tool.name, {whole}, what);
  }
}

// Both runs go through. On Windows a picture the other run is putting in
// place refuses its replacement for a moment (Wine: a few times in most
// rounds), which the move waits out.
TEST_F(Cli, TwoRunsIntoOneFolderLeaveWholePicturesOfOneOrTheOther) {
  bool windows = !tool.launcher.empty();
  int copies = windows ? 60 : 300, trials = windows ? 20 : 5;
  fs::create_directories(work / "A");
  fs::create_directories(work / "B");
  write_file(work / "A/CM01.CMP", archive_of_copies(plain_entry(256, 256, 1), copies));
  write_file(work / "B/CM01.CMP", archive_of_copies(plain_entry(256, 256, 2), copies));
  std::vector<Bytes> whole;
  for (const char* folder : {"A", "B"}) {
    ASSERT_EQ(extract({std::string(folder) + "/CM01"}).status, 0);
    whole.push_back(read_file(bin + "/CM010000.BMP"));
  }
  std::string said[2] = {work / "A.err", work / "B.err"};
  for (int trial = 0; trial < trials; ++trial) {
    pid_t runs[2];
    for (int i = 0; i < 2; ++i) {
      int err = open(said[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      runs[i] = start_with(exe(), i == 0 ? "A/CM01" : "B/CM01", work.path, -1, {}, err);
      close(err);
    }
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      waitpid(runs[i], &status, 0);
      Bytes err = read_file(said[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "trial " << trial << ": " << status << ": " << std::string(err.begin(), err.end());
    }
    expect_whole_pictures(bin, tool.name, whole, "trial " + std::to_string(trial));
  }
}

// Windows: a picture held open for a moment, as a virus scanner or an
// indexer holds a file, is replaced once it is let go; held past about 2 s,
// the run ends there with the reason, the held picture as it was and no
// temporary file left. hold_file holds it while the tool runs beside it.
TEST_F(Cli, APictureHeldForAMomentIsReplacedOnceLetGo) {
  const char* hold_file = std::getenv("CMP2BMP_E2E_HOLD_FILE");
  if (tool.launcher.empty() || hold_file == nullptr) GTEST_SKIP() << "Windows file sharing";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(16, 8, 1), plain_entry(16, 8, 2)}));
  ASSERT_EQ(extract({"data/CM01"}).status, 0);
  Bytes fresh = read_file(bin + "/CM010000.BMP"), old = {'o', 'l', 'd'};
  struct Case {
    const char* milliseconds;
    bool replaced;
  } cases[] = {{"1200", true}, {"6000", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("held for ") + c.milliseconds + " ms");
    write_file(bin + "/CM010000.BMP", old);
    fs::remove(bin + "/CM010001.BMP");
    auto start = std::chrono::steady_clock::now();
    RunResult result =
        run(hold_file, {c.milliseconds, native(bin + "/CM010000.BMP"), native(exe()), "data/CM01"},
            work.path);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(text(c.replaced ? "status 0\n" : "status 1\n")), std::string::npos)
        << result.out << result.err;
    EXPECT_TRUE(read_file(bin + "/CM010000.BMP") == (c.replaced ? fresh : old));
    EXPECT_EQ(fs::exists(bin + "/CM010001.BMP"), c.replaced);
    EXPECT_EQ(pictures().size(), c.replaced ? 2u : 1u) << "no temporary file is left";
    if (!c.replaced) {
      EXPECT_NE(result.err.find(native(bin + "/CM010000.BMP") + ": "), std::string::npos)
          << result.err;
      EXPECT_GT(seconds, 1.8) << "given up before about 2 s";
    }
  }
}

TEST_F(Cli, PicturesLandBesideTheExecutableHoweverItIsStarted) {
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  struct Case {
    std::string program, cwd;
  } cases[] = {{exe(), work.path}, {"./" + tool.name, bin}, {"../bin/" + tool.name, data}};
  for (const Case& c : cases) {
    fs::remove(bin + "/CM010000.BMP");
    RunResult result = run(c.program, {data + "/CM01"}, c.cwd);
    EXPECT_EQ(result.status, 0) << c.program;
    EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"}) << c.program;
  }
  if (!tool.launcher.empty()) return;
  // Through PATH, by a bare name: a shell looks it up.
  fs::remove(bin + "/CM010000.BMP");
  RunResult result =
      run("/bin/sh", {"-c", tool.name + " " + data + "/CM01"}, "/", {}, bin + ":/usr/bin:/bin");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

TEST_F(Cli, ADeepInstallationFolderIsNoLimit) {
  std::string deep = bin;
  for (int level = 0; level < 6; ++level) deep += "/installation-folder-" + std::to_string(level);
  fs::create_directories(deep);
  fs::copy_file(exe(), deep + "/" + tool.name);
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  RunResult result = run(deep + "/" + tool.name, {"data/CM01"}, work.path);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(file_exists(deep + "/CM010000.BMP"));
}

TEST_F(Cli, HostileArchivesStayWithinTheFixedBuffers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
  GTEST_SKIP() << "a sanitizer's own memory would be measured";
#endif
#endif
  if (!tool.launcher.empty()) GTEST_SKIP() << "the launcher's memory would be measured";
  Bytes bomb(2048, 0);
  bomb[1] = 0x02, bomb[2] = 0xFF, bomb[3] = 0xFF;
  Bytes counts = make_archive({bomb});
  counts[8] = 0xFF, counts[9] = 0xFF;  // 65,535 entries, all but the first past the head
  Bytes scb8 = {'S', 'C', 'B', '8'};
  scb8.resize(30, 0);
  scb8[28] = 0xFF, scb8[29] = 0xFF;
  write_file(data + "/CM01.CMP", counts);
  write_file(data + "/CM02.CMP", make_archive(std::vector<Bytes>(3068, scb8)));
  write_file(data + "/CM03.CMP", make_archive({plain_entry(512, 512), bomb, plain_entry(511, 7)}));
  RunResult result = extract({"data/CM*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM030000.BMP", "CM030002.BMP"}));
  EXPECT_LT(result.peak_kib, 8 * 1024) << "peak resident memory in KiB";
}

// Without the memory for its buffers the tool says so and ends with status 1,
// writing nothing: whichever of them it cannot have. From the least address
// space the tool runs through in, a little less first fails later, small
// requests (a file cannot be opened); then, over a stretch as long as the
// buffers, the buffers; below that, requests made before them.
TEST_F(Cli, WithoutMemoryForItsBuffersItSaysSoAndStops) {
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
  GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#endif
#endif
  if (!tool.launcher.empty()) GTEST_SKIP() << "the launcher's address space would be limited";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  auto run_within = [&](rlim_t bytes) {
    fs::remove(bin + "/CM010000.BMP");
    return run(exe(), {"data/CM01"}, work.path, {}, "", [bytes] {
      rlimit limit = {bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    });
  };
  constexpr rlim_t Step = 16 * 1024;
  rlim_t low = 0, high = rlim_t{1} << 30;
  while (high - low > Step) {
    rlim_t middle = (low + high) / 2 / Step * Step;
    RunResult result = run_within(middle);
    (result.status == 0 && pictures().size() == 1 ? high : low) = middle;
  }
  const std::string no_memory =
      "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x81\x8C\xE8\xB6\xB3\xE3\x82\x8A\xE3\x81\xBE"
      "\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n";  // メモリが足りません。
  rlim_t bytes = high - Step;
  RunResult result = run_within(bytes);
  for (; result.out != no_memory && bytes > high - 64 * Step; result = run_within(bytes -= Step)) {
    EXPECT_TRUE(result.out.empty() || result.out.rfind("data/CM01.CMP\n", 0) == 0) << bytes;
  }
  rlim_t said = 0;
  for (; result.out == no_memory; result = run_within(bytes -= Step), said += Step) {
    EXPECT_EQ(result.status, 1) << bytes;
    EXPECT_EQ(pictures(), std::vector<std::string>{}) << bytes;
  }
  EXPECT_GE(said + Step, rlim_t{ChunkBytes + PixelBytes})
      << "the message stood from " << bytes + said << " bytes of address space down to "
      << bytes + Step;
}

// Under a Japanese code page, names hold double-byte characters whose second
// byte is the code of '\\': 表 is 0x95 0x5C, ソ is 0x83 0x5C.
TEST_F(Cli, DoubleByteNamesUnderAJapaneseCodePage) {
  if (tool.launcher.empty()) GTEST_SKIP() << "a Windows code page matter";
  if (std::system("locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "the ja_JP.UTF-8 locale is missing";
    GTEST_SKIP() << "needs the ja_JP.UTF-8 locale (locales, locale-gen)";
  }
  fs::create_directories(work / "\xE8\xA1\xA8");  // 表
  write_file(work / "\xE8\xA1\xA8/CM01.CMP", make_archive({plain_entry(4, 4)}));
  // 作業 フォルダ
  const std::string folder =
      "\xE4\xBD\x9C\xE6\xA5\xAD \xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80";
  fs::create_directories(work / folder);
  write_file(work / (folder + "/CM02.CMP"), make_archive({plain_entry(4, 4)}));
  // é, which code page 932 lacks, is '?' in the path line; the folder is found all the same.
  fs::create_directories(work / "Jos\xC3\xA9");
  write_file(work / "Jos\xC3\xA9/CM03.CMP", make_archive({plain_entry(4, 4)}));
  write_file(work / "\xE8\xA1\xA8.CMP", make_archive({plain_entry(4, 4)}));
  write_file(work / "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.CMP",
             make_archive({plain_entry(4, 4)}));  // ソフト
  struct Case {
    std::string argument, lines;
  } cases[] = {
      {"\xE8\xA1\xA8/CM01", archive_lines("\x95\x5C/CM01.CMP", 1)},
      {"\xE8\xA1\xA8", archive_lines("\x95\x5C.CMP", 1)},
      {folder + "/CM02",
       archive_lines("\x8D\xEC\x8B\xC6 \x83\x74\x83\x48\x83\x8B\x83\x5F/CM02.CMP", 1)},
      {"Jos\xC3\xA9/CM03", archive_lines("Jos?/CM03.CMP", 1)},
      {"\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.DAT",
       archive_lines("\x83\x5C\x83\x74\x83\x67.CMP", 1)},
  };
  for (const Case& c : cases) {
    RunResult result = run(exe(), {c.argument}, work.path, {"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(result.status, 0) << c.argument;
    EXPECT_EQ(result.out, text(c.lines)) << c.argument;
  }
  // Base names cut to four bytes: 表 whole, ソフ of ソフト.
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM010000.BMP", "CM020000.BMP", "CM030000.BMP",
                                                  "\xE3\x82\xBD\xE3\x83\x95"
                                                  "0000.BMP",
                                                  "\xE8\xA1\xA8"
                                                  "0000.BMP"}));
}

// Under a Western code page (1252) é and Ü are a byte each: the path lines
// hold those bytes, and the names are cut from them, whatever the folder.
TEST_F(Cli, NamesUnderAWesternCodePage) {
  if (tool.launcher.empty()) GTEST_SKIP() << "a Windows code page matter";
  fs::create_directories(work / "Jos\xC3\xA9 \xC3\x9C");  // José Ü
  write_file(work / "Jos\xC3\xA9 \xC3\x9C/CM01.CMP", make_archive({plain_entry(4, 4)}));
  write_file(work / "\u00DCbersetzung.CMP", make_archive({plain_entry(4, 4)}));
  struct Case {
    std::string argument, lines;
  } cases[] = {
      {"Jos\xC3\xA9 \xC3\x9C/CM01", archive_lines("Jos\xE9 \xDC/CM01.CMP", 1)},
      {"\u00DCbersetzung.DAT", archive_lines(std::string("\xDC") + "bersetzung.CMP", 1)},
  };
  for (const Case& c : cases) {
    RunResult result = run(exe(), {c.argument}, work.path, {"LANG=C.UTF-8"});
    EXPECT_EQ(result.status, 0) << c.argument;
    EXPECT_EQ(result.out, text(c.lines)) << c.argument;
  }
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM010000.BMP", "\u00DCber0000.BMP"}));
}

// A stand-in for zenity that records its arguments and answers as told.
class CliDialog : public Cli {
 protected:
  std::string stand_ins = work / "stand-ins";

  void answer_with(const std::string& script_body) {
    fs::create_directories(stand_ins);
    std::string script = stand_ins + "/zenity";
    std::FILE* file = std::fopen(script.c_str(), "w");
    std::fprintf(file, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%s/arguments'\n%s\n",
                 stand_ins.c_str(), script_body.c_str());
    std::fclose(file);
    chmod(script.c_str(), 0755);
  }

  RunResult extract_with_dialog(const std::vector<std::string>& environment,
                                const std::string& path_variable = "") {
    return run(exe(), {}, work.path, environment,
               path_variable.empty() ? stand_ins + ":/usr/bin:/bin" : path_variable);
  }

  void SetUp() override {
    Cli::SetUp();
    if (!tool.launcher.empty())
      GTEST_SKIP() << "the Windows dialog is tested under its own desktop";
  }
};

// zenity is found wherever it stands on PATH: first, or after a folder
// without it and one that does not exist.
TEST_F(CliDialog, TheChosenFileIsProcessed) {
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  answer_with("echo '" + data + "/CM01'");
  fs::create_directories(work / "no-zenity");
  for (const std::string& path :
       {stand_ins + ":/usr/bin:/bin", work / "no-zenity" + ":" + work / "missing:" + stand_ins}) {
    fs::remove(bin + "/CM010000.BMP");
    fs::remove(stand_ins + "/arguments");
    RunResult result = extract_with_dialog({"DISPLAY=:99"}, path);
    EXPECT_EQ(result.status, 0) << path;
    EXPECT_EQ(result.out, archive_lines(data + "/CM01.CMP", 1)) << path;
    EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"}) << path;
    Bytes arguments = read_file(stand_ins + "/arguments");
    EXPECT_EQ(std::string(arguments.begin(), arguments.end()),
              "--file-selection\n--file-filter=\xEF\xBC\xBA\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xAF"
              "\xEF\xBC\x94\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
              "\xE3\x83\xAB | CM*.CMP cm*.cmp\n")
        << path;
  }
}

TEST_F(CliDialog, ACancelledOrEmptyChoiceEndsWithStatusOneAndNoOutput) {
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  struct Case {
    std::string script;
    std::vector<std::string> environment;
  } cases[] = {
      {"exit 1", {"DISPLAY=:99"}},
      {"echo; exit 0", {"WAYLAND_DISPLAY=wayland-0"}},
      {"echo '" + data + "/CM01'", {}},  // no desktop, and no terminal to ask on
  };
  for (const Case& c : cases) {
    answer_with(c.script);
    RunResult result = extract_with_dialog(c.environment);
    EXPECT_EQ(result.status, 1) << c.script;
    EXPECT_EQ(result.out, "") << c.script;
  }
  EXPECT_EQ(pictures(), std::vector<std::string>{});
}

// No desktop, or one without zenity on PATH, but a terminal: the tool asks
// there, and standard output holds only the archive's lines. An empty answer
// or the end of input cancels.
TEST_F(CliDialog, WithoutADesktopTheTerminalIsAsked) {
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  fs::create_directories(work / "no-zenity");
  struct Case {
    std::string answer;
    int status;
    std::string printed;
    std::string desktop;
  } cases[] = {
      {"data/CM01\n", 0, archive_lines("data/CM01.CMP", 1), ""},
      {"\n", 1, "", ""},
      {"\x04", 1, "", ""},  // end of input
      {"data/CM01\n", 0, archive_lines("data/CM01.CMP", 1), "DISPLAY=:99"},
  };
  std::string program = exe();
  std::string path = "PATH=" + work / "no-zenity" + ":" + work / "missing";
  const char* counts = std::getenv("LLVM_PROFILE_FILE");  // a coverage build's
  std::string profile = std::string("LLVM_PROFILE_FILE=") + (counts ? counts : "");
  for (Case& c : cases) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      if (chdir(work.path.c_str()) != 0) _exit(127);
      char* const argv[] = {program.data(), nullptr};
      char* const envp[] = {path.data(), profile.data(),
                            c.desktop.empty() ? nullptr : c.desktop.data(), nullptr};
      execve(argv[0], argv, envp);
      _exit(127);
    }
    close(out[1]);
    std::string prompt;
    char block[256];
    while (prompt.find(": ") == std::string::npos) {
      ssize_t got = read(terminal, block, sizeof block);
      ASSERT_GT(got, 0) << "no prompt on the terminal";
      prompt.append(block, static_cast<std::size_t>(got));
    }
    ASSERT_EQ(write(terminal, c.answer.data(), c.answer.size()),
              static_cast<ssize_t>(c.answer.size()));
    std::string printed;
    ssize_t got;
    while ((got = read(out[0], block, sizeof block)) > 0)
      printed.append(block, static_cast<std::size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.answer << c.desktop;
    EXPECT_EQ(printed, c.printed) << c.answer << c.desktop;
  }
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

}  // namespace
