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
  EXPECT_EQ(document["format"], 2);
  ASSERT_EQ(document["archives"].size(), 1u);
  const nlohmann::json& archive = document["archives"][0];
  EXPECT_EQ(archive["path"], "data/CM05.CMP");
  EXPECT_EQ(archive["name"], "CM05.CMP");
  EXPECT_EQ(archive["size"], read_file(data + "/CM05.CMP").size());
  EXPECT_EQ(archive["entry_count"], entries.size());

  std::istringstream lines(plain_listing.out);
  std::string line;
  std::getline(lines, line);  // the column heads
  std::set<std::string> listed_names;
  std::size_t pictures = 0;
  for (const nlohmann::json& record : archive["entries"]) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    int index, start, sectors;
    std::string kind;
    fields >> index >> start >> sectors >> kind;
    EXPECT_EQ(record["index"], index) << line;
    EXPECT_EQ(record["start_sector"], start) << line;
    EXPECT_EQ(record["sector_count"], sectors) << line;
    EXPECT_EQ(record["kind"], kind) << line;
    if (record.contains("width")) {
      std::string size = std::to_string(record["width"].get<int>()) + "x" +
                         std::to_string(record["height"].get<int>());
      EXPECT_NE(line.find(size), std::string::npos) << line;
    }
    EXPECT_EQ(record["picture_count"], record["pictures"].size()) << line;
    pictures += record["pictures"].size();
    for (const nlohmann::json& picture : record["pictures"]) {
      EXPECT_EQ(picture["colour_count"], kind == "pac" ? 16 : 256) << line;
      EXPECT_EQ(picture["width"], record["width"]) << line;
      listed_names.insert(picture["name"].get<std::string>() + ".BMP");
    }
    if (kind == "pac") {
      EXPECT_EQ(record["set_picture_count"], record["pictures"].size()) << line;
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
  EXPECT_EQ(archive["picture_count"], pictures);

  ASSERT_EQ(cmp_pack({"extract", "-q", "-o", "out", "data/CM05"}).status, 0);
  std::set<std::string> written;
  for (auto& [name, bytes] : folder_files(work / "out", "")) written.insert(name);
  EXPECT_EQ(listed_names, written);
  EXPECT_EQ(written.count("CM0500000002.BMP"), 1u);
}

// Several arguments, patterns among them, as extract takes them: each
// archive in turn, the plain lines under its path; one that cannot be read,
// or is no archive, or a pattern that finds nothing is named and passed
// over, and the run ends with status 2. The JSON document holds the
// archives read, in the same order, laid out as when dumped whole.
TEST_F(Extract, SeveralArchivesAreListedInTurn) {
  write_file(data + "/CM04.CMP", Bytes(4096, 'x'));
  Ran one = cmp_pack({"list", "data/CM03.CMP"});
  ASSERT_EQ(one.status, 0) << one.err;
  Ran supplied = cmp_pack({"list", "data/CM03"});
  EXPECT_EQ(supplied.status, 0) << supplied.err;
  EXPECT_EQ(supplied.out, one.out) << "\".CMP\" supplied, one archive: its lines as they are";

  Ran several = cmp_pack({"list", "data/CM0?", "data/CM03.CMP", "data/CM9*"});
  EXPECT_EQ(several.status, 2);
  EXPECT_NE(several.err.find("cmp-pack: data/CM04.CMP: not a CMP archive"), std::string::npos)
      << several.err;
  EXPECT_NE(several.err.find("cmp-pack: no archive matches data/CM9*.CMP"), std::string::npos)
      << several.err;
  Ran first = cmp_pack({"list", "data/CM01.CMP"});
  Ran second = cmp_pack({"list", "data/cm02.cmp"});
  EXPECT_EQ(several.out, as_written("data/CM01.CMP:\n") + first.out + as_written("\ndata/cm02.cmp:\n") +
                             second.out + as_written("\ndata/CM03.CMP:\n") + one.out +
                             as_written("\ndata/CM03.CMP:\n") + one.out);

  Ran json = cmp_pack({"list", "--json", "data/CM0?", "data/CM03.CMP"});
  EXPECT_EQ(json.status, 2);
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(json.out);
  EXPECT_EQ(json.out, as_written(document.dump(2) + "\n"));
  std::vector<std::string> paths;
  for (const auto& archive : document["archives"]) paths.push_back(archive["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"data/CM01.CMP", "data/cm02.cmp", "data/CM03.CMP",
                                             "data/CM03.CMP"}));
  nlohmann::ordered_json alone = nlohmann::ordered_json::parse(cmp_pack({"list", "--json", "data/cm02.cmp"}).out);
  EXPECT_EQ(document["archives"][1], alone["archives"][0]);

  Ran none = cmp_pack({"list", "--json", "data/CM9*"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, as_written("{\n  \"format\": 2,\n  \"archives\": []\n}\n"));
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
  // The last record's, the entries', the archive's, the archives', the document's.
  const std::string end = "\n        }\n      ]\n    }\n  ]\n}\n";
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
