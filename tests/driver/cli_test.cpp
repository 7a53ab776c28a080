// End to end: the built executable, copied into a scratch folder so that its
// pictures land there, run on archives made by cmp-pack's code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "cmp-pack/entries.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The tool under test: the native build, or the Windows one under a launcher
// such as wine (then its line feeds reach files as CR LF).
struct Tool {
  std::string executable = CMP2BMP_EXE;
  std::string launcher;
  std::string name = "cmp2bmp";
  bool crlf = false;
};

Tool tool_under_test() {
  Tool tool;
  // Three independent variables choose another build. The name follows the file's, because the
  // copy in the bin folder keeps it and pictures() leaves it out.
  if (const char* exe = std::getenv("CMP2BMP_E2E_EXE")) {
    tool.executable = exe;
    tool.name = fs::path(exe).filename().string();
  }
  if (const char* launcher = std::getenv("CMP2BMP_E2E_LAUNCHER")) tool.launcher = launcher;
  tool.crlf = std::getenv("CMP2BMP_E2E_CRLF") != nullptr;
  return tool;
}

struct RunResult {
  std::string out;
  // The exit code, or 128 plus the signal number for a program that was killed.
  int status;
  long peak_kib = 0;  // the program's peak resident memory
};

// Runs program with args in cwd, with no terminal, standard input empty, and an
// environment of PATH, HOME and extra; an address_space other than 0 limits
// the program's address space to that many bytes.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::vector<std::string>& extra_environment = {},
              const std::string& path_variable = "", rlim_t address_space = 0) {
  Tool tool = tool_under_test();
  std::vector<std::string> words;
  if (!tool.launcher.empty()) words.push_back(tool.launcher);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  // The environment is built from nothing, so a variable of the machine reaches the program just
  // when it is named here or in extra_environment. A DISPLAY passed on unasked could change how
  // the tool asks for a file.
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
  // Applied last, so an extra entry replaces an inherited one. The split is at the first '=',
  // which leaves later ones in the value.
  for (const std::string& entry : extra_environment) {
    variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);

  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(out[0]);
    // _exit ends the forked copy without running the test process's exit handlers or flushing its
    // buffered output a second time; 127 is the shell's code for a command that could not be
    // found.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    rlimit limit = {address_space, address_space};
    // The limit is set in the child and survives execve, so it binds the program and not the test
    // process.
    if (address_space != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& entry : environment) envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // execve searches no PATH: a path beginning with '/' or '.' is used as it is, and a bare
    // launcher name is taken from /usr/bin.
    execve(argv[0][0] == '/' || argv[0][0] == '.' ? argv[0] : ("/usr/bin/" + words[0]).c_str(),
           argv.data(), envp.data());
    _exit(127);
  }
  // While this process held the write end open, the read below would never report the end of the
  // output.
  close(out[1]);
  // Read until the program ends: a launcher may leave helpers behind that hold
  // the pipe open.
  RunResult result{"", -1};
  int status = 0;
  bool exited = false;
  rusage usage = {};
  for (;;) {
    pollfd ready = {out[0], POLLIN, 0};
    // Waits up to 20 ms for output between checks for the exit. After the exit it waits no longer
    // and just drains what the pipe still holds.
    if (poll(&ready, 1, exited ? 0 : 20) > 0) {
      char block[4096];
      ssize_t got = read(out[0], block, sizeof block);
      if (got > 0) {
        result.out.append(block, static_cast<std::size_t>(got));
        continue;
      }
      // The output closed before the exit was seen, so the child still has to be waited for. Once
      // it has been reaped a second wait would fail, hence the flag.
      if (!exited) wait4(child, &status, 0, &usage);
      break;
    }
    if (exited) break;
    exited = wait4(child, &status, WNOHANG, &usage) == child;
  }
  close(out[0]);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux counts ru_maxrss in KiB.
  result.peak_kib = usage.ru_maxrss;
  return result;
}

// Leaves a socket file at path: listed like a file, but it cannot be opened.
void make_socket_file(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array. The strict comparison leaves a zero byte after the path,
  // because the address was cleared.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The file made by bind stays when the socket is closed, and opening it as a file fails.
  close(fd);
}

Bytes plain_entry(std::int32_t width, std::int32_t height, std::uint32_t seed = 1) {
  Bytes entry;
  EXPECT_EQ(make_plain_entry(make_picture(width, height, 256, seed), entry), "");
  return entry;
}

