// Each real COSMOS file beside the repository (../shared/data/cosmos), read and written as a
// table, against a table built here from the file by other means: header lines matched by
// patterns, every value cut from its columns by position, the time from the interval in whole
// milliseconds. Absent files skip with a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cosmos/reader.hpp"
#include "series/table.hpp"
#include "tests/support/process.hpp"

namespace {

// The file's bytes, or "" when it is absent.
std::string read_if_present(const std::string& path) {
  // Opened in binary mode so any carriage returns reach lines_of intact. A missing or unreadable
  // file leaves the stream empty, and the test skips on "".
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// Splits on '\n' and drops one trailing '\r', so CRLF and LF files give the same lines. A final
// newline adds no empty line: "a\r\nb\n" gives {"a", "b"}. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = lf + 1;
  }
  return lines;
}

// Strips spaces only, not tabs. An all-space string gives "".
std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Collapses every whitespace run to one space and drops it at both ends: "  90   Deg " becomes "90
// Deg".
std::string words(const std::string& s) {
  std::string out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A number as a table shows it: no '+', a zero before a point that begins the digits.
std::string cell(std::string v) {
  // Worked through: "-.000023" keeps "-" and becomes "-0.000023"; "+5" becomes "5".
  std::string sign;
  if (v[0] == '-' || v[0] == '+') {
    if (v[0] == '-') sign = "-";
    v.erase(0, 1);
  }
  if (v[0] == '.') v.insert(0, "0");
  return sign + v;
}

// One acceleration record: its column heading, its interval in whole milliseconds, and its values
// as table text.
struct Column {
  std::string name;
  long ms = 0;
  std::vector<std::string> values;
};

// The acceleration records of the file, by position.
std::vector<Column> expected_columns(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  std::vector<Column> columns;
  std::smatch m;
  std::size_t i = 0;
  // Records follow one another until a blank line or the end of the text. Each record is read at
  // fixed offsets from its first line i: the station code is four lines down and the orientation
  // eight lines down.
  while (i < lines.size() && !trimmed(lines[i]).empty()) {
    Column c;
    EXPECT_TRUE(std::regex_search(lines[i], m, std::regex(R"(v01\.20 with +(\d+) +text lines)")))
        << lines[i];
    // The count of text lines includes line i itself, so i + text_lines is the integer-header
    // count line.
    const std::size_t text_lines = std::stoul(m[1]);
    EXPECT_TRUE(std::regex_search(lines[i + 4], m, std::regex(R"(Code: *(\S+))")));
    const std::string station = m[1];
    // The orientation is everything after the first ':' up to "(Rcrdr", with its spaces collapsed.
    std::string orientation = lines[i + 8].substr(lines[i + 8].find(':') + 1);
    orientation = words(orientation.substr(0, orientation.find("(Rcrdr")));

    std::size_t j = i + text_lines;
    EXPECT_TRUE(std::regex_search(
        lines[j], m, std::regex(R"(^ *\d+ +Integer-header values follow on +(\d+) +lines)")));
    // Skips the count line and the integer values that follow it.
    j += 1 + std::stoul(m[1]);
    EXPECT_TRUE(std::regex_search(
        lines[j], m,
        std::regex(
            R"(^ *\d+ +Real-header values follow on +(\d+) +lines, *Format *= *\((\d+)F(\d+)\.)")));
    const std::size_t real_lines = std::stoul(m[1]);
    const std::size_t per = std::stoul(m[2]);
    const std::size_t width = std::stoul(m[3]);
    // Value 62 (from 1): the interval in milliseconds, whole in every real file.
    const std::string ms = trimmed(lines[j + 1 + 61 / per].substr(61 % per * width, width));
    // regex_match needs the whole cell to be digits with only zeros after the point. "5.000" gives
    // 5; "5.5" fails the expectation.
    EXPECT_TRUE(std::regex_match(ms, m, std::regex(R"((\d+)\.0*)"))) << ms;
    c.ms = std::stol(m[1]);
    j += 1 + real_lines;
    EXPECT_TRUE(std::regex_search(lines[j], m, std::regex(R"(^ *(\d+) +Comment line)")));
    j += 1 + std::stoul(m[1]);

    // Accepts either data-line wording. The lazy unit capture leaves out a trailing '.', and the
    // format's count and width say how the values lie on each line.
    EXPECT_TRUE(std::regex_search(
        lines[j], m,
        std::regex(
            R"(^ *(\d+) +(acceleration|raw accel\.) +pts, .*units *= *(\S+?)\.? *\(\d+\) *,? *Format *= *\((\d+)[IiFfEe](\d+))")))
        << lines[j];
    const std::size_t npts = std::stoul(m[1]);
    const std::string unit = m[3];
    const std::size_t values_per = std::stoul(m[4]);
    const std::size_t value_width = std::stoul(m[5]);
    // Value v sits on line v / values_per, in slot v % values_per. With 8 per line and width 10, v
    // = 19 is on the third data line, at characters 20 to 29.
    for (std::size_t v = 0; v < npts; ++v) {
      const std::string& line = lines[j + 1 + v / values_per];
      c.values.push_back(cell(trimmed(line.substr(v % values_per * value_width, value_width))));
    }
    // Skips the data lines, rounding up: 25 values at 8 per line take 4 lines.
    j += 1 + (npts + values_per - 1) / values_per;
    EXPECT_TRUE(
        std::regex_search(lines[j], m, std::regex(R"(^End-of-data for (.*?) *(acceleration)? *$)")))
        << lines[j];
    c.name = station + " " + words(m[1]) + ": " + orientation + " (" + unit + ")";
    columns.push_back(c);
    // The next record starts on the line after End-of-data.
    i = j + 1;
  }
  return columns;
}

std::string expected_table(const std::vector<Column>& columns) {
  // Needs at least one column. The row count and the interval come from the first column, and a
  // shorter column leaves empty cells.
  std::string t = "time (s)";
  for (const Column& c : columns) t += "," + c.name;
  t += "\n";
  for (std::size_t row = 0; row < columns[0].values.size(); ++row) {
    char time[32];
    const long ms = static_cast<long>(row) * columns[0].ms;
    // The time is row × interval, printed as seconds with three decimals: row 3 at 5 ms gives 15,
    // so "0.015".
    std::snprintf(time, sizeof time, "%ld.%03ld", ms / 1000, ms % 1000);
    t += time;
    for (const Column& c : columns) t += "," + (row < c.values.size() ? c.values[row] : "");
    t += "\n";
  }
  return t;
}

struct RealFile {
  const char* file;
  std::vector<std::string> names;  // the columns, as read from the file by eye
  const char* first_row;           // typed from the file
};

// Lets gtest name each instance by its file in failure output, instead of printing the whole
// struct.
void PrintTo(const RealFile& f, std::ostream* os) {
  *os << f.file;
}

class RealCosmosFile : public testing::TestWithParam<RealFile> {};

TEST_P(RealCosmosFile, ConvertsExactly) {
  const RealFile& f = GetParam();
  const std::string path = test_support::shared_data_dir() + "/cosmos/" + f.file;
  const std::string text = read_if_present(path);
  if (text.empty()) GTEST_SKIP() << "no real file at " << path;

  const series::Reading r =
      cosmos::read_cosmos(text, series::Quantity::accel, series::Fallback::refuse);
  // gtest streams the message only on failure, so refusal is dereferenced only when it is set.
  ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
  std::vector<const series::Channel*> columns;
  for (const series::Channel& c : r.channels) columns.push_back(&c);
  ASSERT_EQ(columns.size(), f.names.size());
  for (std::size_t i = 0; i < columns.size(); ++i) EXPECT_EQ(columns[i]->line, f.names[i]);
  series::TableWriter writer(columns);
  std::string table;
  while (!writer.done()) writer.append(table, 1 << 16);

  const std::vector<Column> expected = expected_columns(text);
  ASSERT_EQ(expected.size(), f.names.size());
  const std::string want = expected_table(expected);
  // The sizes are compared first and the equality is checked through EXPECT_TRUE, so a mismatch
  // does not print two whole tables.
  ASSERT_EQ(table.size(), want.size());
  EXPECT_TRUE(table == want);
  // The first data row is checked against text typed by hand. This ties both the reader and
  // expected_columns to the file as written.
  const std::size_t row1 = table.find('\n') + 1;
  EXPECT_EQ(table.substr(row1, table.find('\n', row1) - row1), f.first_row);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealCosmosFile,
    testing::Values(
        RealFile{"CE23837.V1C",
                 {"CE-23837 Chan 1: 360 deg", "CE-23837 Chan 2: Up", "CE-23837 Chan 3: 90 deg"},
                 "0.000,-0.000023,-0.000079,-0.000017"},
        RealFile{"NCMLI--n.00725272.HNE.--.V1c", {"NC-MLI ChanHNE: 90 Deg"}, "0.000,6.376184e-03"},
        RealFile{"NP1795-n.305.v0c",
                 {"NP-1795 1795.HNE.NP.--: 90 Deg", "NP-1795 1795.HNN.NP.--: 360 Deg",
                  "NP-1795 1795.HNZ.NP.--: Up"},
                 "0.000,-982416,-1341624,-2378630"},
        RealFile{"us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c",
                 {"AK-BMR ChanBNZ: Other"},
                 "0.000,3.437285e-04"}));

// The Alaska V2c holds acceleration only: asked for velocity it is refused at its data line, or
// read in acceleration for the directory run. Its interval is value 62's 5 ms, not value 34's
// 0.020 s.
TEST(RealCosmosFile, OneQuantityFallback) {
  const std::string path = test_support::shared_data_dir() +
                           "/cosmos/us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c";
  const std::string text = read_if_present(path);
  if (text.empty()) GTEST_SKIP() << "no real file at " << path;
  // With Fallback::refuse, asking for velocity from a file that holds only acceleration yields a
  // refusal, not channels.
  const series::Reading refused =
      cosmos::read_cosmos(text, series::Quantity::veloc, series::Fallback::refuse);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->record, 53u);
  EXPECT_EQ(refused.refusal->what, "holds acceleration, not velocity");
  // With only_quantity, the same request succeeds and returns the quantity the file holds.
  const series::Reading read =
      cosmos::read_cosmos(text, series::Quantity::veloc, series::Fallback::only_quantity);
  ASSERT_FALSE(read.refusal);
  ASSERT_EQ(read.channels.size(), 1u);
  EXPECT_EQ(read.channels[0].quantity, series::Quantity::accel);
  // "0.005" is the 5 ms taken from value 62.
  EXPECT_EQ(read.channels[0].interval, "0.005");
  EXPECT_EQ(read.channels[0].values.size(), 42000u);
}

}  // namespace
