// The metadata on the command line: -m beside the one table (only when the table is written),
// the JSON file beside each table of -d and DIR/catalog.csv (the same for any jobs, taking part
// in the clash check), and --list, which gives the catalog's rows without converting.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "synthetic/zip_writer.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"
#include "tests/v2/v2_file.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr auto* run = &test_support::run_args;

constexpr auto* data = &test_support::shared_data;

#define REQUIRE(path) \
  if (!fs::exists(data(path))) GTEST_SKIP() << "no real data at " << data(path)

// The lines of a text, without their ends.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// CE89146.V2's metadata against what its header says, read by hand: station 89146 Willow Creek
// at 40.941N, 123.633W; start 21:06:45.0 UTC on 13 February 2012 (the integer header's
// `21 6 45 0 44 2 13 2012`); 12000 values at .005 s; channels at 360 degrees, Up and 90 degrees.
TEST(Metadata, OfARealV2FileByHand) {
  REQUIRE("v2/CE89146.V2");
  TempDir dir;
  RunResult r = run(dir, {"-o", "t.csv", "-m", "t.json", "--checksum", data("v2/CE89146.V2")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json columns = nlohmann::json::parse(dir.read("t.json"))["columns"];
  ASSERT_EQ(columns.size(), 3u);
  const nlohmann::json orientations[] = {360, "Up", 90};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& c = columns[i];
    EXPECT_EQ(c["column"], i + 1);
    EXPECT_EQ(c["source"], data("v2/CE89146.V2"));
    EXPECT_TRUE(c["member"].is_null());
    EXPECT_EQ(c["format"], "V2");
    EXPECT_EQ(c["station_code"], "89146");
    EXPECT_EQ(c["station_name"], "Willow Creek");
    EXPECT_EQ(c["latitude"].dump(), "40.941");
    EXPECT_EQ(c["longitude"].dump(), "-123.633");
    EXPECT_EQ(c["orientation"], orientations[i]);
    EXPECT_EQ(c["start_time"], "2012-02-13T21:06:45.0Z");
    EXPECT_EQ(c["quantity"], "acceleration");
    EXPECT_EQ(c["interval"], "0.005");
    EXPECT_EQ(c["count"], 12000);
    EXPECT_EQ(c["peak_disagrees"], false);
    EXPECT_EQ(c["sha256"].get<std::string>().size(), 64u);
  }
  EXPECT_EQ(columns[0]["stated_peak"]["value"], "77.280");
  EXPECT_EQ(columns[0]["peak"]["value"], "77.280340");
  EXPECT_EQ(columns[0]["peak"]["time"], "30.585");
  // The peak's row in the table holds that value at that time.
  EXPECT_NE(dir.read("t.csv").find("\n30.585,77.280340,"), std::string::npos);
}

// -m is written only when the table is: beside TABLE or after the table on standard output.
TEST(Metadata, OnlyWhenTheTableIsWritten) {
  TempDir dir;
  dir.write("a.V2", v2_test::block_text(v2_test::Block{}));
  dir.write("bad.V2", "not a record\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    bool table;     // t.csv written
    bool metadata;  // m.json written
  };
  const Case cases[] = {
      {{"-o", "t.csv", "-m", "m.json", "a.V2"}, 0, true, true},
      {{"-m", "m.json", "a.V2"}, 0, false, true},                            // the table on stdout
      {{"-o", "t.csv", "-m", "m.json", "a.V2", "a.V2"}, 0, true, true},      // files joined
      {{"-o", "t.csv", "-m", "m.json", "a.V2", "bad.V2"}, 1, false, false},  // refused
      {{"-o", "t.csv", "-m", "no/such/m.json", "a.V2"}, 1, false, false},
      {{"-o", "t.csv", "-m", "a.V2", "a.V2"}, 1, false, false},  // would replace an input
      {{"-d", "out", "-m", "m.json", "a.V2"}, 2, false, false},
      {{"--checksum", "a.V2"}, 2, false, false},
      {{"--list", "-o", "t.csv", "a.V2"}, 2, false, false},
      {{"-o", "t.csv", "-m", "t.csv", "a.V2"}, 2, false, false},
      {{"-o", "t.csv", "-m", "/dev/null", "a.V2"}, 0, true, false},  // a device, written as -o
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    fs::remove(dir.file("t.csv"));
    fs::remove(dir.file("m.json"));
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(dir.exists("t.csv"), c.table);
    EXPECT_EQ(dir.exists("m.json"), c.metadata);
    if (c.metadata) {
      const nlohmann::json m = nlohmann::json::parse(dir.read("m.json"));
      EXPECT_EQ(m["columns"][0]["source"], "a.V2");
      EXPECT_EQ(m["columns"][0]["count"], 3);
    }
  }
}

// The catalog of the real distribution zip: one row per channel of its 20 V2 members (and one
// per V3 channel, quantity spectra), in input order whatever the jobs; a JSON file beside each
// table; --list gives the same rows with an empty table cell.
TEST(Metadata, CatalogOfTheRealZipForAnyJobsAndItsList) {
  const std::string zip = "v2/petrolia_25apr1992_ce89324p.zip";
  REQUIRE(zip);
  TempDir dir;
  std::string first;
  for (const char* jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    const std::string out = std::string("out") + jobs;
    RunResult r = run(dir, {"-d", out, jobs, data(zip)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string catalog = dir.read(out + "/catalog.csv");
    if (first.empty()) first = catalog;
    EXPECT_EQ(catalog, first) << "the catalog differs between -j1 and -j8";
  }
  const std::vector<std::string> rows = lines(first);
  ASSERT_EQ(rows.size(), 41u);  // the header, 20 V2 channels, 20 V3 channels
  EXPECT_EQ(rows[0],
            "table,column,source,format,station_code,station_name,latitude,longitude,channel,"
            "orientation,start_time,quantity,unit,interval,count,peak_value,peak_time");
  std::size_t v2_rows = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    const std::string table = rows[i].substr(0, rows[i].find(','));
    EXPECT_TRUE(dir.exists("out-j1/" + table));
    EXPECT_TRUE(dir.exists("out-j1/" + table.substr(0, table.size() - 4) + ".json"));
    if (rows[i].find(",V2,89324,") != std::string::npos) {
      ++v2_rows;
      EXPECT_NE(rows[i].find(",acceleration,CM/SEC/SEC,0.020,"), std::string::npos);
    } else {
      EXPECT_NE(rows[i].find(",V3,89324,"), std::string::npos);
      EXPECT_NE(rows[i].find(",spectra,"), std::string::npos);
    }
  }
  EXPECT_EQ(v2_rows, 20u);
  EXPECT_EQ(rows[1].substr(0, 40), "petrolia_25apr1992_ce89324p/CHAN1.csv,1,");

  // --list: the same rows, the table cell empty, and nothing written.
  RunResult list = run(dir, {"--list", data(zip)});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  const std::vector<std::string> listed = lines(list.out);
  ASSERT_EQ(listed.size(), rows.size());
  EXPECT_EQ(listed[0], rows[0]);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(listed[i], rows[i].substr(rows[i].find(',')));
  }
  EXPECT_EQ(test_support::list_dir(dir.path()), (std::vector<std::string>{"out-j1", "out-j8"}));
}

// The catalog and the metadata files take part in the clash check like tables.
TEST(Metadata, CatalogAndMetadataNamesClash) {
  TempDir dir;
  const std::string v2 = v2_test::block_text(v2_test::Block{});
  fs::create_directories(dir.file("x"));
  dir.write("x/catalog.V2", v2);
  dir.write("X.V2", v2);
  ASSERT_EQ(synthetic::write_zip(dir.file("X.json.zip"), {{"M.V2", v2, true}}), "");
  RunResult r = run(dir, {"-d", "out", "x/catalog.V2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "cdmg2csv: the catalog of the run and x/catalog.V2 would both be converted to "
            "out/catalog.csv\n"
            "cdmg2csv: 1 clash of names; nothing written (with --parents each input keeps its "
            "folders)\n");
  r = run(dir, {"-d", "out", "X.V2", "X.json.zip"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "cdmg2csv: out/X.json would be both the table of X.V2 and a folder for X.json.zip\n"
            "cdmg2csv: 1 clash of names; nothing written (with --parents each input keeps its "
            "folders)\n");
  EXPECT_FALSE(dir.exists("out"));
}

}  // namespace