// One archive line of standard output: path, countdown, closing line.
std::string archive_lines(const std::string& path, int entries) {
  std::string lines = path + "\n";
  // Each entry prints the number still left: 3 entries give 2, 1, 0, each three wide and ended by
  // a carriage return. With no entries the path is followed directly by the blank line and the
  // closing line.
  for (int left = entries - 1; left >= 0; --left) {
    char count[16];
    std::snprintf(count, sizeof count, "%3d\r", left);
    lines += count;
  }
  return lines + "\ncompleted!\n";
}

class Cli : public testing::Test {
 protected:
  // Declared first: bin and data are built from it, and members are initialised in order of
  // declaration.
  ScratchDir work;
  Tool tool = tool_under_test();
  std::string bin = work / "bin";    // holds the tool: the pictures go here
  std::string data = work / "data";  // holds the archives

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(data);
    // The tool writes beside its executable, so each test runs a copy of its own in a fresh
    // folder.
    fs::copy_file(tool.executable, bin + "/" + tool.name);
  }

  std::string exe() const { return bin + "/" + tool.name; }

  // Standard output as the tool's platform writes it.
  std::string text(std::string expected) const {
    if (!tool.crlf) return expected;
    std::string converted;
    for (char c : expected) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
  }

  // A path as the tool prints it: under Wine, the Windows form of the Unix path.
  std::string native(const std::string& path) const {
    if (tool.launcher.empty()) return path;
    // For example, /tmp/a becomes Z:\tmp\a.
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  std::vector<std::string> pictures() const {
    std::vector<std::string> names;
    // Folders count as well as files, which the test with a folder in a picture's place relies on.
    for (const std::string& name : list_folder(bin)) {
      if (name != tool.name) names.push_back(name);
    }
    return names;
  }

  // Relative arguments resolve against cwd, the work folder unless given, while the pictures go to
  // bin either way.
  RunResult extract(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run(exe(), args, cwd.empty() ? work.path : cwd);
  }
};

TEST_F(Cli, AWildcardProcessesEveryArchiveInListingOrder) {
  // The files are written out of order and in mixed case. CM* must also find cm03.cmp, pass over
  // the BMP and the folder, and go on in sorted order. The first entry of cm03 is empty, so its
  // picture bears number 0001, after the archive's own small letters.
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
  // What the cases hold to: a missing or other extension becomes CMP, the dot in v1.2 starts no
  // extension, cm01 finds CM01.CMP and prints the name as it is on disk, and arguments after the
  // first are ignored.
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
  // None of the four entries gives a picture, yet each is counted down.
  write_file(data + "/CM02.CMP",
             make_archive({{}, Bytes{'A', 'N', 'P'}, Bytes{'S', 'C', 'B', '7'}, Bytes{0, 3}}));
  // Files that are no archive get their path printed but neither countdown nor closing line.
  write_file(data + "/CM03.CMP", Bytes{'N', 'O', 'T', ' ', 'C', 'M', 'P'});
  write_file(data + "/CM04.CMP", Bytes{});
  RunResult result = extract({"data/*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, text(archive_lines("data/CM01.CMP", 0) + archive_lines("data/CM02.CMP", 4) +
                             "data/CM03.CMP\ndata/CM04.CMP\n"));
  EXPECT_EQ(pictures(), std::vector<std::string>{});
}

