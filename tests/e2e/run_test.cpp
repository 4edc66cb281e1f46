// The whole program on the bundled recording: the console dialogue, and every fatal report a run
// can end in before or while the table is written.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::console_dialogue;
using test_support::console_opening;
using test_support::fatal_report;
using test_support::kComponentNames;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::title_echo;

const std::array<std::string, 3> kSampleTitles = {
    "SAMPLE STATION, SYNTHETIC EVENT   CHAN  1:   0 DEG",
    "SAMPLE STATION, SYNTHETIC EVENT   CHAN  2:  90 DEG",
    "SAMPLE STATION, SYNTHETIC EVENT   CHAN  3: UP",
};

const char kTableLayout[] = "(F7.3,3(\x02,\x02,F10.3))";

TEST(Run, DialogueIsExact) {
  const std::string dialogue =
      " Program for Reading CDMG-TYpe Strong Motion Data\n"
      "\n"
      " Enter 1st File Name of 3 Components\n"
      " Enter 2nd File Name of 3 Components\n"
      " Enter 3rd File Name of 3 Components\n"
      "  assumed dt & nt =  0.0199999996 3000\n"
      " SAMPLE STATION, SYNTHETIC EVENT   CHAN  1:   0 DEG                              \n"
      " SAMPLE STATION, SYNTHETIC EVENT   CHAN  2:  90 DEG                              \n"
      " SAMPLE STATION, SYNTHETIC EVENT   CHAN  3: UP                                   \n"
      "\n"
      " Enter Output Acceleration File Name (CSV format)\n";
  ASSERT_EQ(dialogue, console_dialogue(kSampleTitles));  // the helpers agree with the literal

  // Without arguments: arguments select the named-file form (tests/e2e/named_files_test.cpp).
  TempDir dir;
  dir.copy_sample();
  auto r = test_support::run_in(dir, "out.csv\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, dialogue);
  EXPECT_EQ(test_support::list_dir(dir.path()),
            (std::vector<std::string>{"KTZ-N00.txt", "KTZ-N90.txt", "KTZ-UP.txt", "out.csv"}));
  EXPECT_EQ(dir.read("out.csv").size(), 3000u * 41u);
}

// One run that ends in a fatal report: the folder as the run finds it, the typed input, and what
// the run must show. No run of this table may leave the folder changed.
struct ReportCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  std::string input;
  std::string out;
  std::string err;
  bool as_nobody = false;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

std::function<void(const TempDir&)> sample_without(int missing) {
  return [missing](const TempDir& dir) {
    dir.copy_sample();
    ::unlink(dir.file(kComponentNames[static_cast<std::size_t>(missing)]).c_str());
  };
}

std::vector<ReportCase> report_cases() {
  const std::string dialogue = console_dialogue(kSampleTitles);
  const std::string t1 = title_echo(kSampleTitles[0]);
  const std::string t2 = title_echo(kSampleTitles[1]);
  auto sample = [](const TempDir& dir) { dir.copy_sample(); };
  const std::string console_eof =
      fatal_report("fmt: end of file", "unit 5 (unnamed)", "(a80)", "reading");
  return {
      {"FirstComponentMissing", sample_without(0), "out.csv\n", console_opening(),
       fatal_report("open: No such file or directory", "unit 11 named KTZ-N00.txt", "list io",
                    "writing")},
      {"SecondComponentMissing", sample_without(1), "out.csv\n", console_opening() + t1,
       fatal_report("open: No such file or directory", "unit 11 named KTZ-N90.txt", "list io",
                    "reading")},
      {"ThirdComponentMissing", sample_without(2), "out.csv\n", console_opening() + t1 + t2,
       fatal_report("open: No such file or directory", "unit 11 named KTZ-UP.txt", "list io",
                    "reading")},
      {"ConsoleInputAtEnd", sample, "", dialogue, console_eof},
      {"AnswerWithoutLineEnd", sample, "out.csv", dialogue, console_eof},
      {"EmptyAnswer", sample, "\n", dialogue,
       fatal_report("open: null file name", "unit 11 named ", nullptr, "reading")},
      {"BlankAnswer", sample, "      \n", dialogue,
       fatal_report("open: null file name", "unit 11 named ", nullptr, "reading")},
      {"OutputInMissingFolder", sample, "nodir/out.csv\n", dialogue,
       fatal_report("open: No such file or directory", "unit 11 named nodir/out.csv", nullptr,
                    "reading")},
      // 123000 bytes of table: the first block handed to the device is refused inside the end
      // of a row statement, so the table layout is still the last layout.
      {"OutputDeviceFull", sample, "/dev/full\n", dialogue,
       fatal_report("write: No space left on device", "unit 11 named /dev/full", kTableLayout,
                    "writing")},
      {"OutputReadableNotWritable",
       [](const TempDir& dir) {
         dir.copy_sample();
         dir.write("out.csv", "an older table\n");
         ::chmod(dir.file("out.csv").c_str(), 0444);
       },
       "out.csv\n", dialogue,
       fatal_report("write start: can't write file", "unit 11 named out.csv", kTableLayout,
                    "writing"),
       true},
  };
}

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, EndsWithTheExactReport) {
  const ReportCase& c = GetParam();
  if (c.as_nobody && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the program as another user";
  }
  TempDir dir;
  c.setup(dir);
  const auto before = test_support::folder_contents(dir.path());
  RunOptions opt;
  opt.as_nobody = c.as_nobody;
  auto r = test_support::run_in(dir, c.input, opt);
  if (!r.setup_error.empty()) return;  // the program never ran; run_program has said why
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, c.out);
  EXPECT_TRUE(test_support::folder_contents(dir.path()) == before) << "the run changed its folder";
}

INSTANTIATE_TEST_SUITE_P(Run, Report, ::testing::ValuesIn(report_cases()),
                         [](const ::testing::TestParamInfo<ReportCase>& info) {
                           return std::string(info.param.name);
                         });

// The runs as another user work wherever the build and the tests' folders lie, even below a
// folder that user cannot enter (a home or a mode-0700 temporary folder, as root in a container):
// here both the program and the run's folder are below one.
TEST(Run, AsAnotherUserBelowAFolderItCannotEnter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("locked").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("locked/run").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("locked/run").c_str(), 0777), 0);
  for (const char* name : kComponentNames) {
    test_support::write_file(dir.file(std::string("locked/run/") + name),
                             test_support::read_file(test_support::sample_dir() + "/" + name));
  }
  const std::string program = dir.file("locked/cdmg2csv");
  test_support::write_file(program, test_support::read_file(test_support::binary_path()));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  RunOptions opt;
  opt.program = program;
  opt.cwd = dir.file("locked/run");
  opt.input = "out.csv\n";
  opt.as_nobody = true;
  auto r = test_support::run_program(opt);
  EXPECT_EQ(r.setup_error, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(test_support::read_file(dir.file("locked/run/out.csv")),
            test_support::sample_conversion().table);
}

// A child that cannot start the program fails the test with the step and the reason, and makes
// no claim about the program.
TEST(Run, ChildThatCannotStartTheProgramSaysWhy) {
  static test_support::RunResult r;
  static RunOptions opt;
  opt.cwd = "/nonexistent/folder/of/the/tests";
  EXPECT_NONFATAL_FAILURE(r = test_support::run_program(opt),
                          "cannot start the program in the test's child: chdir: No such file");
  EXPECT_NE(r.setup_error.find("chdir"), std::string::npos) << r.setup_error;
}

}  // namespace
