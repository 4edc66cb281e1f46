// The real V1 files beside the repository, through the reader and the table writer, against
// tables built here independently from the files' records (fields cut by position, digits
// copied); damaged copies of them, refused at the right record; and the kind of every real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/kinds.hpp"
#include "series/table.hpp"
#include "tests/support/process.hpp"
#include "v1/reader.hpp"

namespace {

namespace fs = std::filesystem;

std::string v1_dir() {
  // Real files sit in a "v1" directory under the shared data directory.
  return test_support::shared_data_dir() + "/v1";
}

bool present(const std::string& path) {
  // The error_code overload makes an unreadable or missing path count as absent rather than throw.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// --- the expectation, from the records --------------------------------------------------------

std::vector<std::string> lines_of(const std::string& bytes) {
  // Splits at '\n' and drops one trailing '\r' per line; getline gives no empty final line when
  // the bytes end with a line end.
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string trimmed(const std::string& s) {
  // Trims blanks only; tabs and other whitespace stay.
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A number as a table cell: blanks off, '+' dropped, a 0 before a bare point and after a final
// one.
std::string cell(std::string s) {
  // Turns "  -.000007" into "-0.000007" and "+12." into "12.0", matching how the table writer
  // prints numbers.
  s = trimmed(s);
  std::string sign;
  if (s[0] == '-' || s[0] == '+') {
    if (s[0] == '-') sign = "-";
    s.erase(0, 1);
  }
  if (s[0] == '.') s.insert(0, "0");
  if (s.back() == '.') s += '0';
  return sign + s;
}

// Runs of blanks made one, the ends trimmed.
std::string collapsed(const std::string& s) {
  // "Chan  1: 360 Deg " becomes "Chan 1: 360 Deg", as channel names appear in table headers.
  std::istringstream in(s);
  std::string word;
  std::string out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

struct Expected {
  std::string name;
  std::string unit;
  std::vector<std::string> times;  // cells; empty when evenly sampled
  std::vector<std::string> values;
  // Set only for descriptor blocks; it stays 0 for pairs, whose times come from the records.
  int rate = 0;
};

// The words of a record, split at blanks.
std::vector<std::string> words(const std::string& record) {
  std::istringstream in(record);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The channels of a V1 file as its records say, read by words and positions only.
std::vector<Expected> expected_channels(const std::vector<std::string>& lines) {
  // Walks block by block until a blank record or the end. i is the 0-based index of a block's
  // first record, so lines[i + 6] is block record 7, lines[i + 10] is record 11 and lines[i + 27]
  // is record 28.
  std::vector<Expected> out;
  std::size_t i = 0;
  while (i < lines.size() && !trimmed(lines[i]).empty()) {
    EXPECT_EQ(upper(lines[i].substr(0, 29)), "UNCORRECTED ACCELEROGRAM DATA") << "record " << i + 1;
    Expected e;
    e.name = collapsed(lines[i + 6]);
    // Record 11: "No. of Points = <n> ..."; record 28: "<n> Accelerogram points at <rate>
    // pts/sec in units of <unit> . Format: (<k>f<w>.<d>)", or the first pairs.
    const std::vector<std::string> count = words(lines[i + 10]);
    EXPECT_EQ(upper(count.at(2)), "POINTS");
    // The words of "No. of Points = <n>" are No., of, Points, = and n, so the count is word 4.
    const std::size_t n = std::stoul(count.at(4));
    const std::vector<std::string> d = words(lines[i + 27]);
    std::size_t next = 0;
    // A descriptor's second word is "Accelerogram"; any other record 28 is taken as the first
    // pairs.
    if (d.size() > 1 && upper(d[1]) == "ACCELEROGRAM") {
      EXPECT_EQ(std::stoul(d[0]), n);
      EXPECT_EQ(upper(d[5]), "PTS/SEC");
      // In "<n> Accelerogram points at <rate> pts/sec in units of <unit>", the rate is word 4 and
      // the unit word 9; stoi keeps only the whole part, which is enough for the integer rates of
      // these files.
      e.rate = std::stoi(d[4]);
      e.unit = d[9];
      const std::string& layout = d.back();  // "(8f9.6)"
      const std::size_t f = layout.find_first_of("fF");
      // For "(8f9.6)" the 'f' is at index 2, so k is "8" and w is the one character between 'f'
      // and '.', "9".
      const std::size_t k = std::stoul(layout.substr(1, f - 1));
      const std::size_t w = std::stoul(layout.substr(f + 1, layout.find('.') - f - 1));
      for (std::size_t v = 0; v < n; ++v) {
        // Value v lies in record i + 28 + v / k at columns v % k * w; with k = 8 and w = 9, value
        // 10 is in record i + 29, columns 18 to 26.
        e.values.push_back(cell(lines.at(i + 28 + v / k).substr(v % k * w, w)));
      }
      // The index of the end record after ceil(n / k) data records; 13200 values at 8 per record
      // take 1650 records.
      next = i + 28 + (n + k - 1) / k;
    } else {
      // Record 12: "UNITS OF UNCOR ACCEL ARE SEC AND <unit>. ..."
      const std::vector<std::string> units = words(lines[i + 11]);
      EXPECT_EQ(upper(units.at(6)), "AND");
      // In "UNITS OF UNCOR ACCEL ARE SEC AND G/10." the unit is word 7, with one trailing '.'
      // removed by subtracting the bool.
      e.unit = units.at(7).substr(0, units[7].size() - (units[7].back() == '.'));
      for (std::size_t p = 0; p < n; ++p) {
        const std::string& record = lines.at(i + 27 + p / 5);
        // Five pairs of 14 columns per record; pair 7 is in record i + 28, its time at columns 28
        // to 34 and its value at 35 to 41.
        e.times.push_back(cell(record.substr(p % 5 * 14, 7)));
        e.values.push_back(cell(record.substr(p % 5 * 14 + 7, 7)));
      }
      next = i + 27 + (n + 4) / 5;
    }
    EXPECT_EQ(lines.at(next).substr(0, 2), "/&") << "record " << next + 1;
    out.push_back(e);
    // The next block begins on the record right after "/&".
    i = next + 1;
  }
  return out;
}

std::string expected_table(const std::vector<Expected>& channels) {
  // Whether the table uses times is decided by the first channel alone.
  const bool pairs = !channels[0].times.empty();
  bool shared = true;
  for (const Expected& c : channels) shared = shared && c.times == channels[0].times;
  std::string t;
  // A single shared time column heads the table unless channels carry times that differ.
  if (!pairs || shared) t += "time (s)";
  for (const Expected& c : channels) {
    if (pairs && !shared) t += (t.empty() ? "" : ",") + c.name + " time (s)";
    t += (t.empty() ? "" : ",") + c.name + " (" + c.unit + ")";
  }
  t += '\n';
  std::size_t rows = 0;
  for (const Expected& c : channels) rows = std::max(rows, c.values.size());
  for (std::size_t r = 0; r < rows; ++r) {
    std::string row;
    if (!pairs) {
      // The interval in whole milliseconds for the rates of these files.
      EXPECT_EQ(1000 % channels[0].rate, 0);
      const std::size_t ms = r * static_cast<std::size_t>(1000 / channels[0].rate);
      char time[32];
      std::snprintf(time, sizeof time, "%zu.%03zu", ms / 1000, ms % 1000);
      row = time;
    } else if (shared) {
      row = channels[0].times[r];
    }
    // With per-channel time columns the row starts empty, so its first cell takes no comma;
    // otherwise the row already begins with its time.
    bool first = pairs && !shared;
    for (const Expected& c : channels) {
      if (pairs && !shared) {
        row += (first ? "" : ",") + (r < c.times.size() ? c.times[r] : "");
        first = false;
      }
      // A channel shorter than the longest leaves empty cells in the rows past its end.
      row += "," + (r < c.values.size() ? c.values[r] : "");
    }
    t += row + '\n';
  }
  return t;
}

std::string table_of(const series::Reading& r) {
  std::vector<const series::Channel*> columns;
  for (const series::Channel& c : r.channels) columns.push_back(&c);
  series::TableWriter writer(columns);
  std::string out;
  while (!writer.done()) writer.append(out, 1 << 16);
  return out;
}

// The first line where two tables differ, for a readable failure.
std::string first_difference(const std::string& got, const std::string& want) {
  const std::vector<std::string> a = lines_of(got);
  const std::vector<std::string> b = lines_of(want);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)";
    const std::string y = i < b.size() ? b[i] : "(none)";
    if (x != y) return "line " + std::to_string(i + 1) + ": got " + x + ", want " + y;
  }
  return "";
}

// --- the real files ----------------------------------------------------------------------------

struct RealFile {
  const char* name;
  std::size_t channels;
  std::size_t values;      ///< in each channel, as the data centre's notes say
  const char* first_rows;  ///< written out by hand from the file's records
};

// Lets gtest print a parameter as its file name instead of its raw bytes.
void PrintTo(const RealFile& f, std::ostream* os) {
  *os << f.name;
}

class RealV1 : public testing::TestWithParam<RealFile> {};

TEST_P(RealV1, TableEqualsTheRecords) {
  const std::string path = v1_dir() + "/" + GetParam().name;
  // Skipped, not failed, when the real file is not beside the repository.
  if (!present(path)) GTEST_SKIP() << "no real V1 file at " << path;
  const std::string bytes = test_support::read_file(path);
  ASSERT_EQ(formats::kind_of(bytes), formats::Kind::v1);
  const series::Reading r = v1::read_v1(bytes, series::Quantity::accel, series::Fallback::refuse);
  ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
  ASSERT_EQ(r.channels.size(), GetParam().channels);
  for (const series::Channel& c : r.channels) EXPECT_EQ(c.values.size(), GetParam().values);

  // The expectation is built from the file's records by words and column positions only, so it
  // does not share the reader's parsing.
  const std::vector<Expected> expected = expected_channels(lines_of(bytes));
  ASSERT_EQ(expected.size(), GetParam().channels);
  const std::string table = table_of(r);
  const std::string want = expected_table(expected);
  // Sizes are compared first, and whole-table equality goes through EXPECT_TRUE, so a failure
  // reports the first differing line instead of two very long strings.
  EXPECT_EQ(table.size(), want.size());
  EXPECT_TRUE(table == want) << first_difference(table, want);
  EXPECT_EQ(table.substr(0, std::string(GetParam().first_rows).size()), GetParam().first_rows);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealV1,
    testing::Values(
        RealFile{"CE89146.V1", 3, 13200,
                 "time (s),Chan 1: 360 Deg (g),Chan 2: Up (g),Chan 3: 90 Deg (g)\n"
                 "0.000,0.000010,0.000013,-0.000013\n0.005,0.000010,0.000056,0.000020\n"},
        RealFile{"NEWPORT.RAW", 3, 12080,
                 "time (s),CHAN 1: 90 DEG (G/10),CHAN 2: UP (G/10),CHAN 3: 360 DEG (G/10)\n"
                 "0.000,0.016,-0.013,-0.028\n0.005,0.016,-0.013,-0.028\n"}),
    [](const testing::TestParamInfo<RealFile>& info) {
      std::string name = info.param.name;
      // Parameter names may hold only letters, digits and '_', so "CE89146.V1" becomes
      // "CE89146_V1".
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

// --- damaged copies ----------------------------------------------------------------------------

std::string replace_record(std::string file, std::size_t record, const std::string& text) {
  std::size_t at = 0;
  for (std::size_t r = 1; r < record; ++r) at = file.find('\n', at) + 1;
  std::size_t end = file.find('\n', at);
  if (end > at && file[end - 1] == '\r') --end;
  return file.replace(at, end - at, text);
}

// Removes the record together with its line end, so every later record moves up by one.
std::string delete_record(const std::string& file, std::size_t record) {
  std::size_t at = 0;
  for (std::size_t r = 1; r < record; ++r) at = file.find('\n', at) + 1;
  return file.substr(0, at) + file.substr(file.find('\n', at) + 1);
}

std::string cut_before_record(const std::string& file, std::size_t record) {
  std::size_t at = 0;
  for (std::size_t r = 1; r < record; ++r) at = file.find('\n', at) + 1;
  return file.substr(0, at);
}

TEST(RealV1Damaged, RefusedAtTheRecord) {
  const std::string newer_path = v1_dir() + "/CE89146.V1";
  const std::string older_path = v1_dir() + "/NEWPORT.RAW";
  if (!present(newer_path) || !present(older_path)) {
    GTEST_SKIP() << "no real V1 files in " << v1_dir();
  }
  const std::string newer = test_support::read_file(newer_path);
  const std::string older = test_support::read_file(older_path);
  const std::vector<std::string> n = lines_of(newer);
  const std::vector<std::string> o = lines_of(older);
  struct Case {
    const char* name;
    std::string file;
    std::size_t record;
    std::string what;
    series::Quantity quantity = series::Quantity::accel;
  };
  // CE89146.V1 blocks hold 13200 values at 8 per record, so 1650 data records and 27 + 1 + 1650 +
  // 1 = 1679 records a block: the second starts at 1680 with data from 1708, the third has its
  // descriptor at 3386. Deleting 1692 moves the second descriptor to 1706; doubling 1700 moves it
  // to 1708. NEWPORT.RAW blocks hold 12080 pairs in 2416 records; a count of 12085 needs 2417, and
  // the second block's "/&" is at 4888. n[781] is record 782, since lines are 0-based.
  const Case cases[] = {
      {"a letter in a value",
       replace_record(newer, 782, n[781].substr(0, 27) + " -.0000X7" + n[781].substr(36)), 782,
       "field 4 is not a number: \"-.0000X7\""},
      {"cut in the second channel", cut_before_record(newer, 2000), 2000,
       "file ends inside the data: expected 1650 records from record 1708"},
      {"rate of the third channel",
       replace_record(
           newer, 3386,
           " 13200 Accelerogram points at 300 pts/sec in units of g .      Format: (8f9.6)"),
       3386, "rate 300 pts/sec: its interval has no exact decimal form"},
      {"a record lost in the header", delete_record(newer, 1692), 1706,
       "a descriptor on record 27 of the channel block, expected on record 28: a header record "
       "is missing"},
      {"a record too many in the header", replace_record(newer, 1700, n[1699] + "\r\n" + n[1699]),
       1708,
       "a descriptor on record 29 of the channel block, expected on record 28: a header record "
       "too many"},
      {"velocity asked", newer, 28, "holds acceleration, not velocity", series::Quantity::veloc},
      {"count of the second channel",
       replace_record(older, 2455, o[2454].substr(0, 15) + "  12085" + o[2454].substr(22)), 4888,
       "end-of-channel record after 2416 of the 2417 data records the count needs"},
      {"unit of the third channel", replace_record(older, 4900, "UNITS OF UNCOR ACCEL ARE SEC AND"),
       4900,
       "expected \"UNITS OF UNCOR ACCEL ARE SEC AND <unit>.\" on record 12 of the channel block: "
       "\"UNITS OF UNCOR ACCEL ARE SEC AND\""},
      {"a time with two points",
       replace_record(older, 100, o[99].substr(0, 14) + " 1..225" + o[99].substr(21)), 100,
       "time of pair 2 is not a number: \"1..225\""},
      {"displacement asked", older, 11, "holds acceleration, not displacement",
       series::Quantity::displ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Always refuse, so the quantity cases fail at the first block's descriptor record: 28 for
    // newer, 11 for older.
    const series::Reading r = v1::read_v1(c.file, c.quantity, series::Fallback::refuse);
    ASSERT_TRUE(r.refusal.has_value());
    EXPECT_EQ(r.refusal->record, c.record);
    EXPECT_EQ(r.refusal->what, c.what);
  }
}

// --- kinds -------------------------------------------------------------------------------------

TEST(RealKinds, OnlyTheV1FilesAreV1) {
  const fs::path root = test_support::shared_data_dir();
  std::error_code ec;
  if (!fs::is_directory(root / "v1", ec)) GTEST_SKIP() << "no real files at " << root.string();
  std::size_t v1_files = 0;
  // Walks every file under the shared data directory, not just the "v1" subdirectory, skipping
  // notes and archives.
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext == ".md" || ext == ".zip") continue;
    const std::string bytes = test_support::read_file(entry.path().string());
    // A file must be V1 exactly when its parent directory is named "v1", and every ".V2" file must
    // also be recognized as V2.
    const bool in_v1 = entry.path().parent_path().filename() == "v1";
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(formats::kind_of(bytes) == formats::Kind::v1, in_v1);
    if (entry.path().extension() == ".V2") {
      EXPECT_EQ(formats::kind_of(bytes), formats::Kind::v2);
    }
    v1_files += in_v1;
  }
  // Exactly the two files used by the tests above must be found as V1.
  EXPECT_EQ(v1_files, 2u);
}

}  // namespace
