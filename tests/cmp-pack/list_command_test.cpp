// cmp-pack list --json: the plain listing with the names of the pictures
// extract writes.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "cmp-pack/tools_support.h"
#include "encoders/sample.h"
#include "test_support.h"

namespace {

// Each record of the JSON listing agrees with its plain line, and its picture
// names are the files extract writes.
TEST_F(Extract, TheJsonListingIsThePlainListingWithPictureNames) {
  std::vector<Bytes> entries = make_sample_entries();
  // A set at entry 0 whose short codes would be other entries' codes: long names.
  entries.insert(entries.begin(), picture_set(3, 2));
  write_file(data + "/CM05.CMP", make_archive(entries));
  Ran json = cmp_pack({"list", "--json", "data/CM05.CMP"});
  Ran plain_listing = cmp_pack({"list", "data/CM05.CMP"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(plain_listing.status, 0) << plain_listing.err;
  nlohmann::json document = nlohmann::json::parse(json.out);
  // Written a record at a time, laid out as the whole document dumped at once.
  EXPECT_EQ(json.out,
            as_written(nlohmann::ordered_json::parse(json.out).dump(2) + "\n"));
  EXPECT_EQ(document["archive"], "data/CM05.CMP");
  EXPECT_EQ(document["size"], read_file(data + "/CM05.CMP").size());
  EXPECT_EQ(document["entries"], entries.size());

  std::istringstream lines(plain_listing.out);
  std::string line;
  std::getline(lines, line);  // the column heads
  std::set<std::string> listed_names;
  for (const nlohmann::json& record : document["records"]) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    int index, start, sectors;
    std::string kind;
    fields >> index >> start >> sectors >> kind;
    EXPECT_EQ(record["index"], index) << line;
    EXPECT_EQ(record["start"], start) << line;
    EXPECT_EQ(record["sectors"], sectors) << line;
    EXPECT_EQ(record["kind"], kind) << line;
    if (record.contains("width")) {
      std::string size = std::to_string(record["width"].get<int>()) + "x" +
                         std::to_string(record["height"].get<int>());
      EXPECT_NE(line.find(size), std::string::npos) << line;
    }
    for (const nlohmann::json& picture : record["pictures"]) {
      EXPECT_EQ(picture["colours"], kind == "pac" ? 16 : 256) << line;
      EXPECT_EQ(picture["width"], record["width"]) << line;
      listed_names.insert(picture["name"].get<std::string>() + ".BMP");
    }
    if (kind == "pac") {
      EXPECT_EQ(record["set_pictures"], record["pictures"].size()) << line;
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;

  ASSERT_EQ(cmp_pack({"extract", "-q", "-o", "out", "data/CM05"}).status, 0);
  std::set<std::string> written;
  for (auto& [name, bytes] : folder_files(work / "out", "")) written.insert(name);
  EXPECT_EQ(listed_names, written);
  EXPECT_EQ(written.count("CM0500000002.BMP"), 1u);
}

// An archive of 12 records, each a set that claims 65,535 pictures: 786,420
// pictures listed, some 100 MB of JSON, in the memory of one record's.
TEST_F(Extract, TheJsonListingOfManyPicturesIsWrittenAsItGoes) {
  if (!tools.launcher.empty()) GTEST_SKIP() << "an address-space limit: the native run";
  if (UnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves the address space itself";
  Bytes set(64, 0);
  set[0] = 'P', set[1] = 'A', set[2] = 'C', set[19] = 32, set[32] = 'C';
  set[38] = 0xFF, set[39] = 0xFF;  // 65,535 pictures, every one drawn from the same zeros
  write_file(data + "/CM06.CMP", make_archive(std::vector<Bytes>(12, set)));
  CommandRun run = run_shell("cd '" + work.path + "' && ulimit -v 262144 && '" + tools.cmp_pack +
                             "' list --json data/CM06.CMP | tail -c 40");
  EXPECT_EQ(run.status, 0);
  const std::string end = "\n    }\n  ]\n}\n";  // the last record's, the records', the document's
  ASSERT_GE(run.output.size(), end.size()) << run.output;
  EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
}

// A reader gone before the listing is written: list ends as cmp2bmp does,
// by SIGPIPE where that is not ignored, otherwise (on Windows always) with
// status 1 and one line saying so.
TEST_F(Extract, AListingIntoAClosedPipeEndsAsCmp2bmpDoes) {
  bool windows = !tools.launcher.empty();
  struct Case {
    const char* what;
    const char* before;  // shell words before the command
    bool signal;         // ends by SIGPIPE
  } cases[] = {
      {"SIGPIPE as it comes", "", !windows},
      {"SIGPIPE ignored", "trap '' PIPE; ", false},
  };
  for (const Case& c : cases) {
    for (const char* form : {"", "--json "}) {
      std::string what = std::string(c.what) + ", " + form;
      // The reader, true, has ended by the time the listing is written.
      CommandRun run = run_shell("cd '" + work.path + "' && { sleep 0.5; " + c.before +
                                 tools.launcher + " '" + tools.cmp_pack + "' list " + form +
                                 "data/CM01.CMP 2>err; echo $? >status; } | true; cat status err");
      std::string status = run.output.substr(0, run.output.find('\n'));
      std::string said = run.output.substr(status.size() + 1);
      EXPECT_EQ(status, c.signal ? "141" : "1") << what;
      EXPECT_EQ(said, c.signal ? "" : as_written("cmp-pack: standard output: Broken pipe\n"))
          << what;
    }
  }
}

}  // namespace
