// Faults of the system under the program: an output device that is full, a file-size limit reached
// in the middle of the table, component files that cannot be read, output files that cannot be
// written. Each run must end with the fatal report naming the system's error (or the layer's
// code) and an abort, never with status 0; an output file holds only whole rows, and a file the
// program may not write keeps its old content. Cases that need permission bits run as an
// unprivileged user, since root passes every permission check.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "conversion/table.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr std::size_t kRowLen = 41;
constexpr std::size_t kTableSize = 3000 * kRowLen;

// Root passes every permission check: such runs are made as an unprivileged user. Any other user
// meets the permission bits itself.
bool runs_as_root() {
  return ::geteuid() == 0;
}

// The report lines that follow the message line.
std::vector<std::string> state_lines(const std::string& file, const char* layout,
                                     const char* lately) {
  std::vector<std::string> lines = {"apparent state: unit 11 named " + file};
  if (layout != nullptr) lines.push_back(std::string("last format: ") + layout);
  lines.push_back(std::string("lately ") + lately + " sequential formatted external IO");
  return lines;
}

void expect_fatal_report(const RunResult& r, const std::string& message,
                         const std::vector<std::string>& state) {
  if (!r.setup_error.empty()) return;  // the program never ran; run_program has said why
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.exit_code, 0) << "the program reported success after a failure";
  EXPECT_EQ(r.exit_code, -1) << "the program ended with a status instead of the abort";
  EXPECT_EQ(r.signal, SIGABRT) << r.err;
  std::vector<std::string> want = {message};
  want.insert(want.end(), state.begin(), state.end());
  EXPECT_EQ(test_support::lines_of(r.err), want) << r.err;
}

TEST(OutputFaults, FullDeviceIsReported) {
  TempDir dir;
  dir.copy_sample();
  RunResult r = test_support::run_in(dir, "/dev/full\n");
  // The first block of rows is refused in the middle of a table statement.
  expect_fatal_report(r, "write: " + std::string(std::strerror(ENOSPC)),
                      state_lines("/dev/full", conversion::kTableLayout, "writing"));
}

struct SizeLimitCase {
  long limit;
  bool in_statement;  // the refusal comes while a row is written, not at the closing
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) {
  *os << "limit " << c.limit;
}

class FileSizeLimit : public testing::TestWithParam<SizeLimitCase> {};

TEST_P(FileSizeLimit, KeepsOnlyWholeRowsAndNamesTheError) {
  const SizeLimitCase& c = GetParam();
  TempDir dir;
  dir.copy_sample();
  RunOptions opt;
  opt.file_size_limit = c.limit;
  RunResult r = test_support::run_in(dir, "out.csv\n", opt);
  expect_fatal_report(
      r, "write: " + std::string(std::strerror(EFBIG)),
      state_lines("out.csv", c.in_statement ? conversion::kTableLayout : nullptr, "writing"));
  // Every row that fits under the limit, and no part of the next one.
  std::string table = dir.read("out.csv");
  std::size_t whole = static_cast<std::size_t>(c.limit) / kRowLen * kRowLen;
  EXPECT_EQ(table.size(), whole);
  EXPECT_EQ(table, test_support::sample_conversion().table.substr(0, whole));
}

// Rows go to the file in blocks of 1598 rows (65518 bytes): a limit below that is met while a row
// is written, a higher one by the last block, which the closing of the file hands over.
INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit,
                         testing::Values(SizeLimitCase{0, true},       // not one byte
                                         SizeLimitCase{4117, true},    // inside row 101
                                         SizeLimitCase{65517, true},   // one byte short of a block
                                         SizeLimitCase{70000, false},  // inside the last block
                                         SizeLimitCase{82000, false},  // on a row's end
                                         SizeLimitCase{kTableSize - 1, false}),  // the last byte
                         [](const auto& info) {
                           return "Limit" + std::to_string(info.param.limit);
                         });

struct UnreadableCase {
  const char* name;
  const char* file;
  const char* lately;  // the statement before the opening of that file
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.file;
}

