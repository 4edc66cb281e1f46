// Reading the three component files: header records, the title record, samples in groups of
// eight across records, and every way a component file can end the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::component_file;
using test_support::console_opening;
using test_support::fatal_report;
using test_support::kComponentNames;
using test_support::kSamples;
using test_support::TempDir;
using test_support::title_echo;

// The title record of each regular component file; index c pairs with kComponentNames[c] and with
// the seed c given to test_values.
const std::array<std::string, 3> kTitles = {"FIRST COMPONENT   CHAN  1:   0 DEG",
                                            "SECOND COMPONENT  CHAN  2:  90 DEG",
                                            "THIRD COMPONENT   CHAN  3: UP"};

// A regular component file: the series of its seed in records of eight.
std::string regular_file(std::size_t c, std::string_view eol = "\n", bool last_eol = true) {
  // The samples come from test_values seeded with the component index, so each of the three files
  // carries a different series that the expected table can rebuild.
  return component_file(
      kTitles[c], test_support::sample_records(test_support::test_values(static_cast<int>(c))), eol,
      last_eol);
}

// The first `n` records of a text with their line ends; `last_eol` false drops the last one.
std::string first_records(const std::string& text, int n, bool last_eol = true) {
  std::size_t end = 0;
  // Each pass moves end just past the next '\n'; for "a\nb\nc\n" and n = 2, end becomes 4 and the
  // result is "a\nb\n", or "a\nb" when last_eol is false.
  for (int r = 0; r < n; ++r) end = text.find('\n', end) + 1;
  return text.substr(0, last_eol ? end : end - 1);
}

// A first component whose sample area starts with `head`; the rest of its samples are regular.
struct GroupCase {
  const char* name;
  std::vector<std::string> head;
  std::vector<float> expected_head;  // the samples `head` gives, a whole number of groups
  // By default the case changes only the first component, so its title is the first regular title.
  std::string title = kTitles[0];
  std::string echo = "";  // the console line of the title; empty: the title padded to 80
  // eol and last_eol apply to all three files, not just the first.
  std::string eol = "\n";
  bool last_eol = true;
};

// Lets gtest print a failing parameter by its name alone instead of dumping the whole struct.
void PrintTo(const GroupCase& c, std::ostream* os) {
  *os << c.name;
}

