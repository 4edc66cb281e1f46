// The real PEER files beside the checkout (../shared/data/at2): each converted through the list
// of kinds and the table writer, against a table built here from the file by other means
// (records split by hand, header fields and values as the words between blanks, times counted
// in integers); the signature on every real file of every kind; an AT2 and a DT2 each in its
// own quantity, as the directory run converts them; an AT2 joined with a V2 file of the same
// interval. Skipped, with the reason, when the folder is absent.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/zip.hpp"
#include "formats/kinds.hpp"
#include "peer/reader.hpp"
#include "series/table.hpp"
#include "tests/support/process.hpp"

namespace {

using series::Fallback;
using series::Quantity;

std::string at2_dir() {
  return test_support::shared_data_dir() + "/at2";
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The records of a file: LF ends one, carriage returns before it are dropped.
std::vector<std::string> records_of(const std::string& text) {
  std::vector<std::string> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    records.push_back(line);
  }
  return records;
}

// A number as the table writes it: no '+', a zero before a bare point, the exponent as written.
std::string cell(std::string v) {
  std::string sign;
  if (v[0] == '-' || v[0] == '+') {
    if (v[0] == '-') sign = "-";
    v.erase(0, 1);
  }
  if (v[0] == '.') v.insert(0, "0");
  return sign + v;
}

// Time i * dt with the decimals of `dt` as written ("0.0050" or ".0050": four).
std::string time_text(std::size_t i, const std::string& dt) {
  const std::size_t point = dt.find('.');
  const std::size_t decimals = point == std::string::npos ? 0 : dt.size() - point - 1;
  std::string digits = dt;
  if (point != std::string::npos) digits.erase(point, 1);
  const unsigned long long t = i * std::stoull(digits);
  std::string s = std::to_string(t);
  if (s.size() <= decimals) s.insert(0, decimals + 1 - s.size(), '0');
  if (decimals > 0) s.insert(s.size() - decimals, ".");
  return s;
}

struct Expected {
  Quantity quantity;
  std::string unit;
  std::string dt;
  std::vector<std::string> values;
  std::string header;  ///< the value column's header cell
  std::string table;
};

// The blank-separated words of a record.
std::vector<std::string> words_of(const std::string& record) {
  std::vector<std::string> words;
  std::istringstream in(record);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The table of a real PEER file, built from its text alone: record 3's first word and the word
// after "UNITS OF", record 4's words in either order of the real files.
Expected expected_of(const std::string& text) {
  Expected e;
  const std::vector<std::string> r = records_of(text);
  const std::vector<std::string> q = words_of(r.at(2));
  const std::vector<std::string> c = words_of(r.at(3));
  EXPECT_GE(q.size(), 7u);
  EXPECT_EQ(q.at(3) + q.at(4) + q.at(5), "INUNITSOF") << r[2];
  e.quantity = q[0] == "ACCELERATION" ? Quantity::accel
               : q[0] == "VELOCITY"   ? Quantity::veloc
                                      : Quantity::displ;
  e.unit = q.at(6);
  if (e.unit.back() == '.') e.unit.pop_back();
  std::size_t npts = 0;
  if (c.at(0) == "NPTS=") {  // NPTS=   7999, DT=   .0050 SEC,
    EXPECT_EQ(c.at(2), "DT=");
    npts = std::stoul(c.at(1));
    e.dt = c.at(3);
  } else {  // 4096    0.0100    NPTS, DT
    EXPECT_EQ(c.at(2) + c.at(3), "NPTS,DT");
    npts = std::stoul(c.at(0));
    e.dt = c.at(1);
  }
  for (std::size_t i = 4; i < r.size(); ++i) {
    for (const std::string& v : words_of(r[i])) e.values.push_back(v);
  }
  EXPECT_EQ(e.values.size(), npts);
  std::string name = r.at(1) + " (" + e.unit + ")";
  e.header = name.find(',') != std::string::npos ? "\"" + name + "\"" : name;
  e.table = "time (s)," + e.header + "\n";
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    e.table += time_text(i, e.dt) + "," + cell(e.values[i]) + "\n";
  }
  return e;
}

std::string table_of(const std::vector<const series::Channel*>& columns) {
  series::TableWriter writer(columns);
  std::string table;
  while (!writer.done()) writer.append(table, 1 << 16);
  return table;
}

struct RealFile {
  const char* name;
  Quantity quantity;
  std::size_t values;
  const char* interval;
  const char* first_row;  ///< written by hand from the file's record 5
};

class RealPeer : public testing::TestWithParam<RealFile> {};

TEST_P(RealPeer, ConvertsExactly) {
  const RealFile& f = GetParam();
  if (!is_dir(at2_dir())) GTEST_SKIP() << "no real PEER files at " << at2_dir();
  const std::string bytes = test_support::read_file(at2_dir() + "/" + f.name);
  const Expected e = expected_of(bytes);
  ASSERT_EQ(e.quantity, f.quantity);
  ASSERT_EQ(e.values.size(), f.values);
  ASSERT_EQ(e.dt, f.interval);

  ASSERT_EQ(formats::kind_of(bytes), formats::Kind::peer);
  const series::Reading r = formats::read(formats::Kind::peer, bytes, f.quantity, Fallback::refuse);
  ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
  ASSERT_EQ(r.channels.size(), 1u);
  const series::Channel& c = r.channels[0];
  EXPECT_EQ(c.quantity, e.quantity);
  EXPECT_EQ(c.unit, e.unit);
  EXPECT_EQ(c.interval, e.dt);
  const std::string table = table_of({&c});
  ASSERT_EQ(table.size(), e.table.size());
  EXPECT_TRUE(table == e.table);
  EXPECT_EQ(table.substr(table.find('\n') + 1, std::string(f.first_row).size()), f.first_row);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealPeer,
    testing::Values(RealFile{"RSN763_LOMAP_GIL067.AT2", Quantity::accel, 7999, ".0050",
                             "0.0000,-0.8075668E-03\n0.0050,-0.8063926E-03\n"},
                    RealFile{"RSN31_PARKF_C08050.AT2", Quantity::accel, 2620, ".0100",
                             "0.0000,0.3529758E-03\n0.0100,0.3477647E-03\n"},
                    RealFile{"NIS090.AT2", Quantity::accel, 4096, "0.0100",
                             "0.0000,0.233833E-06\n0.0100,0.299033E-06\n"},
                    RealFile{"IELC180.DT2", Quantity::displ, 4000, ".01000",
                             "0.00000,0.3299551E+00\n0.01000,0.3294890E+00\n"}),
    [](const testing::TestParamInfo<RealFile>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Every file under the shared data folder (zip members included), with its path.
void each_real_file(const std::string& dir, const std::string& shown,
                    std::vector<std::pair<std::string, std::string>>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(d)) names.emplace_back(entry->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    if (name == "." || name == ".." || name.ends_with(".md")) continue;
    const std::string path = dir + "/" + name;
    if (is_dir(path)) {
      each_real_file(path, shown + name + "/", out);
      continue;
    }
    std::string bytes = test_support::read_file(path);
    if (archive::is_zip(bytes)) {
      std::string error;
      std::unique_ptr<archive::Zip> zip = archive::Zip::open_memory(bytes, error);
      ASSERT_TRUE(zip) << error;
      archive::Buffer member;
      for (const archive::Entry& entry : zip->entries(error)) {
        if (entry.name.ends_with("/")) continue;
        ASSERT_EQ(zip->extract(entry, member), "") << entry.name;
        out.emplace_back(shown + name + "/" + entry.name, std::string(member.view()));
      }
      continue;
    }
    out.emplace_back(shown + name, std::move(bytes));
  }
}

TEST(RealKinds, PeerFilesAndNoOthersHaveTheSignature) {
  if (!is_dir(at2_dir())) GTEST_SKIP() << "no real files at " << test_support::shared_data_dir();
  std::vector<std::pair<std::string, std::string>> files;
  each_real_file(test_support::shared_data_dir(), "", files);
  std::size_t peer = 0;
  std::size_t others = 0;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const bool is_peer = name.starts_with("at2/");
    EXPECT_EQ(peer::looks_like(bytes), is_peer);
    if (is_peer) {
      EXPECT_EQ(formats::kind_of(bytes), formats::Kind::peer);
      ++peer;
    } else {
      EXPECT_NE(formats::kind_of(bytes), formats::Kind::peer);
      ++others;
    }
  }
  EXPECT_EQ(peer, 4u);
  EXPECT_GT(others, 40u);  // the V1, V2, V3, COSMOS and other files, and the zip's 40 members
}

TEST(RealKinds, EachFileInItsOwnQuantityOrRefused) {
  if (!is_dir(at2_dir())) GTEST_SKIP() << "no real PEER files at " << at2_dir();
  // An acceleration and a displacement file, converted as the directory run converts a folder
  // holding both: each in the quantity it holds, with the unit it states.
  const std::string at2 = test_support::read_file(at2_dir() + "/RSN763_LOMAP_GIL067.AT2");
  const std::string dt2 = test_support::read_file(at2_dir() + "/IELC180.DT2");
  const series::Reading a =
      formats::read(formats::kind_of(at2), at2, Quantity::accel, Fallback::only_quantity);
  const series::Reading d =
      formats::read(formats::kind_of(dt2), dt2, Quantity::accel, Fallback::only_quantity);
  ASSERT_FALSE(a.refusal);
  ASSERT_FALSE(d.refusal);
  EXPECT_EQ(table_of({&a.channels.at(0)}), expected_of(at2).table);
  EXPECT_EQ(table_of({&d.channels.at(0)}), expected_of(dt2).table);
  EXPECT_EQ(d.channels[0].quantity, Quantity::displ);
  const std::string head =
      "time (s),\"IMPERIAL VALLEY 5/19/40 0439, EL CENTRO ARRAY #9, 180 (USGS STATION 117) "
      "(CM)\"\n0.00000,0.3299551E+00\n";
  EXPECT_EQ(table_of({&d.channels[0]}).substr(0, head.size()), head);
  // Asked for one quantity only, the other file is refused where it says what it holds.
  const series::Reading refused =
      formats::read(formats::Kind::peer, dt2, Quantity::accel, Fallback::refuse);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->record, 3u);
  EXPECT_EQ(refused.refusal->what, "holds displacement, not acceleration");
  const series::Reading velocity =
      formats::read(formats::Kind::peer, at2, Quantity::veloc, Fallback::refuse);
  ASSERT_TRUE(velocity.refusal);
  EXPECT_EQ(velocity.refusal->what, "holds acceleration, not velocity");
}

