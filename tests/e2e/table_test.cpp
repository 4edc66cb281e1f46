// The combined table the program writes: the bundled recording in full, the editing of unusual
// samples, and what happens to the file the answer names.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::component_file;
using test_support::kComponentNames;
using test_support::kSamples;
using test_support::TempDir;

std::string sample_text(std::size_t component) {
  return test_support::read_file(test_support::sample_dir() + "/" + kComponentNames[component]);
}

// The table of the bundled recording, computed from the text of its three files.
const std::string& sample_table() {
  static const std::string table = test_support::expected_table(
      test_support::parse_samples(sample_text(0)), test_support::parse_samples(sample_text(1)),
      test_support::parse_samples(sample_text(2)));
  return table;
}

std::array<std::string, 3> sample_titles() {
  return {test_support::title_of(sample_text(0)), test_support::title_of(sample_text(1)),
          test_support::title_of(sample_text(2))};
}

// The row k (from 1) of a table, without its line end.
std::string row(const std::string& table, int k) {
  return table.substr(static_cast<std::size_t>(k - 1) * 41, 40);
}

TEST(Table, SampleRecordingGivesTheExpectedTable) {
  TempDir dir;
  dir.copy_sample();
  auto r = test_support::run_in(dir, "table.csv\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string table = dir.read("table.csv");
  ASSERT_EQ(table.size(), 3000u * 41u);
  for (int k = 1; k <= kSamples; ++k) {
    ASSERT_EQ(table[static_cast<std::size_t>(k) * 41 - 1], '\n') << "row " << k;
  }
  test_support::expect_same_table(table, sample_table());
  // Fixed points of the recording, written out by hand.
  EXPECT_EQ(row(table, 1), "  0.000,     0.075,    -0.043,    -0.266");
  EXPECT_EQ(row(table, 2), "  0.020,     0.003,    -0.055,    -0.266");
  EXPECT_EQ(row(table, 3), "  0.040,     0.153,     0.068,     0.055");
  EXPECT_EQ(row(table, 3000), " 59.980,    -0.096,     0.089,    -0.041");
}

// All 3000 samples are read: the last eight rows carry the file's last sample record, which the
// recording writes in the same 10-character columns as the table.
TEST(Table, LastEightRowsCarryTheLastSampleRecord) {
  const std::string& table = test_support::sample_conversion().table;
  ASSERT_EQ(table.size(), 3000u * 41u);
  for (std::size_t c = 0; c < 3; ++c) {
    const auto records = test_support::split_records(sample_text(c));
    ASSERT_GE(records.size(), 421u);
    const std::string& last = records[420];  // record 421: samples 2993 to 3000
    ASSERT_EQ(last.size(), 80u);
    ASSERT_NE(last.find_first_of("123456789"), std::string::npos);
    for (int j = 0; j < 8; ++j) {
      const int k = 2993 + j;
      SCOPED_TRACE("component " + std::to_string(c + 1) + ", row " + std::to_string(k));
      EXPECT_EQ(row(table, k).substr(8 + 11 * c, 10),
                last.substr(10 * static_cast<std::size_t>(j), 10));
    }
  }
}

// Samples at the edges of the 10-character field, in the first records of the three components.
TEST(Table, FieldEditsOfUnusualSamples) {
  const std::vector<std::string> x_head = {
      "   -0.123  0.0 0.0 0.0 0.0 0.0 0.0 0.0",
      "-0.0004 -0.0005 999999.9375 -99999.9921875 1000000 -100000 123456.789 -123456.789",
      "-0.0 0.0005 0.0004999 -0.0004999 999.9995 -999.9995 0.5 -1E-30"};
  const std::vector<std::string> y_head = {"1.5 0 0 0 0 0 0 0", "2 4 6 8 10 12 14 16",
                                           "1e5 -1e5 1e6 -1e6 3.4e38 -3.4e38 1e-45 -1e-45"};
  const std::vector<std::string> z_head = {"12.345 0 0 0 0 0 0 0",
                                           "+7 .5 -.25 1.0e-3 1.5e3 -2.5E-2 0 00.0",
                                           "99999.9999 -9999.9999 0.0015 -0.0015 0 0 0 0"};
  std::array<std::vector<std::string>, 3> heads = {x_head, y_head, z_head};
  TempDir dir;
  std::array<std::vector<float>, 3> expected;
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double> rest = test_support::test_values(static_cast<int>(c), kSamples - 24);
    std::vector<std::string> records = heads[c];
    for (const std::string& rec : test_support::sample_records(rest)) records.push_back(rec);
    const std::string text = component_file("EDGES", records);
    dir.write(kComponentNames[c], text);
    expected[c] = test_support::parse_samples(text);
  }
  auto r = test_support::run_in(dir, "edges.csv\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string table = dir.read("edges.csv");
  EXPECT_TRUE(table == test_support::expected_table(expected[0], expected[1], expected[2]))
      << "the table differs from the expected one";
  // The same rows written out by hand (the samples in single precision: -99999.9999 is
  // -100000, 999.9995 is 999.99951171875, 0.0015 is slightly above 0.0015).
  EXPECT_EQ(row(table, 1), "  0.000,    -0.123,     1.500,    12.345");
  EXPECT_EQ(row(table, 9), "  0.160,     0.000,     2.000,     7.000");
  EXPECT_EQ(row(table, 10), "  0.180,    -0.001,     4.000,     0.500");
  EXPECT_EQ(row(table, 11), "  0.200,999999.938,     6.000,    -0.250");
  EXPECT_EQ(row(table, 12), "  0.220,-99999.992,     8.000,     0.001");
  EXPECT_EQ(row(table, 13), "  0.240,**********,    10.000,  1500.000");
  EXPECT_EQ(row(table, 14), "  0.260,**********,    12.000,    -0.025");
  EXPECT_EQ(row(table, 15), "  0.280,123456.789,    14.000,     0.000");
  EXPECT_EQ(row(table, 16), "  0.300,**********,    16.000,     0.000");
  EXPECT_EQ(row(table, 17), "  0.320,     0.000,100000.000,100000.000");
  EXPECT_EQ(row(table, 18), "  0.340,     0.001,**********,-10000.000");
  EXPECT_EQ(row(table, 19), "  0.360,     0.000,**********,     0.002");
  EXPECT_EQ(row(table, 20), "  0.380,     0.000,**********,    -0.002");
  EXPECT_EQ(row(table, 21), "  0.400,  1000.000,**********,     0.000");
  EXPECT_EQ(row(table, 22), "  0.420, -1000.000,**********,     0.000");
  EXPECT_EQ(row(table, 23), "  0.440,     0.500,     0.000,     0.000");
  EXPECT_EQ(row(table, 24), "  0.460,     0.000,     0.000,     0.000");
}

// An answer to the prompt, and the folder the run finds: the table must end up, exactly, in the
// file the answer names, and nothing else in the folder may change.
struct OutputCase {
  const char* name;
  std::string answer;
  std::function<void(const TempDir&)> setup;
  std::string table_file;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<OutputCase> output_cases() {
  const std::string long_name = std::string(76, 'n') + ".csv";
  auto none = [](const TempDir&) {};
  return {
      {"NewFile", "out.csv\n", none, "out.csv"},
      {"LongerFileIsCut", "out.csv\n",
       [](const TempDir& dir) { dir.write("out.csv", std::string(200000, 'x') + "\n"); },
       "out.csv"},
      {"ShorterFileIsReplaced", "out.csv\n",
       [](const TempDir& dir) { dir.write("out.csv", "a,b,c\n"); }, "out.csv"},
      {"OnlyFirst80Characters", long_name + "-and-the-rest.csv\n", none, long_name},
      {"LeadingBlanksKept", "  out.csv\n", none, "  out.csv"},
      {"TrailingBlanksDropped", "out.csv      \n", none, "out.csv"},
      {"CarriageReturnBeforeLineEnd", "out.csv\r\n", none, "out.csv"},
      {"ComponentFileOverwritten", "KTZ-UP.txt\n", none, "KTZ-UP.txt"},
      {"FirstComponentOverwritten", "KTZ-N00.txt\n", none, "KTZ-N00.txt"},
  };
}

class Output : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Output, TableLandsInTheNamedFile) {
  const OutputCase& c = GetParam();
  TempDir dir;
  dir.copy_sample();
  c.setup(dir);
  std::map<std::string, std::string> expected = test_support::folder_contents(dir.path());
  expected[c.table_file] = sample_table();
  auto r = test_support::run_in(dir, c.answer);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, test_support::console_dialogue(sample_titles()));
  std::vector<std::string> expected_names;
  for (const auto& [name, content] : expected) expected_names.push_back(name);
  ASSERT_EQ(test_support::list_dir(dir.path()), expected_names);
  for (const auto& [name, content] : expected) {
    EXPECT_TRUE(dir.read(name) == content) << "'" << name << "' holds " << dir.read(name).size()
                                           << " bytes, expected " << content.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Output, ::testing::ValuesIn(output_cases()),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
