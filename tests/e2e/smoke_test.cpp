/*
 * Runs the program once on the bundled recording, answering its prompt with a file name, and
 * checks a clean exit and the table's size.
 */
#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace {

using test_support::RunOptions;
using test_support::TempDir;

TEST(Smoke, ConvertsTheSampleRecording) {
  TempDir dir;
  dir.copy_sample();
  RunOptions opt;
  opt.cwd = dir.path();
  opt.input = "out.csv\n";
  auto r = test_support::run_program(opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string table = dir.read("out.csv");
  // 3000 rows of 41 bytes each: 40 characters and the line end.
  EXPECT_EQ(table.size(), 3000u * 41u);
}

}  // namespace