TEST_F(Cli, NothingFoundIsASilentSuccess) {
  // A missing file and a missing folder both count as nothing to do, not as an error.
  RunResult result = extract({"data/CM77"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  result = extract({"missing-folder/CM*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
}

TEST_F(Cli, AnArchiveThatCannotBeOpenedEndsTheRun) {
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  write_file(data + "/CM03.CMP", make_archive({plain_entry(4, 4)}));
  // These files appear in a folder listing but fail to open, unlike a missing name, which is
  // passed over in silence.
  std::vector<std::function<void(const std::string&)>> unopenable = {make_socket_file};
  if (tool.launcher.empty()) {  // Wine lists no dangling links
    unopenable.push_back(
        [](const std::string& path) { ASSERT_EQ(symlink("nowhere.CMP", path.c_str()), 0); });
  }
  for (const auto& make_unopenable : unopenable) {
    fs::remove(data + "/CM02.CMP");
    fs::remove(bin + "/CM010000.BMP");
    make_unopenable(data + "/CM02.CMP");
    // The bad archive sorts between two good ones: the picture of CM01 stays and CM03 is not
    // reached.
    RunResult result = extract({"data/CM*"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, text(archive_lines("data/CM01.CMP", 1) +
                               "data/CM02.CMP\nfile open error![data/CM02.CMP]\n"));
    EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
  }
}

TEST_F(Cli, APictureThatCannotBeCreatedEndsTheRunAndKeepsEarlierOnes) {
  write_file(data + "/CM01.CMP",
             make_archive({plain_entry(4, 4), plain_entry(4, 4), plain_entry(4, 4)}));
  // A folder in the place of the second picture makes its creation fail. The output stops at the
  // countdown's 1, so the third entry is not tried, and the folder must survive.
  fs::create_directories(bin + "/CM010001.BMP");
  RunResult result = extract({"data/CM01"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, text("data/CM01.CMP\n  2\r  1\rfile create errror.[" +
                             native(bin + "/CM010001.BMP") + "]\n"));
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM010000.BMP", "CM010001.BMP"}));
  EXPECT_TRUE(fs::is_directory(bin + "/CM010001.BMP"));
}

TEST_F(Cli, APictureThatCannotBeWrittenWholeIsRemovedAndEndsTheRun) {
  // Under Wine a link named like the picture is replaced, not written through.
  if (access("/dev/full", W_OK) != 0 || !tool.launcher.empty())
    GTEST_SKIP() << "needs /dev/full behind a link";
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4), plain_entry(64, 64)}));
  // Opening /dev/full works and writing to it fails for lack of space, so the error comes after
  // the picture was opened. The link must be gone afterwards, and with it the name of the
  // unfinished picture.
  ASSERT_EQ(symlink("/dev/full", (bin + "/CM010001.BMP").c_str()), 0);
  RunResult result = extract({"data/CM01"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, text("data/CM01.CMP\n  1\r  0\rfile write error.[" +
                             native(bin + "/CM010001.BMP") + "]\n"));
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

TEST_F(Cli, PicturesLandBesideTheExecutableHoweverItIsStarted) {
  write_file(data + "/CM01.CMP", make_archive({plain_entry(4, 4)}));
  struct Case {
    // The program is started as written, so the last two cases give the tool a relative path to
    // itself that holds from cwd.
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
  // The shell starts in / and passes on the bare name, so neither the working folder nor that name
  // leads to the executable's folder.
  RunResult result =
      run("/bin/sh", {"-c", tool.name + " " + data + "/CM01"}, "/", {}, bin + ":/usr/bin:/bin");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

TEST_F(Cli, ADeepInstallationFolderIsNoLimit) {
  std::string deep = bin;
  // Six levels of 22 characters add 132 to the path.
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
  // A payload length of 0x2FFFF over zero bytes expands to zeros, which make no picture.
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
  // Memory taken to match the sizes claimed in these archives would count toward this peak, which
  // has to stay under 8 MiB.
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
    // A picture left from the run before would make a failed run look like a success.
    fs::remove(bin + "/CM010000.BMP");
    return run(exe(), {"data/CM01"}, work.path, {}, "", bytes);
  };
  constexpr rlim_t Step = 16 * 1024;
  // Bisection: high is a limit under which the tool works, taken for granted at 1 GiB, and low one
  // under which it does not. low starts at 0 without being tried, as run() takes 0 for no limit.
  rlim_t low = 0, high = rlim_t{1} << 30;
  while (high - low > Step) {
    // Rounded down to a whole step. high - low is at least two steps here, so middle lies strictly
    // between them; 1 GiB is 65,536 steps, which takes 16 runs.
    rlim_t middle = (low + high) / 2 / Step * Step;
    RunResult result = run_within(middle);
    (result.status == 0 && pictures().size() == 1 ? high : low) = middle;
  }
  const std::string no_memory =
      "\xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x81\x8C\xE8\xB6\xB3\xE3\x82\x8A\xE3\x81\xBE"
      "\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n";  // メモリが足りません。
  rlim_t bytes = high - Step;
  RunResult result = run_within(bytes);
  // Looks for the message within 64 steps, 1 MiB, below the working limit. Failures met before it
  // may print nothing or begin with the archive's line.
  for (; result.out != no_memory && bytes > high - 64 * Step; result = run_within(bytes -= Step)) {
    EXPECT_TRUE(result.out.empty() || result.out.rfind("data/CM01.CMP\n", 0) == 0) << bytes;
  }
  rlim_t said = 0;
  for (; result.out == no_memory; result = run_within(bytes -= Step), said += Step) {
    EXPECT_EQ(result.status, 1) << bytes;
    EXPECT_EQ(pictures(), std::vector<std::string>{}) << bytes;
  }
  // The stretch is sampled in steps, so its true length can exceed the measured one by up to a
  // step, which is added before comparing with the two buffers together.
  EXPECT_GE(said + Step, rlim_t{ChunkBytes + PixelBytes})
      << "the message stood from " << bytes + said << " bytes of address space down to "
      << bytes + Step;
}

// Under a Japanese code page, names hold double-byte characters whose second
// byte is the code of '\\': 表 is 0x95 0x5C, ソ is 0x83 0x5C.
TEST_F(Cli, DoubleByteNamesUnderAJapaneseCodePage) {
  if (tool.launcher.empty()) GTEST_SKIP() << "a Windows code page matter";
  // A CI machine is expected to have the locale, so its absence fails there instead of skipping
  // the test unnoticed.
  if (std::system("locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "the ja_JP.UTF-8 locale is missing";
    GTEST_SKIP() << "needs the ja_JP.UTF-8 locale (locales, locale-gen)";
  }
  fs::create_directories(work / "\xE8\xA1\xA8");  // 表
  write_file(work / "\xE8\xA1\xA8/CM01.CMP", make_archive({plain_entry(4, 4)}));
  write_file(work / "\xE8\xA1\xA8.CMP", make_archive({plain_entry(4, 4)}));
  write_file(work / "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.CMP",
             make_archive({plain_entry(4, 4)}));  // ソフト
  // Arguments go in as UTF-8 and paths come back in the code page. Splitting at the byte 0x5C
  // would cut 表 in half and lose the folder or the base name.
  struct Case {
    std::string argument, lines;
  } cases[] = {
      {"\xE8\xA1\xA8/CM01", archive_lines("\x95\x5C/CM01.CMP", 1)},
      {"\xE8\xA1\xA8", archive_lines("\x95\x5C.CMP", 1)},
      {"\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.DAT",
       archive_lines("\x83\x5C\x83\x74\x83\x67.CMP", 1)},
  };
  for (const Case& c : cases) {
    RunResult result = run(exe(), {c.argument}, work.path, {"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(result.status, 0) << c.argument;
    EXPECT_EQ(result.out, text(c.lines)) << c.argument;
  }
  // Base names cut to four bytes: 表 whole, ソフ of ソフト.
  EXPECT_EQ(pictures(), (std::vector<std::string>{"CM010000.BMP",
                                                  "\xE3\x82\xBD\xE3\x83\x95"
                                                  "0000.BMP",
                                                  "\xE8\xA1\xA8"
                                                  "0000.BMP"}));
}

// A stand-in for zenity that records its arguments and answers as told.
class CliDialog : public Cli {
 protected:
  std::string stand_ins = work / "stand-ins";

  void answer_with(const std::string& script_body) {
    fs::create_directories(stand_ins);
    std::string script = stand_ins + "/zenity";
    std::FILE* file = std::fopen(script.c_str(), "w");
    // The script writes its arguments one per line to a file, then runs the body: what that prints
    // is the chosen path, and its exit code is the dialog's.
    std::fprintf(file, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%s/arguments'\n%s\n",
                 stand_ins.c_str(), script_body.c_str());
    std::fclose(file);
    chmod(script.c_str(), 0755);
  }

  RunResult extract_with_dialog(const std::vector<std::string>& environment,
                                const std::string& path_variable = "") {
    // With no arguments the tool has to ask for a file. The script's folder comes first on PATH,
    // ahead of a zenity that may be installed.
    return run(exe(), {}, work.path, environment,
               path_variable.empty() ? stand_ins + ":/usr/bin:/bin" : path_variable);
  }

  void SetUp() override {
    Cli::SetUp();
    // A skip in SetUp keeps the test body from running.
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
    // Removed so that the file read below comes from this run and not from the one before.
    fs::remove(stand_ins + "/arguments");
    // No display server is needed, since the script opens no window.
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
  // The last script would name an archive, so status 1 there shows that without a display variable
  // it is not asked.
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
  // Not const, because execve takes pointers to mutable characters, here from desktop.data().
  for (Case& c : cases) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int terminal = -1;
    // The child gets the new terminal as its controlling terminal and for input, output and
    // errors. Output is then moved to the pipe, which keeps the prompt apart from the archive's
    // lines.
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      if (chdir(work.path.c_str()) != 0) _exit(127);
      char* const argv[] = {program.data(), nullptr};
      // With no desktop the list already ends at the third place.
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
    // Sent once the prompt has appeared. The terminal's line editing turns \x04 at the start of a
    // line into end of input, so the program does not receive it as a character.
    ASSERT_EQ(write(terminal, c.answer.data(), c.answer.size()),
              static_cast<ssize_t>(c.answer.size()));
    std::string printed;
    ssize_t got;
    // Ends when the program has closed its output, normally by exiting.
    while ((got = read(out[0], block, sizeof block)) > 0)
      printed.append(block, static_cast<std::size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    // Closed after the wait: closing the terminal earlier would hang up on a program still
    // running.
    close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.answer << c.desktop;
    EXPECT_EQ(printed, c.printed) << c.answer << c.desktop;
  }
  EXPECT_EQ(pictures(), std::vector<std::string>{"CM010000.BMP"});
}

}  // namespace
