// The README's worked example of the named-file form runs from a fresh checkout as written: its
// input comes with the repository (sample/CE89146.V2), and every command of the example prints
// what the README shows. Run in a temporary folder, with build/ and sample/ of the README standing
// for the built program and the repository's sample folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::TempDir;

// The lines of the README's console block whose first command starts with `first`.
std::vector<std::string> console_block(const std::string& first) {
  const std::vector<std::string> lines =
      test_support::lines_of(test_support::read_file(test_support::source_dir() + "/README.md"));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "```console" || i + 1 >= lines.size() || lines[i + 1].rfind(first, 0) != 0)
      continue;
    std::vector<std::string> block;
    for (std::size_t k = i + 1; k < lines.size() && lines[k] != "```"; ++k)
      block.push_back(lines[k]);
    return block;
  }
  return {};
}

std::string replaced(std::string command, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = command.find(from, at)) != std::string::npos; at += to.size())
    command.replace(at, from.size(), to);
  return command;
}

TEST(Readme, TheNamedFileExampleRunsAsWritten) {
  const std::vector<std::string> block = console_block("$ build/cdmg2csv -o willow.csv sample/");
  ASSERT_FALSE(block.empty()) << "no such example in README.md";
  TempDir dir;
  for (std::size_t i = 0; i < block.size();) {
    ASSERT_EQ(block[i].rfind("$ ", 0), 0u) << block[i];
    std::string command = block[i].substr(2);
    std::string expected;
    for (++i; i < block.size() && block[i].rfind("$ ", 0) != 0; ++i) expected += block[i] + "\n";
    SCOPED_TRACE(command);
    command = replaced(command, "build/cdmg2csv",
                       test_support::shell_quoted(test_support::binary_path()));
    command =
        replaced(command, "sample/", test_support::shell_quoted(test_support::sample_dir() + "/"));
    const std::string line =
        "cd " + test_support::shell_quoted(dir.path()) + " && " + command + " >out.txt 2>err.txt";
    EXPECT_EQ(std::system(line.c_str()), 0) << dir.read("err.txt");
    EXPECT_EQ(dir.read("out.txt"), expected);
    EXPECT_EQ(dir.read("err.txt"), "");
  }
}

}  // namespace