class UnreadableComponent : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableComponent, WithoutReadPermission) {
  const UnreadableCase& c = GetParam();
  TempDir dir;
  dir.copy_sample();
  ASSERT_EQ(::chmod(dir.file(c.file).c_str(), 0), 0);
  RunOptions opt;
  opt.as_nobody = runs_as_root();
  RunResult r = test_support::run_in(dir, "out.csv\n", opt);
  expect_fatal_report(r, "open: " + std::string(std::strerror(EACCES)),
                      state_lines(c.file, "list io", c.lately));
  EXPECT_FALSE(dir.exists("out.csv"));
}

TEST_P(UnreadableComponent, DirectoryInPlaceOfTheFile) {
  const UnreadableCase& c = GetParam();
  TempDir dir;
  dir.copy_sample();
  ASSERT_EQ(::unlink(dir.file(c.file).c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file(c.file).c_str(), 0755), 0);
  RunResult r = test_support::run_in(dir, "out.csv\n");
  // A directory opens for reading; the system refuses the first read of its records.
  expect_fatal_report(r, "list in: " + std::string(std::strerror(EISDIR)),
                      state_lines(c.file, "list io", "reading"));
  EXPECT_FALSE(dir.exists("out.csv"));
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableComponent,
                         testing::Values(UnreadableCase{"First", "KTZ-N00.txt", "writing"},
                                         UnreadableCase{"Second", "KTZ-N90.txt", "reading"},
                                         UnreadableCase{"Third", "KTZ-UP.txt", "reading"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An output file or folder prepared before the run.
struct UnwritableCase {
  const char* name;
  const char* output;   // the name typed
  mode_t mode;          // of the existing file, or of the folder "ro" when output is in it
  bool folder;          // output is inside a folder that cannot be written
  const char* message;  // the report's first line, or its start when error is set
  int error;            // a system error number, whose text ends the first line; or 0
  const char* layout;   // last format line, or null
  const char* lately;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnwritableOutput : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableOutput, IsReportedAndLeftAsItWas) {
  const UnwritableCase& c = GetParam();
  TempDir dir;
  dir.copy_sample();
  const std::string old_content = "an older file\n";
  if (c.folder) {
    ASSERT_EQ(::mkdir(dir.file("ro").c_str(), c.mode), 0);
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), c.mode), 0);
  } else {
    dir.write(c.output, old_content);
    ASSERT_EQ(::chmod(dir.file(c.output).c_str(), c.mode), 0);
  }
  RunOptions opt;
  opt.as_nobody = runs_as_root();
  RunResult r = test_support::run_in(dir, std::string(c.output) + "\n", opt);
  std::string message = c.message;
  if (c.error != 0) message += std::strerror(c.error);
  expect_fatal_report(r, message, state_lines(c.output, c.layout, c.lately));
  if (c.folder) {
    EXPECT_FALSE(dir.exists(c.output));
  } else {
    ::chmod(dir.file(c.output).c_str(), 0644);
    EXPECT_EQ(dir.read(c.output), old_content);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutput,
                         testing::Values(
                             // Opens for reading only; the first row cannot be written.
                             UnwritableCase{"ReadOnlyFile", "out.csv", 0444, false,
                                            "write start: can't write file", 0,
                                            conversion::kTableLayout, "writing"},
                             // Neither opens nor can be made again.
                             UnwritableCase{"NoPermissionFile", "out.csv", 0, false,
                                            "open: ", EACCES, nullptr, "reading"},
                             UnwritableCase{"ReadOnlyFolder", "ro/out.csv", 0555, true,
                                            "open: ", EACCES, nullptr, "reading"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFaults, DirectoryAsOutputName) {
  TempDir dir;
  dir.copy_sample();
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  RunResult r = test_support::run_in(dir, "out\n");
  // A directory opens for reading only, and cannot be made writable.
  expect_fatal_report(r, "write start: can't write file",
                      state_lines("out", conversion::kTableLayout, "writing"));
}

}  // namespace
