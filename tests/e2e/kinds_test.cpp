// Every kind of record file through the command line: found from its content, named by its kind
// under -d, joined where the rows can be shared, spectra apart from time series.
#include "formats/kinds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "synthetic/v2_text.hpp"
#include "synthetic/zip_writer.hpp"
#include "tests/e2e/metadata_names.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr auto* run = &test_support::run_args;

constexpr auto* data = &test_support::shared_data;

#define REQUIRE_DATA()                                                                      \
  if (!fs::exists(data("at2")) || !fs::exists(data("cosmos")) || !fs::exists(data("v1")) || \
      !fs::exists(data("v3")) || !fs::exists(data("v2")))                                   \
  GTEST_SKIP() << "no real data at " << test_support::shared_data_dir()

// One table per file, each in the quantity it holds, named by its kind; files of kinds not read
// are refused by their kind before anything is planned for them.
TEST(Kinds, DirectoryRunNamesEachTableByItsKind) {
  REQUIRE_DATA();
  TempDir dir;
  fs::copy_file(data("at2/NIS090.AT2"), dir.file("X.AT2"));
  fs::copy_file(data("at2/IELC180.DT2"), dir.file("X.DT2"));
  fs::copy_file(data("v2/CE89146.V2"), dir.file("CE89146.V2"));
  fs::copy_file(data("v1/CE89146.V1"), dir.file("CE89146.V1"));
  fs::copy_file(data("v3/CE89146.V3"), dir.file("CE89146.V3"));
  fs::copy_file(data("cosmos/CE23837.V1C"), dir.file("CE23837.V1C"));
  fs::copy_file(data("v1/NEWPORT.RAW"), dir.file("NEWPORT.V2"));  // a V1 whatever its name
  dir.write("notes.V2", "not a record\n");
  RunResult r = run(dir, {"-d", "out", "X.AT2", "X.DT2", "CE89146.V2", "CE89146.V1", "CE89146.V3",
                          "CE23837.V1C", "NEWPORT.V2", "notes.V2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: notes.V2:1: " + formats::unknown_kind_text() +
                       "\ncdmg2csv: converted 7 of 8 files; 1 refused\n");
  std::vector<std::string> tables;
  for (const auto& e : fs::directory_iterator(dir.file("out")))
    tables.push_back(e.path().filename().string());
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, e2e_test::with_metadata({"CE23837.v1c.csv", "CE89146.csv", "CE89146.v1.csv",
                                             "CE89146.v3.csv", "NEWPORT.v2.csv", "X.at2.csv",
                                             "X.dt2.csv"}));
  EXPECT_EQ(dir.read("out/X.dt2.csv").substr(0, 9), "time (s),");
  EXPECT_NE(dir.read("out/X.dt2.csv").find("(CM)\"\n"), std::string::npos);
  EXPECT_EQ(dir.read("out/CE89146.v3.csv").substr(0, 7), "source,");
  EXPECT_NE(dir.read("out/NEWPORT.v2.csv").find("time (s)"), std::string::npos);
}

// The one-table form: kinds join when their rows can be shared, and each refusal says why.
TEST(Kinds, OneTableJoinsKindsOrSaysWhy) {
  REQUIRE_DATA();
  TempDir dir;
  const std::string at2 = data("at2/RSN763_LOMAP_GIL067.AT2");
  const std::string v2 = data("v2/CE89146.V2");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string first_rows;  // what the table begins with, when written
  };
  const Row rows[] = {
      {{at2, v2},
       0,
       "",
       "time (s),\"Loma Prieta, 10/18/1989, Gilroy - Gavilan Coll., 67 (G)\",Chan 1: 360 Deg "
       "(cm/sec2),Chan 2: Up (cm/sec2),Chan 3: 90 Deg (cm/sec2)\n"
       "0.0000,-0.8075668E-03,-0.000010,-0.000020,0.000108\n"},
      {{data("cosmos/CE23837.V1C")},
       0,
       "",
       "time (s),CE-23837 Chan 1: 360 deg (g),CE-23837 Chan 2: Up (g),CE-23837 Chan 3: 90 deg "
       "(g)\n0.000,-0.000023,-0.000079,-0.000017\n"},
      {{data("v1/NEWPORT.RAW"), v2},
       1,
       "cdmg2csv: " + data("v1/NEWPORT.RAW") +
           ":1: time-value pairs make a table of their own: convert this file alone, or with "
           "-d\n",
       ""},
      {{data("at2/IELC180.DT2")},
       1,
       "cdmg2csv: " + data("at2/IELC180.DT2") + ":3: holds displacement, not acceleration\n",
       ""},
      {{"-q", "displ", data("at2/IELC180.DT2")},
       0,
       "",
       "time (s),\"IMPERIAL VALLEY 5/19/40 0439, EL CENTRO ARRAY #9, 180 (USGS STATION 117) "
       "(CM)\"\n0.00000,0.3299551E+00\n"},
      {{data("v3/CE89146.V3")},
       1,
       "cdmg2csv: " + data("v3/CE89146.V3") +
           ":1: V3 file (response spectra): use -q spectra or -d\n",
       ""},
      {{"-q", "spectra", v2},
       1,
       "cdmg2csv: " + v2 +
           ":1: V2 file holds no spectra: convert it without -q spectra, or with -d\n",
       ""},
      {{"-q", "spectra", data("v3/CE89146.V3")},
       0,
       "",
       "source,channel,damping,period (sec),FAS (in/sec),Sd (in),Sv (in/sec),Sa (g),PSSV "
       "(in/sec),ttSd (sec),ttSv (sec),ttSa (sec)\n" +
           data("v3/CE89146.V3") +
           ",Chan 1: 360 Deg,0.050,0.040,,0.131E-02,0.566E-01,0.838E-01,0.206E+00,0.306E+02,0."
           "306E+02,0.306E+02\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    std::vector<std::string> args = {"-o", "t.csv"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    fs::remove(dir.file("t.csv"));
    RunResult r = run(dir, args);
    EXPECT_EQ(r.exit_code, row.status);
    EXPECT_EQ(r.err, row.err);
    if (row.status == 0) {
      EXPECT_EQ(dir.read("t.csv").substr(0, row.first_rows.size()), row.first_rows);
    } else {
      EXPECT_FALSE(dir.exists("t.csv"));
    }
  }
}

