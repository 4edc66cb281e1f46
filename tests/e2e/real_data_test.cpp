// A real recording (CR LF records, values such as "-.525"), when it is present beside
// the repository. Its files are copied into a temporary folder only for the run. When it is
// absent, the test's name says so, so that the reason shows in the list of skipped tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::kComponentNames;
using test_support::kSamples;
using test_support::TempDir;

struct Recording {
  const char* name;
  const char* folder;  ///< the three component files, under the shared data folder
};

void PrintTo(const Recording& r, std::ostream* os) {
  *os << r.folder;
}

std::string source_of(const Recording& r) {
  return test_support::shared_data_dir() + "/" + r.folder;
}

bool present(const Recording& r) {
  struct stat st;
  return ::stat(source_of(r).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class RealData : public testing::TestWithParam<Recording> {};

TEST_P(RealData, ConvertsExactly) {
  const std::string source = source_of(GetParam());
  if (!present(GetParam())) GTEST_SKIP() << "no real recording at " << source;
  TempDir dir;
  std::array<std::string, 3> texts;
  std::array<std::string, 3> titles;
  std::array<std::vector<float>, 3> samples;
  for (std::size_t c = 0; c < 3; ++c) {
    texts[c] = test_support::read_file(source + "/" + kComponentNames[c]);
    dir.write(kComponentNames[c], texts[c]);
    const auto records = test_support::split_records(texts[c]);
    // Records 47 on hold the samples, eight to a record, as far as the run reads them.
    ASSERT_GE(records.size(), 46u + kSamples / 8);
    ASSERT_NE(records[45].find("POINTS OF ACCEL DATA"), std::string::npos) << records[45];
    for (std::size_t r = 46; r < 46 + kSamples / 8; ++r) {
      ASSERT_EQ(test_support::fields_of(records[r]).size(), 8u) << "record " << r + 1;
    }
    ASSERT_NE(texts[c].find("\r\n"), std::string::npos);
    titles[c] = test_support::title_of(texts[c]);
    samples[c] = test_support::parse_samples(texts[c]);
  }

  auto r = test_support::run_in(dir, "coalinga.csv\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, test_support::console_dialogue(titles));
  ASSERT_TRUE(dir.exists("coalinga.csv"));
  const std::string table = dir.read("coalinga.csv");
  const std::string expected = test_support::expected_table(samples[0], samples[1], samples[2]);
  ASSERT_EQ(table.size(), expected.size());
  test_support::expect_same_table(table, expected);
  // A negative sample that rounds to zero shows without its sign.
  EXPECT_EQ(table.find("-0.000"), std::string::npos);
  // The first row, written out by hand from record 47 of each file.
  EXPECT_EQ(table.substr(0, 41).substr(0, 18), "  0.000,     1.527");
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_TRUE(dir.read(kComponentNames[c]) == texts[c]) << "the run changed a component file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RealData,
    testing::Values(Recording{"Coalinga1983StationKtz", "coalinga1983-36456/ktz"}),
    [](const testing::TestParamInfo<Recording>& info) {
      return std::string(info.param.name) +
             (present(info.param) ? "" : "_SkippedNoFolderSharedDataBesideTheCheckout");
    });

}  // namespace
