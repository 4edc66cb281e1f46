// Signals that land while a block of records is handed over to a regular file, over an older,
// longer table: the file never holds the new records followed by older ones, and no signal that
// can be held off cuts a record. A hook of the stream layer sends the signal at that moment, in a
// death-test child; each child writes a whole table as the program does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "conversion/table.hpp"
#include "recordio/signals.hpp"
#include "recordio/statements.hpp"
#include "recordio/stream.hpp"
#include "recordio/units.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace recordio;

constexpr int kTableUnit = 11;
constexpr int kRows = 3000;
constexpr int kRowLen = 41;
// Rows of the first block: as many as the 64 KiB buffer holds.
constexpr int kFirstBlockRows = 64 * 1024 / kRowLen;

// Row k of a table; `shift` makes the older table. Values exact in binary, so that printf is a
// plain oracle of the editing.
float row_value(int k, int column, int shift) {
  return 0.25f * static_cast<float>(k + shift) + static_cast<float>(column);
}

std::string rows(int count, int shift) {
  std::string text;
  for (int k = 1; k <= count; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "%7.3f,%10.3f,%10.3f,%10.3f\n", row_value(k, 0, shift),
                  row_value(k, 1, shift), row_value(k, 2, shift), row_value(k, 3, shift));
    text += line;
  }
  return text;
}

void write_table(int shift) {
  for (int k = 1; k <= kRows; ++k) {
    s_wsfe(kTableUnit, conversion::kTableLayout);
    for (int column = 0; column < 4; ++column) do_fio(row_value(k, column, shift));
    e_wsfe();
  }
}

// The signal the hook sends at the first hand-over to the table's file; 0 once sent.
int signal_to_send = 0;

// Death-test child only. At the first hand-over to the table's file, before its records are
// written: the older content must be gone already (exit 5 otherwise); then the signal.
void send_at_first_hand_over(int fd) {
  if (signal_to_send == 0 || fd != f__units[kTableUnit].stream.fd) return;
  int s = signal_to_send;
  signal_to_send = 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size != 0) _exit(5);
  raise(s);
}

// Death-test child only: writes the table over the file `name` as the program does, the signal
// `s` sent during the first hand-over. Does not return when the signal ends the process.
void write_table_with_signal(const std::string& name, int s) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  ::signal(s, SIG_DFL);  // whatever the test program was started with
  f_setsig();
  f_init();
  signal_to_send = s;
  detail::set_hand_over_hook(send_at_first_hand_over);
  f_open(kTableUnit, name.data(), name.size(), "unknown");
  write_table(0);
  f_clos(kTableUnit);
  _exit(0);
}

// Death-test child only: writes the table over the file `name` as the program does.
void write_table_over(const std::string& name) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  f_setsig();
  f_open(kTableUnit, name.data(), name.size(), "unknown");
  write_table(0);
  f_clos(kTableUnit);
  _exit(0);
}

struct Ending {
  const char* name;
  int signal;
  const char* message;  ///< the whole standard error
  std::function<bool(int)> status;
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.name;
}

const Ending kEndings[] = {
    // Ending by their default action, without a message.
    {"Hangup", SIGHUP, "", testing::KilledBySignal(SIGHUP)},
    {"Quit", SIGQUIT, "", testing::KilledBySignal(SIGQUIT)},
    {"BrokenPipe", SIGPIPE, "", testing::KilledBySignal(SIGPIPE)},
    {"Alarm", SIGALRM, "", testing::KilledBySignal(SIGALRM)},
    {"User1", SIGUSR1, "", testing::KilledBySignal(SIGUSR1)},
    {"User2", SIGUSR2, "", testing::KilledBySignal(SIGUSR2)},
    {"VirtualAlarm", SIGVTALRM, "", testing::KilledBySignal(SIGVTALRM)},
    {"Profiling", SIGPROF, "", testing::KilledBySignal(SIGPROF)},
    {"CpuLimit", SIGXCPU, "", testing::KilledBySignal(SIGXCPU)},
    {"RealTime", SIGRTMIN, "", testing::KilledBySignal(SIGRTMIN)},
    // Handled: their message, status 1.
    {"Interrupt", SIGINT, "Interrupt\n", testing::ExitedWithCode(1)},
    {"Termination", SIGTERM, "Killed\n", testing::ExitedWithCode(1)},
    // Cannot be held off.
    {"Kill", SIGKILL, "", testing::KilledBySignal(SIGKILL)},
};

class HandOverSignalDeathTest : public testing::TestWithParam<Ending> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(HandOverSignalDeathTest, FileHoldsOnlyWholeNewRows) {
  const Ending& e = GetParam();
  test_support::SharedDir dir;
  const std::string name = dir.file("table.csv");
  test_support::write_file(name, rows(kRows, 7));  // an older table, as long as the new one

  EXPECT_EXIT(write_table_with_signal(name, e.signal), e.status,
              testing::Matcher<const std::string&>(e.message));
  if (dir.in_child()) return;

  const std::string got = test_support::read_file(name);
  const std::string table = rows(kRows, 0);
  if (e.signal == SIGKILL) {
    // Ends the process at once: the file holds what was written before, new rows only.
    EXPECT_LE(got.size(), table.size());
    EXPECT_TRUE(table.compare(0, got.size(), got) == 0) << "not the start of the new table";
  } else {
    // The hand-over completes first: the first block, and nothing behind it.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kFirstBlockRows * kRowLen));
    EXPECT_TRUE(got == rows(kFirstBlockRows, 0)) << "not exactly the first block of the new table";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, HandOverSignalDeathTest, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

// A file that cannot be cut (a sealed memory file) is reported when writing begins, and is left as
// it was: no new record has reached it.
TEST(HandOverDeathTest, FileThatCannotBeCutIsReportedAndLeftAsItWas) {
  int fd = memfd_create("older-table", MFD_ALLOW_SEALING);  // inherited by the forked child
  ASSERT_GE(fd, 0);
  const std::string old_table = rows(100, 7);
  ASSERT_EQ(write(fd, old_table.data(), old_table.size()), static_cast<ssize_t>(old_table.size()));
  ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(fd);

  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share the parent's memory file
  EXPECT_EXIT(write_table_over(name), testing::KilledBySignal(SIGABRT),
              testing::Matcher<const std::string&>(
                  "endfile: truncation failed in endfile\napparent state: unit 11 named " + name +
                  "\nlast format: " + conversion::kTableLayout +
                  "\nlately writing sequential formatted external IO\n"));

  std::string got(old_table.size() + 1, '\0');
  EXPECT_EQ(pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(old_table.size()));
  got.resize(old_table.size());
  EXPECT_EQ(got, old_table);
  close(fd);
}

}  // namespace
