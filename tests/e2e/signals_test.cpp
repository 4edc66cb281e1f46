// Signals sent to the running program: while it waits for the output name, while it is started
// with the interrupt ignored, and while it is blocked in the middle of writing the table.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::Child;
using test_support::now_ms;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr char kPrompt[] = "Enter Output Acceleration File Name (CSV format)\n";
constexpr int kRows = 3000;

void pause_briefly() {
  timespec ts{0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

const std::vector<std::string> kInputsOnly{"KTZ-N00.txt", "KTZ-N90.txt", "KTZ-UP.txt"};

// The program started in `dir` and waiting for the output name (its prompt has been read).
void reach_prompt(Child& child) {
  std::string out = child.read_until(kPrompt);
  ASSERT_NE(out.find(kPrompt), std::string::npos) << "no prompt; the program showed:\n" << out;
}

// How a signal ends the program.
struct Ending {
  const char* name;
  int signal;
  const char* message;  ///< the whole standard error
  int exit_code;        ///< -1: killed by kill_signal instead
  int kill_signal;
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.name;
}

std::string ending_name(const testing::TestParamInfo<Ending>& info) {
  return info.param.name;
}

void expect_ending(const RunResult& r, const Ending& e) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, e.message);
  EXPECT_EQ(r.exit_code, e.exit_code);
  EXPECT_EQ(r.signal, e.kill_signal);
}

constexpr Ending kEndings[] = {
    {"Interrupt", SIGINT, "Interrupt\n", 1, 0},
    {"Termination", SIGTERM, "Killed\n", 1, 0},
    {"FloatingPointException", SIGFPE, "Floating Exception\n", -1, SIGABRT},
    {"Abort", SIGABRT, "IOT Trap\n", -1, SIGABRT},
};

class SignalAtPromptTest : public testing::TestWithParam<Ending> {};

TEST_P(SignalAtPromptTest, PrintsItsMessageAndEndsAsItShouldWithoutOutputFile) {
  const Ending& e = GetParam();
  const test_support::SampleRun& normal = test_support::sample_conversion();
  TempDir dir;
  dir.copy_sample();
  RunOptions opt;
  opt.cwd = dir.path();
  Child child(opt);
  ASSERT_NO_FATAL_FAILURE(reach_prompt(child));
  child.send(e.signal);
  RunResult r = child.wait();
  expect_ending(r, e);
  EXPECT_EQ(r.out, normal.dialogue) << "the console lines shown before the signal";
  EXPECT_EQ(test_support::list_dir(dir.path()), kInputsOnly);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtPromptTest, testing::ValuesIn(kEndings), ending_name);

TEST(IgnoredInterruptTest, StaysIgnoredAndTheRunCompletes) {
  const test_support::SampleRun& normal = test_support::sample_conversion();
  TempDir dir;
  dir.copy_sample();
  RunOptions opt;
  opt.cwd = dir.path();
  opt.ignore_sigint = true;
  Child child(opt);
  ASSERT_NO_FATAL_FAILURE(reach_prompt(child));
  child.send(SIGINT);  // discarded at once: the program ignores it
  child.write_input("out.csv\n");
  child.close_input();
  RunResult r = child.wait();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, normal.dialogue);
  EXPECT_EQ(dir.read("out.csv"), normal.table);
}

// The output is a FIFO whose pipe is shrunk to one page and read by nobody, so that the program
// blocks while handing over its first block of rows, long before the table is complete. The
// signal is sent then; only afterwards is the FIFO read, to its end.
class SignalInTableTest : public testing::TestWithParam<Ending> {};

TEST_P(SignalInTableTest, OutputHoldsTheFirstWholeRowsOnly) {
  const Ending& e = GetParam();
  const test_support::SampleRun& normal = test_support::sample_conversion();
  ASSERT_EQ(normal.table.size() % kRows, 0u);
  const std::size_t row_size = normal.table.size() / kRows;

  TempDir dir;
  dir.copy_sample();
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0) << std::strerror(errno);
  // Opened before the program (a non-blocking read end needs no writer) and kept open, so that
  // the pipe and its shrunk size live as long as the test.
  int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(rd, 0) << std::strerror(errno);
  int capacity = fcntl(rd, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0) << std::strerror(errno);
  ASSERT_LT(static_cast<std::size_t>(capacity), normal.table.size() / 4);

  RunOptions opt;
  opt.cwd = dir.path();
  Child child(opt);
  ASSERT_NO_FATAL_FAILURE(reach_prompt(child));
  child.write_input("out.fifo\n");
  child.close_input();

  // A full pipe: the program is inside a hand-over that cannot finish until the FIFO is read.
  int queued = 0;
  for (long long deadline = now_ms() + 20000; now_ms() < deadline; pause_briefly()) {
    ASSERT_EQ(ioctl(rd, FIONREAD, &queued), 0) << std::strerror(errno);
    if (queued >= capacity) break;
  }
  ASSERT_GE(queued, capacity) << "the program never filled the FIFO";
  child.send(e.signal);

  std::string text;
  bool ended = false;
  for (long long deadline = now_ms() + 20000; !ended && now_ms() < deadline;) {
    pollfd p{rd, POLLIN, 0};
    poll(&p, 1, 100);
    char buf[65536];
    ssize_t n = read(rd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ended = true;  // every writer has gone: the program has closed its units
    } else {
      ASSERT_TRUE(errno == EAGAIN || errno == EINTR) << std::strerror(errno);
    }
  }
  close(rd);
  EXPECT_TRUE(ended) << "the FIFO never reached its end";

  RunResult r = child.wait();
  expect_ending(r, e);
  EXPECT_EQ(r.out, normal.dialogue);

  const std::size_t rows = text.size() / row_size;
  EXPECT_EQ(text.size() % row_size, 0u) << "a partial row at the end";
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, static_cast<std::size_t>(kRows)) << "the signal came after the last row";
  EXPECT_TRUE(normal.table.compare(0, text.size(), text) == 0)
      << "the output is not the beginning of the table";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTableTest, testing::Values(kEndings[0], kEndings[1]),
                         ending_name);

}  // namespace