// The expected heads show the grouping rule: a group of eight takes values across records, and a
// record that gives more than the group needs has its extra values dropped. For example, "1 2 3 4
// 5 6 7 8 9 10 11" yields 1..8, and the next group starts at the next record with 11. Nulls (",,",
// "2*") and the values a slash cuts off are expected as 0, and "n*v" repeats v, even when n is far
// larger than the group.
std::vector<GroupCase> group_cases() {
  const std::string long_title =
      "A TITLE RECORD OF ONE HUNDRED CHARACTERS, WHICH IS LONGER THAN THE EIGHTY THAT ARE SHOWN "
      "0123456789";
  return {
      {"Plain", {}, {}},
      {"CrLfRecords", {}, {}, kTitles[0], "", "\r\n"},
      {"CrLfRecordsAndIrregularGroups",
       {"1 2 3", "4 5 6 7 8 9 10"},
       {1, 2, 3, 4, 5, 6, 7, 8},
       kTitles[0],
       "",
       "\r\n"},
      {"LastRecordWithoutLineEnd", {}, {}, kTitles[0], "", "\n", false},
      {"MoreThanEightValuesOnARecord",
       {"1 2 3 4 5 6 7 8 9 10 11", "11 12 13 14 15 16 17 18 19"},
       {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"FewerThanEightValuesOnARecord",
       {"1 2 3", "4", "5 6 7 8 9 10", "-1\t-2  -3 -4 -5 -6 -7", "-8"},
       {1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, -5, -6, -7, -8}},
      {"CommaNullsAndSlashes",
       {"1,2,,4/ 5 6", "/", "-1.5,,-2.5 , 3.5 4.5 5.5 6.5 7.5"},
       {1, 2, 0, 4, 0,     0, 0,     0,    0,    0,    0,    0,
        0, 0, 0, 0, -1.5f, 0, -2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f}},
      {"RepeatCounts",
       {"1 2 3 99999999999*1.5", "99999999999*-2.25", "3*1.5 2* ", "7 8 9"},
       {1,      2,      3,      1.5f,   1.5f, 1.5f, 1.5f, 1.5f, -2.25f, -2.25f, -2.25f, -2.25f,
        -2.25f, -2.25f, -2.25f, -2.25f, 1.5f, 1.5f, 1.5f, 0,    0,      7,      8,      9}},
      {"ShortTitle", {}, {}, "T", std::string(" T").append(79, ' ').append("\n")},
      {"LongTitle", {}, {}, long_title, std::string(" ").append(long_title, 0, 80).append("\n")},
  };
}

class Grouping : public ::testing::TestWithParam<GroupCase> {};

TEST_P(Grouping, TableCarriesTheSamples) {
  const GroupCase& c = GetParam();
  // The head must end on a group boundary so that the regular records after it start a fresh
  // group.
  ASSERT_EQ(c.expected_head.size() % 8, 0u);
  // rest supplies the remaining samples so the first component still holds kSamples values in all.
  std::vector<double> rest =
      test_support::test_values(0, kSamples - static_cast<int>(c.expected_head.size()));
  std::vector<std::string> records = c.head;
  for (const std::string& rec : test_support::sample_records(rest)) records.push_back(rec);

  TempDir dir;
  dir.write(kComponentNames[0], component_file(c.title, records, c.eol, c.last_eol));
  dir.write(kComponentNames[1], regular_file(1, c.eol, c.last_eol));
  dir.write(kComponentNames[2], regular_file(2, c.eol, c.last_eol));
  std::vector<float> x = c.expected_head;
  for (float v : test_support::as_samples(rest)) x.push_back(v);
  // x is the first column the table should hold: the head's samples followed by the regular ones,
  // kept to exactly kSamples values.
  x.resize(kSamples);

  // The standard input line names the table the run writes, which is read back below as out.csv.
  auto r = test_support::run_in(dir, "out.csv\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // An empty echo means the case expects the ordinary title echo.
  std::string echo = c.echo.empty() ? title_echo(c.title) : c.echo;
  EXPECT_EQ(r.out, console_opening() + echo + title_echo(kTitles[1]) + title_echo(kTitles[2]) +
                       test_support::console_prompt());
  ASSERT_TRUE(dir.exists("out.csv"));
  const std::string table = dir.read("out.csv");
  const std::string expected =
      test_support::expected_table(x, test_support::as_samples(test_support::test_values(1)),
                                   test_support::as_samples(test_support::test_values(2)));
  test_support::expect_same_table(table, expected);
}

// The case names become test names, so each must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Component, Grouping, ::testing::ValuesIn(group_cases()),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                           return std::string(info.param.name);
                         });

