// The named-file form end to end, at the edges of its output files: names as long as a folder
// allows (with -o and with -d), inputs larger than memory or than any V2 file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/metadata_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"
#include "tests/v2/v2_file.hpp"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

TEST(NamedFilesOutputNames, ATableNameNearTheSystemLimitIsWritten) {
  const std::string table =
      "time (s),Chan 1: 360 Deg (cm/sec2)\n0.000,1.000\n0.010,-0.500\n0.020,2.250\n";
  // 255 bytes is the longest name most file systems take: the temporary file beside TABLE must
  // not need a longer one.
  for (std::size_t length : {200u, 240u, 254u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    dir.write("a.V2", v2_test::block_text(v2_test::Block{}));
    const std::string name = std::string(length - 4, 'n') + ".csv";
    for (bool existing : {false, true}) {
      if (existing) dir.write(name, "old table\n");
      RunOptions opt;
      opt.cwd = dir.path();
      opt.args = {"-o", name, "a.V2"};
      RunResult r = test_support::run_program(opt);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(dir.read(name), table);
      EXPECT_EQ(test_support::list_dir(dir.path()), (std::vector<std::string>{"a.V2", name}));
    }
    // The same name as a table of -d, from a V2 file of that name: its metadata file's name,
    // one byte longer, must fit too, else the file is refused before anything is written.
    const std::string input = name.substr(0, name.size() - 4) + ".V2";
    dir.write(input, v2_test::block_text(v2_test::Block{}));
    RunOptions opt;
    opt.cwd = dir.path();
    opt.args = {"-d", "out", input};
    RunResult r = test_support::run_program(opt);
    if (length < 255) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "cdmg2csv: converted 1 of 1 files; 0 refused\n");
      EXPECT_EQ(dir.read("out/" + name), table);
      EXPECT_EQ(test_support::list_dir(dir.path() + "/out"), e2e_test::with_metadata({name}));
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "cdmg2csv: " + input + ": " + std::strerror(ENAMETOOLONG) +
                           "\ncdmg2csv: converted 0 of 1 files; 1 refused\n");
      EXPECT_FALSE(dir.exists("out"));
    }
  }
}

TEST(NamedFilesInputSize, TooLargeAnInputIsRefusedAndTheTableLeftAsItWas) {
  TempDir dir;
  dir.write("a.V2", v2_test::block_text(v2_test::Block{}));
  dir.write("table.csv", "old table\n");
  const std::vector<std::string> files = {"a.V2", "table.csv"};

  // A 5 GiB file (sparse: it takes no room) is more than any V2 file holds: refused unread.
  {
    const int fd = ::open(dir.file("big.V2").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const bool sized = ::ftruncate(fd, off_t{5} << 30) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "no 5 GiB sparse file here: " << std::strerror(errno);
    RunOptions opt;
    opt.cwd = dir.path();
    opt.args = {"-o", "table.csv", "a.V2", "big.V2"};
    RunResult r = test_support::run_program(opt);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "cdmg2csv: big.V2: " + std::string(std::strerror(EFBIG)) + "\n");
    EXPECT_EQ(dir.read("table.csv"), "old table\n");
    ::unlink(dir.file("big.V2").c_str());
    EXPECT_EQ(test_support::list_dir(dir.path()), files);
  }

  // An endless input in a process short of memory: a report, not an abort that leaves the
  // temporary file behind. (The address sanitizer cannot run under a memory limit.)
  if (test_support::kAddressSanitizer) return;
  const std::string command = "cd " + test_support::shell_quoted(dir.path()) +
                              " && ulimit -v 300000 && exec " +
                              test_support::shell_quoted(test_support::binary_path()) +
                              " -o table.csv a.V2 /dev/zero 2>err.txt";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(dir.read("err.txt"),
            "cdmg2csv: /dev/zero: " + std::string(std::strerror(ENOMEM)) + "\n");
  EXPECT_EQ(dir.read("table.csv"), "old table\n");
  ::unlink(dir.file("err.txt").c_str());
  EXPECT_EQ(test_support::list_dir(dir.path()), files);
}

// With -d each file is read by a worker thread: an endless input in a process short of memory is
// that file's refusal, the others are converted, and the summary counts it.
TEST(NamedFilesInputSize, EndlessInputShortOfMemoryIsRefusedInADirectoryRun) {
  if (test_support::kAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
  TempDir dir;
  dir.write("a.V2", v2_test::block_text(v2_test::Block{}));
  const std::string command = "cd " + test_support::shell_quoted(dir.path()) +
                              " && ulimit -v 400000 && exec " +
                              test_support::shell_quoted(test_support::binary_path()) +
                              " -j 2 -d out a.V2 /dev/zero 2>err.txt";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(dir.read("err.txt"), "cdmg2csv: /dev/zero: " + std::string(std::strerror(ENOMEM)) +
                                     "\ncdmg2csv: converted 1 of 2 files; 1 refused\n");
  EXPECT_EQ(test_support::list_dir(dir.path() + "/out"), e2e_test::with_metadata({"a.csv"}));
}

}  // namespace
