// The endings by signal, run in death-test children: the message line, the console and the file
// units closed with exactly the records completed before the signal, and the right ending.
#include "recordio/signals.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "conversion/run.hpp"
#include "recordio/statements.hpp"
#include "recordio/units.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace recordio;
using test_support::read_file;
using test_support::write_file;

using conversion::kFileUnit;
constexpr char kRowLayout[] = "(F7.3,3(',',F10.3))";
constexpr char kConsoleLine[] = "rows follow";

// A death-test child runs its test again from the start in a process of its own. It must work on
// the parent's files, so the folder is handed down through the environment.
constexpr char kFolderVariable[] = "CDMG2CSV_SIGNALS_TEST_FOLDER";

const std::string& folder() {
  static const std::string path = [] {
    if (const char* inherited = std::getenv(kFolderVariable)) return std::string(inherited);
    static test_support::TempDir owned;  // removed when the parent ends
    setenv(kFolderVariable, owned.path().c_str(), 1);
    return owned.path();
  }();
  return path;
}

// A file of the folder named after the running test.
std::string test_file(const std::string& suffix) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return folder() + "/" + name;
}

// Row k of the table: values exact in binary, so that printf is a plain oracle of the editing.
float row_value(int k, int column) {
  switch (column) {
    case 0:
      return 0.25f * static_cast<float>(k);
    case 1:
      return static_cast<float>(k);
    case 2:
      return -0.25f * static_cast<float>(k);
    default:
      return 1000.0f + static_cast<float>(k);
  }
}

std::string expected_rows(int rows) {
  std::string text;
  for (int k = 1; k <= rows; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "%7.3f,%10.3f,%10.3f,%10.3f\n", row_value(k, 0),
                  row_value(k, 1), row_value(k, 2), row_value(k, 3));
    text += line;
  }
  return text;
}

void write_row(int k) {
  s_wsfe(kFileUnit, kRowLayout);
  for (int column = 0; column < 4; ++column) do_fio(row_value(k, column));
  e_wsfe();
}

// Death-test child only: leaves the process's standard output in `path` (or nowhere) and keeps
// aborts from dumping core.
void prepare_child(const char* console_path) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::fflush(stdout);
  int fd = open(console_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
    test_support::child_setup_failed("redirecting standard output");
  close(fd);
}

// Death-test child only: true when the first `expected.size()` bytes of the file are `expected`.
bool file_starts_with(const std::string& path, const std::string& expected) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string got(expected.size(), '\0');
  ssize_t n = pread(fd, got.data(), got.size(), 0);
  close(fd);
  return n == static_cast<ssize_t>(got.size()) && got == expected;
}

// Death-test child only: a console line and `rows` table rows on a unit connected to an older,
// longer file; one more row begun; then `signal`. Does not return when the signal ends the
// process.
void write_rows_then_raise(const std::string& table, const std::string& console, int rows,
                           int signal) {
  prepare_child(console.c_str());
  ::signal(signal, SIG_DFL);  // whatever the test program was started with
  f_setsig();
  f_init();
  s_wsle(kOutUnit);
  do_lio(kConsoleLine, std::strlen(kConsoleLine));
  e_wsle();
  f_open(kFileUnit, table.data(), table.size(), "unknown");
  for (int k = 1; k <= rows; ++k) write_row(k);
  if (rows > 0 && file_starts_with(table, expected_rows(rows))) {
    static constexpr char kWhy[] = "every row is already in the file: nothing is left buffered\n";
    (void)!write(STDERR_FILENO, kWhy, sizeof kWhy - 1);
    _exit(4);
  }
  s_wsfe(kFileUnit, kRowLayout);  // the record being built when the signal comes
  do_fio(row_value(rows + 1, 0));
  do_fio(row_value(rows + 1, 1));
  raise(signal);
}

// The whole standard error of a death-test child, byte for byte (a plain string would be taken
// for a regular expression to search for).
testing::Matcher<const std::string&> stderr_is(const std::string& text) {
  return testing::Matcher<const std::string&>(text);
}

