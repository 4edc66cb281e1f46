// The named-file form end to end, at the edges of its output file: names as long as a folder
// allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  for (std::size_t length : {200u, 240u, 255u}) {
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
  }
}

}  // namespace