TEST(RealKinds, AnAt2JoinedWithAV2OfTheSameInterval) {
  const std::string v2_path = test_support::shared_data_dir() + "/v2/CE89146.V2";
  if (!is_dir(at2_dir()) || !is_dir(test_support::shared_data_dir() + "/v2")) {
    GTEST_SKIP() << "no real files at " << test_support::shared_data_dir();
  }
  const std::string at2 = test_support::read_file(at2_dir() + "/RSN763_LOMAP_GIL067.AT2");
  const std::string v2 = test_support::read_file(v2_path);
  ASSERT_EQ(formats::kind_of(v2), formats::Kind::v2);
  const series::Reading a =
      formats::read(formats::Kind::peer, at2, Quantity::accel, Fallback::refuse);
  const series::Reading b = formats::read(formats::Kind::v2, v2, Quantity::accel, Fallback::refuse);
  ASSERT_FALSE(a.refusal);
  ASSERT_FALSE(b.refusal);
  ASSERT_EQ(b.channels.size(), 3u);
  std::vector<const series::Channel*> columns = {&a.channels[0]};
  for (const series::Channel& c : b.channels) columns.push_back(&c);
  // ".0050" and ".005": one interval.
  ASSERT_EQ(series::first_other_interval(columns), columns.size());

  // The joined table, built from the AT2's expectation and the V2 file's own table: the AT2's
  // time column (its four decimals) for all 12000 rows, its 7999 values, then empty cells.
  const Expected e = expected_of(at2);
  const std::vector<std::string> v2_rows =
      records_of(table_of({&b.channels[0], &b.channels[1], &b.channels[2]}));
  ASSERT_EQ(v2_rows.size(), 12001u);
  std::string expected = "time (s)," + e.header + v2_rows[0].substr(v2_rows[0].find(',')) + "\n";
  for (std::size_t i = 0; i < 12000; ++i) {
    expected += time_text(i, e.dt) + "," + (i < e.values.size() ? cell(e.values[i]) : "") +
                v2_rows[i + 1].substr(v2_rows[i + 1].find(',')) + "\n";
  }
  const std::string joined = table_of(columns);
  ASSERT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected);
  const std::vector<std::string> rows = records_of(joined);
  EXPECT_EQ(rows[8000].substr(0, 9), "39.9950,,");  // past the AT2's last value
  EXPECT_EQ(rows[1].substr(0, 22), "0.0000,-0.8075668E-03,");
}

}  // namespace
