// -u and --utc through the command line: values in another unit (the point moved, products by
// gravity exact, quotients by it correctly rounded), times as instants in UTC, and what is
// refused or a usage error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/v1/v1_file.hpp"
#include "tests/v2/v2_file.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr auto* run = &test_support::run_args;

constexpr auto* data = &test_support::shared_data;

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(by, at)) != std::string::npos; at = end + 1) {
    parts.push_back(text.substr(at, end - at));
  }
  if (at < text.size()) parts.push_back(text.substr(at));
  return parts;
}

// A V2 file of one channel whose fields of 10 touch when a value fills them, with a start time
// in its 5th record ("" keeps the fixture's plain record).
std::string v2_file(const std::vector<std::string>& values, const std::string& start = "",
                    const std::string& interval = ".010") {
  v2_test::Block b;
  b.values = values;
  b.layout = "8f10.6";
  b.interval = interval;
  std::string text = v2_test::block_text(b);
  if (!start.empty()) {
    const std::string plain = "header record 5\n";
    text.replace(text.find(plain), plain.size(),
                 "89146-L2500-12044.02                 Start time:  " + start + "\n");
  }
  return text;
}

// Metres: the point moved two places in each quantity, digit for digit, written by hand.
TEST(Units, MetresMoveThePointOfTouchingFields) {
  TempDir dir;
  dir.write("A.V2", v2_file({"-12.345678", "-99.999999", ".000001", "99.999999", "-.000000",
                             "10.000000", "-1.500000", "3.000010", "7.000000"}));
  const std::string rows =
      "0.000,-0.12345678\n0.010,-0.99999999\n0.020,0.00000001\n0.030,0.99999999\n"
      "0.040,-0.00000000\n0.050,0.10000000\n0.060,-0.01500000\n0.070,0.03000010\n"
      "0.080,0.07000000\n";
  const struct {
    const char* quantity;
    const char* unit;
    const char* header;
  } cases[] = {
      {"accel", "m/s2", "time (s),Chan 1: 360 Deg (m/s2)\n"},
      {"veloc", "m/s", "time (s),Chan 1: 360 Deg (m/s)\n"},
      {"displ", "m", "time (s),Chan 1: 360 Deg (m)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    RunResult r = run(dir, {"-q", c.quantity, "-u", c.unit, "A.V2"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.header + rows);
  }
  // Several files join into one table of converted values, whatever the number of jobs.
  dir.write("B.V2", dir.read("A.V2"));
  std::string joined = "time (s),Chan 1: 360 Deg (m/s2),Chan 1: 360 Deg (m/s2)\n";
  for (std::size_t at = 0; at < rows.size();) {
    const std::size_t end = rows.find('\n', at);
    const std::string row = rows.substr(at, end - at);
    joined += row + row.substr(row.find(',')) + "\n";
    at = end + 1;
  }
  for (const char* jobs : {"-j1", "-j4"}) {
    RunResult r = run(dir, {jobs, "-u", "m/s2", "A.V2", "B.V2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, joined) << jobs;
  }
  // Already in the unit asked for: the file's digits, the unit named as asked.
  RunResult same = run(dir, {"--unit=cm/s2", "A.V2"});
  EXPECT_EQ(same.exit_code, 0);
  RunResult plain = run(dir, {"A.V2"});
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')), "time (s),Chan 1: 360 Deg (cm/sec2)");
  EXPECT_EQ(same.out, "time (s),Chan 1: 360 Deg (cm/s2)" + plain.out.substr(plain.out.find('\n')));
}

// value · 10^-6 cm/s² in g, by long division in the test: count + 1 significant digits, the
// last rounded half to even (980665 is odd: a quotient is never exactly half-way). `from_half`:
// how far the dropped remainder lies from half-way, in 1/980665 of the last place, times 2.
struct InG {
  std::string text;
  std::int64_t from_half;
};

InG in_g(bool negative, std::uint64_t digits) {
  const std::size_t count = std::to_string(digits).size();
  std::uint64_t bound = 1;
  for (std::size_t i = 0; i < count; ++i) bound *= 10;
  // digits · 10^k / 980665 with count + 1 digits: g = that · 10^-(k+3).
  int k = 0;
  std::uint64_t dividend = digits;
  while (dividend / 980665 < bound) {
    dividend *= 10;
    ++k;
  }
  std::uint64_t q = dividend / 980665;
  const std::uint64_t r = dividend % 980665;
  if (2 * r > 980665) ++q;
  if (q == 10 * bound) {
    q /= 10;
    --k;
  }
  std::string text = std::to_string(q);
  const auto decimals = static_cast<std::size_t>(k + 3);
  if (text.size() <= decimals) text.insert(0, decimals + 1 - text.size(), '0');
  text.insert(text.size() - decimals, 1, '.');
  return {(negative ? "-" : "") + text, 2 * static_cast<std::int64_t>(r) - 980665};
}

// Quotients by gravity whose dropped part lies within 1/500 of the last place from half-way,
// of one to eight digits, each sign.
TEST(Units, GravityRoundsCorrectlyNearHalfWay) {
  std::vector<std::string> fields;
  std::vector<std::string> expected;
  for (std::uint64_t start : {1u, 1234u, 98066u, 1000000u, 9806650u, 12345678u, 99000000u}) {
    int found = 0;
    for (std::uint64_t d = start; found < 4 && d < start + 3000000; ++d) {
      const InG g = in_g(found % 2 == 1, d);
      if (g.from_half > 2000 || g.from_half < -2000) continue;
      std::string field = std::to_string(d);
      if (field.size() <= 6) field.insert(0, 7 - field.size(), '0');
      field.insert(field.size() - 6, 1, '.');
      if (field[0] == '0') field.erase(0, 1);  // as the files write it: ".001234"
      fields.push_back((found % 2 == 1 ? "-" : "") + field);
      expected.push_back(g.text);
      ++found;
    }
    ASSERT_EQ(found, 4) << "near " << start;
  }
  TempDir dir;
  dir.write("A.V2", v2_file(fields));
  RunResult r = run(dir, {"-u", "g", "A.V2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> rows = split(r.out, '\n');
  ASSERT_EQ(rows.size(), fields.size() + 1);
  EXPECT_EQ(rows[0], "time (s),Chan 1: 360 Deg (g)");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i]);
    EXPECT_EQ(split(rows[i + 1], ',').at(1), expected[i]);
  }
}

// A V1 file in g: every value times 980.665 exactly, three decimals more than the file's.
TEST(Units, GravityToCentimetresOnARealV1File) {
  if (!fs::exists(data("v1/CE89146.V1"))) GTEST_SKIP() << "no real data at " << data("v1");
  TempDir dir;
  fs::copy_file(data("v1/CE89146.V1"), dir.file("X.V1"));
  RunResult plain = run(dir, {"X.V1"});
  RunResult cm = run(dir, {"-u", "cm/s2", "X.V1"});
  ASSERT_EQ(cm.exit_code, 0) << cm.err;
  const std::vector<std::string> a = split(plain.out, '\n');
  const std::vector<std::string> b = split(cm.out, '\n');
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a[0], "time (s),Chan 1: 360 Deg (g),Chan 2: Up (g),Chan 3: 90 Deg (g)");
  EXPECT_EQ(b[0], "time (s),Chan 1: 360 Deg (cm/s2),Chan 2: Up (cm/s2),Chan 3: 90 Deg (cm/s2)");
  EXPECT_EQ(b[1], "0.000,0.009806650,0.012748645,-0.012748645");  // by hand
  for (std::size_t row = 1; row < a.size(); ++row) {
    const std::vector<std::string> x = split(a[row], ',');
    const std::vector<std::string> y = split(b[row], ',');
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(x[0], y[0]);
    for (std::size_t c = 1; c < x.size(); ++c) {
      std::string v = x[c];
      const bool negative = v[0] == '-';
      if (negative) v.erase(0, 1);
      const std::size_t point = v.find('.');
      const std::size_t decimals = v.size() - point - 1;
      v.erase(point, 1);
      std::string product = std::to_string(std::stoull(v) * 980665);
      if (product.size() <= decimals + 3) product.insert(0, decimals + 4 - product.size(), '0');
      product.insert(product.size() - decimals - 3, 1, '.');
      ASSERT_EQ(y[c], (negative ? "-" : "") + product) << "row " << row << " value " << x[c];
    }
  }
}

TEST(Units, RawCountsKeepTheirUnitAndUnknownUnitsAreRefused) {
  TempDir dir;
  std::string odd = v2_file({"1.000000", "2.000000"});
  odd.replace(odd.find("cm/sec2"), 7, "furlong");
  dir.write("ODD.V2", odd);
  RunResult r = run(dir, {"-u", "m/s2", "ODD.V2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "cdmg2csv: ODD.V2:46: unit 'furlong' is not one this program knows: its values "
            "cannot be written in m/s2\n");
  const std::string counts = data("cosmos/NP1795-n.305.v0c");
  if (!fs::exists(counts)) GTEST_SKIP() << "no real data at " << counts;
  fs::copy_file(counts, dir.file("X.v0c"));
  RunResult plain = run(dir, {"X.v0c"});
  RunResult asked = run(dir, {"-u", "m/s2", "X.v0c"});
  EXPECT_EQ(asked.exit_code, 0);
  EXPECT_NE(plain.out.find("(counts)"), std::string::npos);
  EXPECT_EQ(asked.out, plain.out);
}

TEST(Utc, RealV2FirstAndLastRows) {
  if (!fs::exists(data("v2/CE89146.V2"))) GTEST_SKIP() << "no real data at " << data("v2");
  TempDir dir;
  fs::copy_file(data("v2/CE89146.V2"), dir.file("X.V2"));
  RunResult r = run(dir, {"--utc", "X.V2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> rows = split(r.out, '\n');
  ASSERT_EQ(rows.size(), 12001u);
  // Start time:  2/13/12, 21:06:45.0 UTC; 12000 samples at .005 sec.
  EXPECT_EQ(rows[0],
            "time (UTC),Chan 1: 360 Deg (cm/sec2),Chan 2: Up (cm/sec2),Chan 3: 90 Deg (cm/sec2)");
  EXPECT_EQ(rows[1], "2012-02-13T21:06:45.000Z,-0.000010,-0.000020,0.000108");
  EXPECT_EQ(rows[2], "2012-02-13T21:06:45.005Z,-0.000009,-0.000020,0.000111");
  EXPECT_EQ(rows[12000], "2012-02-13T21:07:44.995Z,0.000537,0.000778,0.001511");
}

TEST(Utc, JoinedFilesMustStartAtOneInstant) {
  TempDir dir;
  const std::vector<std::string> values = {"1.000000", "-.500000"};
  dir.write("A.V2", v2_file(values, "2/28/12, 23:59:59.99 UTC (GPS)", ".005"));
  dir.write("SAME.V2", v2_file(values, "2/28/12, 23:59:59.990 UTC (GPS)", ".005"));
  dir.write("LATE.V2", v2_file(values, "2/28/12, 23:59:59.995 UTC (GPS)", ".005"));
  dir.write("PDT.V2", v2_file(values, "2/28/12, 15:59:59.99 PDT", ".005"));
  dir.write("NONE.V2", v2_file(values));
  // Two channels of one file, the second block (from record 53) starting later.
  dir.write("TWO.V2", v2_file(values, "2/28/12, 23:59:59.99 UTC (GPS)", ".005") +
                          v2_file(values, "2/28/12, 23:59:59.995 UTC (GPS)", ".005"));
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--utc", "A.V2", "SAME.V2"},
       0,
       "time (UTC),Chan 1: 360 Deg (cm/sec2),Chan 1: 360 Deg (cm/sec2)\n"
       "2012-02-28T23:59:59.990Z,1.000000,1.000000\n"
       "2012-02-28T23:59:59.995Z,-0.500000,-0.500000\n",
       ""},
      {{"--utc", "A.V2", "LATE.V2"},
       1,
       "",
       "cdmg2csv: LATE.V2:5: start time 2012-02-28T23:59:59.995Z differs from "
       "2012-02-28T23:59:59.99Z in A.V2:5: the rows of one table must fall on the same "
       "instants\n"},
      {{"--utc", "PDT.V2"}, 1, "", "cdmg2csv: PDT.V2:5: start time not given in UTC\n"},
      {{"--utc", "TWO.V2"},
       1,
       "",
       "cdmg2csv: TWO.V2:57: start time 2012-02-28T23:59:59.995Z differs from "
       "2012-02-28T23:59:59.99Z in record 5: their rows cannot share instants\n"},
      {{"--utc", "A.V2", "NONE.V2"}, 1, "", "cdmg2csv: NONE.V2:5: start time not given in UTC\n"},
      // Without --utc the start is not needed.
      {{"NONE.V2"}, 0, "time (s),Chan 1: 360 Deg (cm/sec2)\n0.000,1.000000\n0.010,-0.500000\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // One table per file: the file without a start is refused, the other written.
  RunResult d = run(dir, {"--utc", "-u", "m/s2", "-d", "out", "A.V2", "NONE.V2"});
  EXPECT_EQ(d.exit_code, 1);
  EXPECT_EQ(d.err,
            "cdmg2csv: NONE.V2:5: start time not given in UTC\n"
            "cdmg2csv: converted 1 of 2 files; 1 refused\n");
  EXPECT_EQ(dir.read("out/A.csv"),
            "time (UTC),Chan 1: 360 Deg (m/s2)\n"
            "2012-02-28T23:59:59.990Z,0.01000000\n"
            "2012-02-28T23:59:59.995Z,-0.00500000\n");
}

// A V1 file of time-value pairs in g/10: its own times added to its start, its values times
// 98.0665.
TEST(Utc, PairsAddTheirOwnTimesToTheStart) {
  std::vector<std::string> header = v1_test::kOlderHeader;
  header[3] = "13160-S1690-92184.03                 START TIME:  6/28/92, 23:59:59.99 UTC";
  const std::vector<std::string> pairs = {"   .000   .016   .005  -.016  .0125    1.0"};
  std::vector<std::string> block = v1_test::header(header, "CHAN  1:  90 DEG", 3);
  block.insert(block.end(), pairs.begin(), pairs.end());
  block.push_back("/&  ----------  END OF DATA FOR CHANNEL  1  ----------");
  TempDir dir;
  dir.write("P.RAW", v1_test::text(block));
  RunResult r = run(dir, {"--utc", "-u", "cm/s2", "P.RAW"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "time (UTC),CHAN 1: 90 DEG (cm/s2)\n"
            "1992-06-28T23:59:59.990Z,1.5690640\n"
            "1992-06-28T23:59:59.995Z,-1.5690640\n"
            "1992-06-29T00:00:00.0025Z,98.06650\n");
}

TEST(Options, UnitsAndUtcUsageErrors) {
  TempDir dir;
  dir.write("A.V2", v2_file({"1.000000"}));
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-u", "furlong", "A.V2"}, "invalid unit 'furlong' (cm/s2, m/s2, g, cm/s, m/s, cm or m)"},
      {{"-u", "M/S2", "A.V2"}, "invalid unit 'M/S2' (cm/s2, m/s2, g, cm/s, m/s, cm or m)"},
      {{"-u", "cm", "A.V2"}, "unit 'cm' does not apply to acceleration (-q accel)"},
      {{"--unit=g", "-q", "displ", "A.V2"}, "unit 'g' does not apply to displacement (-q displ)"},
      {{"-q", "veloc", "-u", "m/s2", "A.V2"}, "unit 'm/s2' does not apply to velocity (-q veloc)"},
      {{"-u", "m/s2", "-q", "spectra", "A.V2"},
       "-u does not apply to spectra: their table keeps the files' units"},
      {{"--utc", "-q", "spectra", "A.V2"}, "--utc does not apply to spectra: they have no times"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    RunResult r = run(dir, args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("cdmg2csv: ") + message +
                         "\nTry 'cdmg2csv --help' for more information.\n");
  }
}

}  // namespace