// In a processed zip the V3 members make the spectra table and are skipped in a time-series run,
// and the other way round; an archive left with nothing of the sort asked for is refused.
TEST(Kinds, ArchivesGiveSpectraOrTimeSeries) {
  REQUIRE_DATA();
  TempDir dir;
  const std::string zip = data("v2/petrolia_25apr1992_ce89324p.zip");
  RunResult series = run(dir, {"-o", "series.csv", zip});
  EXPECT_EQ(series.exit_code, 0) << series.err;
  RunResult spectra = run(dir, {"-q", "spectra", "-o", "spectra.csv", zip});
  EXPECT_EQ(spectra.exit_code, 0) << spectra.err;
  EXPECT_EQ(dir.read("series.csv").substr(0, 9), "time (s),");
  EXPECT_EQ(dir.read("spectra.csv").substr(0, 7), "source,");
  const std::string text = synthetic::v2_file({1, 3, 200, true});
  ASSERT_EQ(synthetic::write_zip(dir.file("only.zip"), {{"A.V2", text, true}}), "");
  RunResult none = run(dir, {"-q", "spectra", "-o", "none.csv", "only.zip"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "cdmg2csv: only.zip: no V3 file in the archive: refused\n");
  EXPECT_FALSE(dir.exists("none.csv"));
}

// Members of every kind in one zip, found by their content like plain files: -d names each table
// by its kind, and V2 and COSMOS records of one interval share one table.
TEST(Kinds, ArchiveMembersOfEveryKindAndAJoinedTable) {
  REQUIRE_DATA();
  TempDir dir;
  const std::string v2 = test_support::read_file(data("v2/CE89146.V2"));
  const std::string cosmos = test_support::read_file(data("cosmos/CE23837.V1C"));
  ASSERT_EQ(
      synthetic::write_zip(dir.file("mix.zip"),
                           {{"A.V2", v2, true},
                            {"B.V1C", cosmos, true},
                            {"C.V1", test_support::read_file(data("v1/CE89146.V1")), true},
                            {"D.AT2", test_support::read_file(data("at2/NIS090.AT2")), true}}),
      "");
  RunResult r = run(dir, {"-d", "out", "-j2", "mix.zip"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "cdmg2csv: converted 4 of 4 files; 0 refused\n");
  std::vector<std::string> tables;
  for (const auto& e : fs::directory_iterator(dir.file("out/mix")))
    tables.push_back("mix/" + e.path().filename().string());
  tables.push_back("catalog.csv");
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, e2e_test::with_metadata(
                        {"mix/A.csv", "mix/B.v1c.csv", "mix/C.v1.csv", "mix/D.at2.csv"}));

  dir.write("A.V2", v2);
  dir.write("B.V1C", cosmos);
  r = run(dir, {"-o", "t.csv", "A.V2", "B.V1C"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string first_rows =
      "time (s),Chan 1: 360 Deg (cm/sec2),Chan 2: Up (cm/sec2),Chan 3: 90 Deg (cm/sec2),"
      "CE-23837 Chan 1: 360 deg (g),CE-23837 Chan 2: Up (g),CE-23837 Chan 3: 90 deg (g)\n"
      "0.000,-0.000010,-0.000020,0.000108,-0.000023,-0.000079,-0.000017\n";
  EXPECT_EQ(dir.read("t.csv").substr(0, first_rows.size()), first_rows);
}

}  // namespace