// How a signal ends the process.
struct Ending {
  const char* name;
  int signal;
  const char* message;
  std::function<bool(int)> status;
};

const Ending kEndings[] = {
    {"Interrupt", SIGINT, "Interrupt\n", testing::ExitedWithCode(1)},
    {"Termination", SIGTERM, "Killed\n", testing::ExitedWithCode(1)},
    {"FloatingPointException", SIGFPE, "Floating Exception\n", testing::KilledBySignal(SIGABRT)},
    {"Abort", SIGABRT, "IOT Trap\n", testing::KilledBySignal(SIGABRT)},
};

// Completed rows before the signal, and the length of the older file they overwrite. The rows
// fit in the unit's buffer, or overflow it so that the first of them have been handed over.
struct Table {
  const char* name;
  int rows;
  std::size_t old_size;
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.name;
}
void PrintTo(const Table& t, std::ostream* os) {
  *os << t.name;
}

constexpr Table kTables[] = {
    {"NoCompletedRow", 0, 10000},
    {"BufferedRows", 5, 10000},
    {"RowsBeyondOneBuffer", 2000, 200000},
};

class SignalEndingDeathTest : public testing::TestWithParam<std::tuple<Ending, Table>> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(SignalEndingDeathTest, KeepsTheCompletedRowsAndCutsTheOlderFileAfterThem) {
  const auto& [ending, shape] = GetParam();
  const std::string table = test_file(".csv");
  const std::string console = test_file(".console");
  write_file(table, std::string(shape.old_size, 'X'));

  EXPECT_EXIT(write_rows_then_raise(table, console, shape.rows, ending.signal), ending.status,
              stderr_is(ending.message));

  const std::string expected = expected_rows(shape.rows);
  const std::string got = read_file(table);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the file does not hold exactly the " << shape.rows
                               << " completed rows; it ends with \""
                               << got.substr(got.size() > 60 ? got.size() - 60 : 0) << "\"";
  EXPECT_EQ(read_file(console), std::string(" ") + kConsoleLine + "\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndingDeathTest,
                         testing::Combine(testing::ValuesIn(kEndings), testing::ValuesIn(kTables)),
                         [](const testing::TestParamInfo<std::tuple<Ending, Table>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// A signal that was ignored when the process started: only the interrupt stays ignored.
class IgnoredAtStartDeathTest : public testing::TestWithParam<Ending> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Death-test child only: exits 0 when the signal left the process running and ignored.
void ignore_install_raise(int signal) {
  prepare_child("/dev/null");
  ::signal(signal, SIG_IGN);
  f_setsig();
  f_init();
  raise(signal);
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  _exit(now.sa_handler == SIG_IGN ? 0 : 2);
}

TEST_P(IgnoredAtStartDeathTest, OnlyTheInterruptStaysIgnored) {
  const Ending& e = GetParam();
  EXPECT_EXIT(ignore_install_raise(e.signal), e.status, stderr_is(e.message));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, IgnoredAtStartDeathTest,
    testing::Values(Ending{"Interrupt", SIGINT, "", testing::ExitedWithCode(0)}, kEndings[1],
                    kEndings[2], kEndings[3]),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(FatalReportDeathTest, ItsOwnAbortIsNotTakenForAnAbortSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string missing = test_file(".missing");
  const std::string report = std::string("open: ") + std::strerror(ENOENT) +
                             "\napparent state: unit 11 named " + missing +
                             "\nlast format: list io\nlately writing sequential formatted "
                             "external IO\n";
  EXPECT_EXIT(
      {
        prepare_child("/dev/null");
        ::signal(SIGABRT, SIG_DFL);
        f_setsig();
        f_init();
        s_wsle(kOutUnit);
        do_lio(kConsoleLine, std::strlen(kConsoleLine));
        e_wsle();
        f_open(kFileUnit, missing.data(), missing.size(), "old");
      },
      testing::KilledBySignal(SIGABRT), stderr_is(report));
}

}  // namespace