// One component file that ends the run; the other two are regular. `echoed`: its title record
// was shown before the report.
struct EndCase {
  const char* name;
  // Index of the failing file in kComponentNames; the other two files are regular.
  std::size_t file;
  std::string text;
  bool echoed;
  std::string message;
  // The format the report names: "(a80)" while reading the title record, "list io" while reading
  // header or sample values.
  const char* layout;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const char kBrokenTitle[] = "BROKEN COMPONENT  CHAN  9";

// Every broken file shares one title, so each case's echo can be found with title_of.
std::string broken_file(const std::vector<std::string>& samples, bool last_eol = true) {
  return component_file(kBrokenTitle, samples, "\n", last_eol);
}

// Starts from the full seed-7 series and spoils just one record, so reading fails only once it
// reaches that record.
std::vector<std::string> records_with(std::size_t at, const std::string& record) {
  std::vector<std::string> records = test_support::sample_records(test_support::test_values(7));
  records[at] = record;
  return records;
}

// full is a broken file with its header and title but no samples, and most cases cut it after some
// count of records. As the expected reports show, a cut in the first seven records or inside the
// eighth fails under "(a80)" with no echo. A cut after that fails under "list io" once the title
// has been echoed. A cut with no final line end is reported at "read start", while running out of
// values partway through a read is reported at "list in".
std::vector<EndCase> end_cases() {
  const std::string full = broken_file({});
  const std::string eight_values = "1 2 3 4 5 6 7 8";
  const std::string long_title(85, 'L');
  const char* list_io = "list io";
  return {
      {"FiveRecords", 0, first_records(full, 5), false, "read start: end of file", list_io},
      {"SevenRecordsWithoutLineEnd", 0, first_records(full, 7, false), false,
       "read start: end of file", "(a80)"},
      {"TitleCutShortByTheEnd", 0, first_records(full, 7) + "BROKEN", false, "fmt: end of file",
       "(a80)"},
      {"EmptyAfterTheHeader", 0, first_records(full, 7), false, "fmt: end of file", "(a80)"},
      {"LongTitleEndsTheFile", 1, first_records(full, 7) + long_title, true,
       "read start: end of file", list_io},
      {"TwentyRecords", 1, first_records(full, 20), true, "read start: end of file", list_io},
      {"HeaderWithoutSamples", 2, full, true, "list in: end of file", list_io},
      {"HeaderEndsWithoutLineEnd", 2, first_records(full, 46, false), true,
       "read start: end of file", list_io},
      {"FewerSamplesEndingWithLineEnd", 2,
       broken_file(test_support::sample_records(test_support::test_values(7, 2000))), true,
       "list in: end of file", list_io},
      {"FewerSamplesEndingInsideAGroup", 2,
       broken_file(test_support::sample_records(test_support::test_values(7, 2004))), true,
       "list in: end of file", list_io},
      {"LastGroupCompleteWithoutLineEnd", 0, broken_file({eight_values, eight_values}, false), true,
       "read start: end of file", list_io},
      {"EndsInsideAGroupWithoutLineEnd", 0, broken_file({eight_values, "1 2 3 4"}, false), true,
       "list in: end of file", list_io},
      {"MalformedSampleInSecondFile", 1,
       broken_file(records_with(9, "     1.000     2.000       abc     4.000")), true,
       "invalid number: incomprehensible list input", list_io},
      {"BadRepetitionCount", 2, broken_file(records_with(300, "0*1.0 2 3 4 5 6 7 8")), true,
       "bad repetition count: incomprehensible list input", list_io},
      {"ExponentWithoutDigits", 2, broken_file(records_with(374, "1 2 3 4 5 6 7 1.0E")), true,
       "exponent field: incomprehensible list input", list_io},
  };
}

class Ending : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ending, ReportsAndLeavesTheFolder) {
  const EndCase& c = GetParam();
  TempDir dir;
  for (std::size_t f = 0; f < 3; ++f) {
    dir.write(kComponentNames[f], f == c.file ? c.text : regular_file(f));
  }
  // A snapshot taken before the run, so the aborted run can be shown to leave no table or other
  // change behind.
  const auto before = test_support::folder_contents(dir.path());
  std::string out = console_opening();
  // Files before the failing one are read in full and echo their titles; files after it are never
  // reached.
  for (std::size_t f = 0; f < c.file; ++f) out += title_echo(kTitles[f]);
  if (c.echoed) out += title_echo(test_support::title_of(c.text));

  auto r = test_support::run_in(dir, "out.csv\n");
  // The failure ends the run with an abort rather than a nonzero exit code.
  EXPECT_EQ(r.signal, SIGABRT);
  // The report gives the message, unit 11 with the failing file's name, the format in use and the
  // "reading" action.
  EXPECT_EQ(r.err, fatal_report(c.message, std::string("unit 11 named ") + kComponentNames[c.file],
                                c.layout, "reading"));
  EXPECT_EQ(r.out, out);
  EXPECT_TRUE(test_support::folder_contents(dir.path()) == before) << "the run changed its folder";
}

INSTANTIATE_TEST_SUITE_P(Component, Ending, ::testing::ValuesIn(end_cases()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
