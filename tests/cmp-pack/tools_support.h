// What the tests that run cmp-pack and cmp2bmp side by side share: the tools
// under test (the native builds, or Windows ones under a launcher such as
// wine), runs of them with each stream apart, and the folders of the Extract
// fixture. CMP_PACK_EXE and CMP2BMP_EXE name the native builds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encoders/sample.h"
#include "test_support.h"

// The tools under test: the native builds, or Windows ones under a launcher
// such as wine.
struct Tools {
  std::string cmp_pack = CMP_PACK_EXE;
  std::string cmp2bmp = CMP2BMP_EXE;
  std::string launcher;
};

Tools tools_under_test();

struct Ran {
  int status;
  std::string out, err;
};

std::string file_text(const std::string& path);

// Runs program with args in cwd through a shell, standard input empty.
Ran run_in(const std::string& cwd, const std::string& program, const std::vector<std::string>& args,
           const std::string& launcher = "");

// The schema faults of the documents a run of cmp-pack with args in cwd
// made: list --json and status --json on standard output (unless the run
// failed before writing any), the work folder of an unpack that succeeded.
std::string document_faults(const std::string& cwd, const std::vector<std::string>& args,
                            const Ran& ran);

std::map<std::string, Bytes> folder_files(const std::string& folder, const std::string& except);

Bytes picture_set(std::int32_t pictures, std::uint32_t seed);

// Archives in data/, work/ the current folder: cmp-pack's pictures against
// those of cmp2bmp, copied into bin/.
class Extract : public testing::Test {
 protected:
  ScratchDir work;
  Tools tools = tools_under_test();
  std::string data = work / "data";
  std::string bin = work / "bin";
  std::string cmp2bmp_name = std::filesystem::path(tools.cmp2bmp).filename().string();

  void SetUp() override {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(tools.cmp2bmp, bin + "/" + cmp2bmp_name);
    // The palette of CM01's last picture carries into CM02's probe, and
    // CM02's set palette into CM03's probe.
    write_file(data + "/CM01.CMP", make_archive(make_sample_entries()));
    write_file(data + "/cm02.cmp", make_archive({palette_probe(), picture_set(2, 5), {}}));
    write_file(data + "/CM03.CMP", make_archive({palette_probe(), plain_entry(333, 7, 9)}));
  }

  // A run of cmp-pack; the JSON documents it made (on standard output with
  // --json, or the work folder of an unpack) are checked against their schemas.
  Ran cmp_pack(const std::vector<std::string>& args, const std::string& cwd = "") {
    Ran ran = run_in(cwd.empty() ? work.path : cwd, tools.cmp_pack, args, tools.launcher);
    EXPECT_EQ(document_faults(cwd.empty() ? work.path : cwd, args, ran), "");
    return ran;
  }

  std::map<std::string, Bytes> cmp2bmp_pictures(const std::string& argument) {
    for (const std::string& name : list_folder(bin)) {
      if (name != cmp2bmp_name) std::filesystem::remove(bin + "/" + name);
    }
    Ran ran = run_in(work.path, bin + "/" + cmp2bmp_name, {argument}, tools.launcher);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return folder_files(bin, cmp2bmp_name);
  }
};

// What a cmp-pack run in folder shows on a terminal of its own, and whether
// it ended with status 0.
struct OnTerminal {
  std::string seen;
  bool succeeded = false;
};
OnTerminal run_on_terminal(const std::string& folder, std::vector<const char*> argv);
