// -o naming standard output or a descriptor that is a pipe: the table goes to the open pipe, as
// a shell redirection would send it, not to a file named after the link's text.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.hpp"

namespace {

TEST(OutputPipe, StandardOutputByNameWhenItIsAPipe) {
  test_support::TempDir dir;
  const std::string file = test_support::source_dir() + "/sample/CE89146.V2";
  test_support::RunOptions plain;
  plain.cwd = dir.path();
  plain.args = {file};
  const test_support::RunResult expected = test_support::run_program(plain);
  ASSERT_EQ(expected.exit_code, 0) << expected.err;
  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    test_support::RunOptions options = plain;
    options.args = {"-o", name, file};
    const test_support::RunResult r = test_support::run_program(options);  // stdout: a pipe
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.out);
  }
}

}  // namespace
