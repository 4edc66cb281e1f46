// Outputs that are not regular files: a FIFO nobody reads, the program's own standard input as a
// pipe, a FIFO whose reader quits. An interrupt or a termination request ends a program that
// waits on such an output as at the prompt; a reader that has gone ends it by the broken-pipe
// signal, as it ends other tools.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/support/process.hpp"

namespace {

using test_support::Child;
using test_support::now_ms;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr char kPrompt[] = "Enter Output Acceleration File Name (CSV format)\n";
// Only guards against a program that never ends; an ending that works comes at once.
constexpr int kBoundSeconds = 10;

enum class Blocked { yes, no, unknown };

// Waits until the process is blocked in a system call other than a read (the answer has been
// read and the program waits on its output). `unknown` when the system does not show it.
Blocked wait_until_blocked(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (long long deadline = now_ms() + kBoundSeconds * 1000; now_ms() < deadline;) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Blocked::unknown;
    char text[64] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return Blocked::unknown;
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (end != text && number != SYS_read) return Blocked::yes;  // not "running"
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return Blocked::no;
}

struct Output {
  const char* name;
  const char* answer;
  bool fifo;  ///< a FIFO of that name, which nobody opens; otherwise standard input's own pipe
};

struct Ending {
  const char* name;
  int signal;
  const char* message;
};

void PrintTo(const Output& o, std::ostream* os) {
  *os << o.name;
}
void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.name;
}

constexpr Output kOutputs[] = {
    {"FifoWithoutReader", "out.fifo", true},  // waits in the open for a reader
    {"OwnInputPipe", "/dev/stdin", false},    // its read end is the program's own: the pipe fills
};
constexpr Ending kEndings[] = {
    {"Interrupt", SIGINT, "Interrupt\n"},
    {"Termination", SIGTERM, "Killed\n"},
};

class WaitingOutputTest : public testing::TestWithParam<std::tuple<Output, Ending>> {};

TEST_P(WaitingOutputTest, EndsAsAtThePrompt) {
  const auto& [output, ending] = GetParam();
  const test_support::SampleRun& normal = test_support::sample_conversion();
  TempDir dir;
  dir.copy_sample();
  if (output.fifo) {
    ASSERT_EQ(mkfifo(dir.file(output.answer).c_str(), 0666), 0);
  }
  RunOptions opt;
  opt.cwd = dir.path();
  Child child(opt);
  std::string shown = child.read_until(kPrompt);
  ASSERT_NE(shown.find(kPrompt), std::string::npos) << shown;
  child.write_input(std::string(output.answer) + "\n");
  child.close_input();

  Blocked blocked = wait_until_blocked(child.pid());
  if (blocked == Blocked::unknown) {
    GTEST_SKIP() << "/proc does not show where a process waits";
  }
  ASSERT_EQ(blocked, Blocked::yes) << "the program never waited on its output";
  child.send(ending.signal);
  RunResult r = child.wait(kBoundSeconds);
  EXPECT_FALSE(r.timed_out) << "the signal did not end the program";
  EXPECT_EQ(r.err, ending.message);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, normal.dialogue);
  if (output.fifo) {
    struct stat st;
    ASSERT_EQ(lstat(dir.file(output.answer).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaitingOutputTest,
                         testing::Combine(testing::ValuesIn(kOutputs), testing::ValuesIn(kEndings)),
                         [](const testing::TestParamInfo<std::tuple<Output, Ending>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// As `head -c 1000 out.fifo` does: the reader takes 1000 bytes and quits while the program has
// most of the table still to write.
TEST(FifoOutput, ReaderThatQuitsEndsTheRunByBrokenPipe) {
  const test_support::SampleRun& normal = test_support::sample_conversion();
  TempDir dir;
  dir.copy_sample();
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // needs no writer yet
  ASSERT_GE(rd, 0) << std::strerror(errno);

  RunOptions opt;
  opt.cwd = dir.path();
  opt.input = "out.fifo\n";
  Child child(opt);
  child.write_input(opt.input);
  child.close_input();
  std::string text;
  for (long long deadline = now_ms() + kBoundSeconds * 1000;
       text.size() < 1000 && now_ms() < deadline;) {
    pollfd p{rd, POLLIN, 0};
    poll(&p, 1, 100);
    char buf[1000];
    ssize_t n = read(rd, buf, sizeof buf - text.size());
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  close(rd);
  ASSERT_EQ(text.size(), 1000u);
  EXPECT_EQ(text, normal.table.substr(0, 1000));

  RunResult r = child.wait(kBoundSeconds);
  EXPECT_FALSE(r.timed_out) << "the program did not learn that its reader had gone";
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, normal.dialogue);
}

}  // namespace
