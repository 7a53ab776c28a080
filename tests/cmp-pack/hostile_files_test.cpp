// What a work folder passed on by someone else may hold: files of every
// kind but regular ones, heads of impossible sizes, names that steer a
// terminal; outputs that are no regular file; signals and failed writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cmp-pack/edit_support.h"
#include "format/layouts.h"
#include "image/write_bmp.h"
#include "system/regular_files.h"
#include "workflow/unpack.h"
#include "workflow/workflow_support.h"

namespace {

// ---- Hostile files: what a work folder passed on by someone else may hold.

// Cases that drive the native cmp-pack with POSIX means (FIFOs, devices,
// links, limits, tracing): the Windows run, which tests cmp-pack.exe, leaves
// them to the native one instead of repeating it.
#define SKIP_IN_THE_WINDOWS_RUN()                                         \
  if (std::getenv("CMP_PACK_E2E_EXE") != nullptr)                         \
  GTEST_SKIP() << "POSIX files and tracing: the native run has this case"

// The PNG file with another size in its head, the head's checksum made anew.
Bytes png_sized(Bytes png, std::uint32_t width, std::uint32_t height) {
  Bytes size;
  put_be32(size, width);
  put_be32(size, height);
  std::copy(size.begin(), size.end(), png.begin() + 16);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i)
    png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// The BMP file with one 32-bit field set.
Bytes bmp_field(Bytes bmp, std::size_t at, std::uint32_t value) {
  put_le32(bmp.data() + at, value);
  return bmp;
}

// A 24-bit BMP head of the given size, no pixels.
Bytes direct_bmp_head(std::uint32_t width, std::uint32_t height) {
  return bmp_field(bmp_field(direct_bmp_of(make_picture(2, 2, 256), 24), 18, width), 22, height);
}

// A character device of the kind that reads zeros without end, made here.
bool make_zero_device(const std::string& path) {
  return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// dir holds CM01.CMP (cmp-pack's sample) and work/, unpacked from it.
struct WorkFolder {
  ScratchDir dir;
  Bytes archive = sample_archive();
  WorkFolder() {
    write_file(dir / "CM01.CMP", archive);
    EXPECT_EQ(unpack_to_folder(dir / "CM01.CMP", dir / "work").why(), "");
  }
  std::string operator/(const std::string& name) const { return dir / name; }
  IndexedPicture picture(const std::string& name) const {
    IndexedPicture read;
    EXPECT_EQ(read_bmp(view_of(read_file(dir / ("work/" + name))), read).why(), "");
    return read;
  }
  // Runs cmp-pack in dir as it would run on a hostile folder: within 512 MB
  // of address space and 20 seconds. (AddressSanitizer reserves terabytes of
  // address space for itself: its build runs within the time alone.)
  CommandRun cmp_pack(const std::string& arguments) const {
    return run_shell("cd '" + dir.path + "' && " +
                     (UnderAddressSanitizer ? "" : "ulimit -v 524288 && ") +
                     "timeout 20 '" CMP_PACK_EDIT_EXE "' " + arguments + " 2>&1");
  }
};

void replace_with(const std::string& path, const std::function<bool(const std::string&)>& make) {
  std::filesystem::remove(path);
  ASSERT_TRUE(make(path)) << path;
}

TEST(HostileFiles, EveryFileReadIsRefusedAtOnceWithItsReason) {
  SKIP_IN_THE_WINDOWS_RUN();
  bool devices = [] {
    ScratchDir probe;
    return make_zero_device(probe / "zero");
  }();
  auto fifo = [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; };
  auto zero = [](const std::string& path) { return make_zero_device(path); };
  auto link_to_zero = [](const std::string& path) {
    return make_zero_device(path + ".device") &&
           symlink((path + ".device").c_str(), path.c_str()) == 0;
  };
  auto folder = [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; };
  auto sparse = [](std::int64_t size) {
    return [size](const std::string& path) {
      write_file(path, Bytes{'C', 'M', 'P'});
      std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
      return true;
    };
  };
  auto bytes = [](std::function<Bytes(const WorkFolder&)> make) {
    return
        [make](const WorkFolder& work, const std::string& path) { write_file(path, make(work)); };
  };
  auto made = [](std::function<bool(const std::string&)> make) {
    return [make](const WorkFolder&, const std::string& path) { replace_with(path, make); };
  };
  // The work folder's manifest.json with one text in it put otherwise.
  auto manifest_with = [](std::string text, std::string instead) {
    return [text, instead](const WorkFolder& w) {
      Bytes manifest = read_file(w / "work/manifest.json");
      std::string json(manifest.begin(), manifest.end());
      json.replace(json.find(text), text.size(), instead);
      return Bytes(json.begin(), json.end());
    };
  };
  Bytes small_png = png_of(make_picture(2, 2, 4), 6, 8);
  Bytes small_bmp = bmp_of(make_picture(8, 8, 256));
  struct Case {
    const char* what;
    std::string file;  // planted in the scratch folder
    std::function<void(const WorkFolder&, const std::string&)> plant;
    std::string arguments;
    int status;
    std::string said;
    bool device = false;  // needs a device node of its own
  } cases[] = {
      {"a PNG head whose product overflows", "work/CM010000.BMP",
       bytes([&](auto&) { return png_sized(small_png, 3221253849u, 4294929460u); }),
       "repack --remap work out.CMP", 2,
       "CM010000.BMP: is 3221253849 x 4294929460; a picture has 1 to 65535 pixels a side and at "
       "most 262144 pixels; the archive's picture is 320 x 200"},
      {"a PNG head of all ones", "work/CM010000.BMP",
       bytes([&](auto&) { return png_sized(small_png, 0xFFFFFFFF, 0xFFFFFFFF); }),
       "verify --remap work CM01.CMP", 1, "CM010000.BMP: is 4294967295 x 4294967295; a picture"},
      {"a PNG of no width", "work/CM010001.BMP",
       bytes([&](auto&) { return png_sized(small_png, 0, 200); }), "repack --remap work out.CMP", 2,
       "CM010001.BMP: is 0 x 200; a picture has"},
      {"a PNG one pixel wider than a side can be", "work/CM010001.BMP",
       bytes([&](auto&) { return png_sized(small_png, 65536, 1); }), "repack --remap work out.CMP",
       2, "CM010001.BMP: is 65536 x 1; a picture has"},
      {"a PNG of one row more than a picture holds", "work/CM010001.BMP",
       bytes([&](auto&) { return png_sized(small_png, 512, 513); }), "repack --remap work out.CMP",
       2, "CM010001.BMP: is 512 x 513; a picture has"},
      {"a 24-bit BMP of no width and 2^31 rows", "work/CM010000.BMP",
       bytes([](auto&) { return direct_bmp_head(0, 0x80000000u); }), "repack --remap work out.CMP",
       2,
       "CM010000.BMP: is 0 x 2147483648; a picture has 1 to 65535 pixels a side and at most "
       "262144 pixels; the archive's picture is 320 x 200"},
      {"an 8-bit BMP of the largest signed sides", "work/CM010000.BMP", bytes([&](auto&) {
         return bmp_field(bmp_field(small_bmp, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF);
       }),
       "repack work out.CMP", 2, "CM010000.BMP: is 2147483647 x 2147483647"},
      {"a BMP palette count past its depth", "work/CM010000.BMP",
       bytes([&](auto&) { return bmp_field(small_bmp, 46, 0x7FFFFFFF); }), "repack work out.CMP", 2,
       "CM010000.BMP: gives 2147483647 palette entries; a palette holds 1 to 256"},
      {"BMP pixels far past the end", "work/CM010000.BMP",
       bytes([&](auto&) { return bmp_field(small_bmp, 10, 0x7FFFFFF0); }), "repack work out.CMP", 2,
       "CM010000.BMP: pixels run past the end of the file"},
      {"a picture that is a link to a device", "work/CM010000.BMP", made(link_to_zero),
       "repack work out.CMP", 2, "CM010000.BMP: is a character device, not a regular file", true},
      {"a picture that is a FIFO", "work/CM010002.BMP", made(fifo), "verify work CM01.CMP", 1,
       "CM010002.BMP: is a FIFO, not a regular file"},
      {"a picture that is a folder", "work/CM010002.BMP", made(folder), "repack work out.CMP", 2,
       "CM010002.BMP: is a folder, not a regular file"},
      {"a picture file larger than any picture needs", "work/CM010002.BMP", made(sparse(5 << 20)),
       "repack work out.CMP", 2,
       "CM010002.BMP: is 5242880 bytes; a picture file is at most 4194304 bytes"},
      {"original.CMP a link to a device", "work/original.CMP", made(link_to_zero),
       "repack work out.CMP", 2, "work/original.CMP: is a character device, not a regular file",
       true},
      {"original.CMP a FIFO", "work/original.CMP", made(fifo), "verify work CM01.CMP", 2,
       "work/original.CMP: is a FIFO, not a regular file"},
      {"original.CMP cut short", "work/original.CMP", bytes([](const WorkFolder& w) {
         return Bytes(w.archive.begin(), w.archive.begin() + 20000);
       }),
       "repack work out.CMP", 2,
       "work/original.CMP: is 20000 bytes; manifest.json says the archive unpacked was "},
      {"original.CMP of another byte", "work/original.CMP", bytes([](const WorkFolder& w) {
         Bytes changed = w.archive;
         changed[HeaderBytes + 100] ^= 1;
         return changed;
       }),
       "verify work CM01.CMP", 2,
       "work/original.CMP: is not the archive unpacked: its SHA-256 differs from the one "
       "manifest.json gives"},
      {"manifest.json a link to a device", "work/manifest.json", made(link_to_zero),
       "repack work out.CMP", 2, "work/manifest.json: is a character device, not a regular file",
       true},
      {"manifest.json a FIFO", "work/manifest.json", made(fifo), "verify work CM01.CMP", 2,
       "work/manifest.json: is a FIFO, not a regular file"},
      {"manifest.json larger than any manifest", "work/manifest.json", made(sparse(40 << 20)),
       "repack work out.CMP", 2, "work/manifest.json: is 41943040 bytes; a manifest is at most "},
      {"manifest.json naming a picture the original does not yield", "work/manifest.json",
       bytes(manifest_with("CM010002.BMP", "CM01XXXX.BMP")),
       "repack work out.CMP", 2,
       "work/manifest.json: does not name CM010002.BMP, which original.CMP yields"},
      {"manifest.json naming its archive with a NUL", "work/manifest.json",
       bytes(manifest_with("\"CM01.CMP\"", "\"CM\\u0000/../x.CMP\"")),
       "verify work CM01.CMP", 2, "work/manifest.json: gives an archive name holding a NUL byte"},
      // Names that would steer the terminal they are printed on.
      {"manifest.json naming its archive with terminal controls", "work/manifest.json",
       bytes(manifest_with("\"CM01.CMP\"", "\"CM\\u001b]0;x\\u0007.CMP\"")),
       "status work", 2, "work/manifest.json: gives an archive name holding a control character"},
      {"manifest.json naming a picture with terminal controls", "work/manifest.json",
       bytes(manifest_with("CM010002.BMP", "CM01\\u001b[2J.BMP")),
       "repack work out.CMP", 2,
       "work/manifest.json: gives a picture file name holding a control character"},
      {"a file in the work folder named with terminal controls", "work/CM01\x1b[2J.BMP",
       bytes([small_bmp](const WorkFolder&) { return small_bmp; }), "status work", 0,
       "CM01\\x1b[2J.BMP: matches no picture of the archive"},
      {"unpack of an archive named with terminal controls", "CM\x1b]0;x\a01.CMP",
       bytes([](const WorkFolder& w) { return read_file(w / "CM01.CMP"); }),
       "unpack 'CM\x1b]0;x\a01.CMP' new", 2,
       "CM\\x1b]0;x\\x0701.CMP: its name holds a control character"},
      {"unpack of a device", "zero.CMP", made(zero), "unpack zero.CMP new", 2,
       "zero.CMP: is a character device, not a regular file", true},
      {"unpack of a FIFO", "fifo.CMP", made(fifo), "unpack fifo.CMP new", 2,
       "fifo.CMP: is a FIFO, not a regular file"},
      {"unpack of an archive past 65535 sectors", "big.CMP", made(sparse(MaxArchiveBytes + 1)),
       "unpack big.CMP new", 2,
       "big.CMP: is 134215681 bytes; an archive is at most 134215680 bytes"},
      {"list of a device", "zero.CMP", made(zero), "list zero.CMP", 2,
       "zero.CMP: is a character device", true},
      {"list --json of a FIFO", "fifo.CMP", made(fifo), "list --json fifo.CMP", 2,
       "fifo.CMP: is a FIFO"},
      {"verify of a device", "zero.CMP", made(link_to_zero), "verify work zero.CMP", 2,
       "zero.CMP: is a character device", true},
      {"build from a raw FIFO", "fifo.bin", made(fifo), "build out.CMP raw:fifo.bin", 2,
       "fifo.bin: is a FIFO"},
      {"build from a raw device", "zero.bin", made(zero), "build out.CMP raw:zero.bin", 2,
       "zero.bin: is a character device", true},
      {"build from a raw file past what an entry loads", "big.bin",
       made(sparse(MaxRawEntryBytes + 1)), "build out.CMP raw:big.bin", 2,
       "big.bin: is 546817 bytes; a raw entry is at most 546816 bytes"},
      {"build from a picture that is a link to a device", "zero.bmp", made(link_to_zero),
       "build out.CMP ss:zero.bmp", 2, "zero.bmp: is a character device", true},
      {"extract of a FIFO named as it is", "fifo.CMP", made(fifo), "extract -q -o new fifo.CMP", 1,
       "fifo.CMP: is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.device && !devices) {
      std::printf("not run without the right to make a device: %s\n", c.what);
      continue;
    }
    WorkFolder work;
    c.plant(work, work / c.file);
    CommandRun run = work.cmp_pack(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;  // 124: timed out; 134: out of memory
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "a terminal control printed";
    EXPECT_FALSE(file_exists(work / "out.CMP"));
    EXPECT_FALSE(file_exists(work / "new") && !list_folder(work / "new").empty());
  }
}

// Device nodes and FIFOs made here stand where an output goes: each command
// refuses and leaves them as they were.
// A manifest within the bounds that still takes more memory than the run
// may have: the run ends as a refusal, in one line, with no file written
// and no temporary left, instead of an uncaught std::bad_alloc.
TEST(HostileFiles, MemoryThatRunsOutEndsTheRunAsARefusal) {
  SKIP_IN_THE_WINDOWS_RUN();
  if (UnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves the address space itself";
  WorkFolder work;
  std::string manifest = "{\"entries\": [";
  for (int i = 0; i < (1 << 21) - 16; ++i) manifest += "{},";
  manifest += "{}]}";
  write_file(work / "work/manifest.json", Bytes(manifest.begin(), manifest.end()));
  for (const char* command : {"status work", "repack work out.CMP", "verify work CM01.CMP"}) {
    CommandRun run = run_shell("cd '" + work.dir.path + "' && ulimit -v 100000 && timeout 20 '" +
                               CMP_PACK_EDIT_EXE "' " + command + " 2>&1");
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_EQ(run.output, "cmp-pack: out of memory; nothing more is written\n") << command;
  }
  EXPECT_FALSE(file_exists(work / "out.CMP"));
  for (const auto& entry : std::filesystem::directory_iterator(work.dir.path))
    EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".CMP") << entry.path();
}

TEST(HostileFiles, OutputsThatAreNoRegularFileAreLeftAlone) {
  SKIP_IN_THE_WINDOWS_RUN();
  WorkFolder work;
  bool devices = make_zero_device(work / "device");
  ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", (work / "link").c_str()), 0);
  write_file(work / "ok.bmp", bmp_of(make_picture(8, 8, 256)));
  std::filesystem::create_directories(work / "out");
  ASSERT_EQ(mkfifo((work / "out/CM010001.BMP").c_str(), 0600), 0);
  struct Case {
    std::string arguments, node, said;
    int status;
  } cases[] = {
      {"repack work device", "device", "device: exists and is a character device", 2},
      {"repack work link", "fifo",
       "link: exists and is a FIFO, not a regular file; it is left alone", 2},
      {"build fifo ss:ok.bmp", "fifo", "fifo: exists and is a FIFO", 2},
      {"sample link", "fifo", "link: exists and is a FIFO", 2},
      {"unpack CM01.CMP fifo", "fifo", "fifo: is not a folder; unpack fills an empty folder", 2},
      {"extract -q -o out CM01.CMP", "out/CM010001.BMP",
       "out/CM010001.BMP: exists and is a FIFO, not a regular file", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.node == "device" && !devices) continue;
    CommandRun run = work.cmp_pack(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    struct stat status;
    ASSERT_EQ(lstat((work / c.node).c_str(), &status), 0);
    EXPECT_TRUE(c.node == "device" ? S_ISCHR(status.st_mode) : S_ISFIFO(status.st_mode));
  }
}

TEST(HostileFiles, RepackWritesNothingOverItsOwnFolder) {
  SKIP_IN_THE_WINDOWS_RUN();
  WorkFolder work;
  ASSERT_EQ(symlink("work/original.CMP", (work / "link.CMP").c_str()), 0);
  ASSERT_EQ(symlink("work", (work / "alias").c_str()), 0);
  Bytes manifest = read_file(work / "work/manifest.json");
  for (const char* out : {"work/original.CMP", "work/manifest.json", "work/CM010000.BMP",
                          "link.CMP", "alias/original.CMP", "./work/../work/manifest.json"}) {
    SCOPED_TRACE(out);
    CommandRun run = work.cmp_pack(std::string("repack work ") + out);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(std::string(out) + ": is "), std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find(
            "of the folder work, which repack reads; the new archive takes a name of its own"),
        std::string::npos)
        << run.output;
  }
  EXPECT_TRUE(read_file(work / "work/original.CMP") == work.archive);
  EXPECT_TRUE(read_file(work / "work/manifest.json") == manifest);
  EXPECT_EQ(work.cmp_pack("repack work work/new.CMP").status, 0) << "a new file of the folder";
}

// Each command that writes is stopped by SIGTERM while a temporary file of it
// exists. strace holds its first rename back, then fails it: the signal, sent
// to the process (the pid the temporary file's name gives) meanwhile, ends it
// before it could remove the file itself, so only the cleanup on the signal
// removes it. The run says in one line that it was interrupted, and what it
// leaves. (strace's own signal= injection sends the signal to the thread in
// the call, which holds these signals back for the thread that takes them.)
TEST(HostileFiles, ASignalDuringAnyWriteLeavesNoTemporaryFile) {
  SKIP_IN_THE_WINDOWS_RUN();
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  struct Case {
    std::string arguments, folder;  // where its temporary files go
    std::string left;               // what the run says it leaves
  } cases[] = {
      {"unpack CM01.CMP new", "new",
       "new is left unfinished (UNFINISHED.txt says so there): unpack again into an empty folder"},
      {"repack work out/new.CMP", "out", "out/new.CMP is as it was, or whole new"},
      {"build out/b.CMP raw:CM01.CMP", "out", "out/b.CMP is as it was, or whole new"},
      {"sample out/s.CMP", "out", "out/s.CMP is as it was, or whole new"},
      {"extract -q -o out CM01.CMP", "out", "the pictures already in out stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    WorkFolder work;
    std::filesystem::create_directories(work / "out");
    std::string script =
        "cd '" + work.dir.path +
        "' && { strace -f -o /dev/null -e trace=rename "
        "-e inject=rename:error=EIO:delay_enter=1500000:when=1 '" CMP_PACK_EDIT_EXE "' " +
        c.arguments + " 2>said & } && for i in $(seq 200); do t=$(ls -a " + c.folder +
        " 2>/dev/null | grep '^\\.cmp-pack-.*\\.tmp$' | head -1); [ -n \"$t\" ] && break; "
        "sleep 0.05; done; p=${t#.cmp-pack-}; kill -TERM \"${p%%-*}\"; wait $!; echo \"ended $?\"; "
        "grep -v '^strace: ' said";
    CommandRun run = run_shell("bash -c \"$(cat <<'END'\n" + script + "\nEND\n)\"");
    EXPECT_EQ(run.output,
              "ended 143\ncmp-pack: interrupted; " + c.left +
                  (c.arguments.rfind("unpack", 0) == 0 ? "" : "; no temporary file is left") +
                  "\n");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.dir.path)) {
      std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) << name;
    }
  }
}

TEST(HostileFiles, ANameThatIsNoUtf8GoesThereAndBack) {
  // The folder is unpacked here, natively, with the name's raw bytes; Wine
  // shows a Windows program another name for bytes that are no UTF-8.
  SKIP_IN_THE_WINDOWS_RUN();
  ScratchDir dir;
  Bytes archive = sample_archive();
  std::string name =
      "\xff\xfe"
      "AB.CMP";
  write_file(dir / name, archive);
  ASSERT_EQ(unpack_to_folder(dir / name, dir / "work").why(), "");
  Bytes text = read_file(dir / "work/manifest.json");
  nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end());
  EXPECT_EQ(manifest["archive"]["name_hex"], "fffe41422e434d50");
  EXPECT_EQ(manifest["entries"][0]["pictures"][0]["file_hex"],
            "fffe414230303030"
            "2e424d50");
  EXPECT_TRUE(file_exists(dir / "work/\xff\xfe"
                                "AB0000.BMP"));
  IndexedPicture picture;
  ASSERT_EQ(read_bmp(view_of(read_file(dir / "work/\xff\xfe"
                                             "AB0000.BMP")),
                     picture)
                .why(),
            "");
  write_file(dir /
                 "work/\xff\xfe"
                 "AB0000.BMP",
             bmp_of(changed_pixel(picture, 7)));
  CommandRun repacked = run_edit("repack '" + dir.path + "/work' '" + dir.path + "/new.CMP'");
  EXPECT_EQ(repacked.status, 0) << repacked.output;
  CommandRun verified = run_edit("verify '" + dir.path + "/work' '" + dir.path + "/new.CMP'");
  EXPECT_EQ(verified.status, 0) << verified.output;
}

// What a day's work produces reaches the disk around its rename: the new
// archive is flushed before it is renamed, and its folder after.
TEST(HostileFiles, RepackAndBuildFlushTheArchiveThenItsFolder) {
  SKIP_IN_THE_WINDOWS_RUN();
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  for (const char* arguments : {"repack work new.CMP", "build new.CMP raw:CM01.CMP"}) {
    SCOPED_TRACE(arguments);
    WorkFolder work;
    CommandRun run =
        run_shell("cd '" + work.dir.path +
                  "' && strace -f -o trace -e trace=fsync,rename '" CMP_PACK_EDIT_EXE "' " +
                  arguments + " >/dev/null 2>&1; grep -v '^+++' trace");
    std::vector<std::string> calls;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      for (const char* call : {"fsync(", "rename("}) {
        if (line.find(call) != std::string::npos && line.find("= 0") != std::string::npos)
          calls.push_back(call);
      }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync(", "rename(", "fsync("})) << run.output;
  }
}

// A full disk, as strace makes the first write fail: the line names the file
// and gives the system's reason.
TEST(HostileFiles, AFailedWriteGivesTheFileAndTheSystemsReason) {
  SKIP_IN_THE_WINDOWS_RUN();
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  // Its first write is AddressSanitizer's own probe of memory, which must not fail.
  if (UnderAddressSanitizer) GTEST_SKIP() << "the first write is not cmp-pack's";
  struct Case {
    std::string arguments, said;
  } cases[] = {
      {"build out.CMP raw:CM01.CMP", "out.CMP: cannot be written: No space left on device"},
      {"sample out.CMP", "out.CMP: cannot be written: No space left on device"},
      {"unpack CM01.CMP new", "new/UNFINISHED.txt: No space left on device"},
      {"repack work out.CMP", "out.CMP: cannot be written: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    WorkFolder work;
    CommandRun run = run_shell("cd '" + work.dir.path +
                               "' && strace -f -o /dev/null -e trace=write "
                               "-e inject=write:error=ENOSPC:when=1 '" CMP_PACK_EDIT_EXE "' " +
                               c.arguments + " 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_FALSE(file_exists(work / "out.CMP"));
  }
}

}  // namespace
