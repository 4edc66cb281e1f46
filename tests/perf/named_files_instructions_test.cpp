// Instruction budget of a whole named-file run on a real three-channel file of 12000 points
// (1.1 MB of V2 text), counted by callgrind: process start, reading, checking every value,
// writing the 12001-row table, exit. Deterministic, no time measured. It needs the real file,
// valgrind and an optimised g++ build, and skips with a message without them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/process.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

#if defined(__OPTIMIZE__) && defined(__GNUC__) && !defined(__clang__)
constexpr bool kOptimisedGcc = true;
#else
constexpr bool kOptimisedGcc = false;
#endif

/// About 5 instructions per byte of V2 text, process start included.
constexpr std::uint64_t kBudget = 6'000'000;

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(Instructions, NamedFileRunOnARealFileStaysWithinBudget) {
  if (kSanitized) GTEST_SKIP() << "sanitizer build: its instrumentation would be counted too";
  if (!kOptimisedGcc) GTEST_SKIP() << "the budget holds for optimised g++ builds";
  const std::string file = test_support::sample_dir() + "/CE89146.V2";
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) GTEST_SKIP() << "no real file at " << file;
  std::string valgrind = test_support::find_program("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  test_support::TempDir dir;
  // An empty environment, as for the fixed run's guard: the count must not depend on it.
  std::string command = "cd " + shell_quoted(dir.path()) + " && env -i " + shell_quoted(valgrind) +
                        " --tool=callgrind --callgrind-out-file=profile " +
                        shell_quoted(test_support::binary_path()) + " " + shell_quoted(file) +
                        " >table.csv 2>valgrind.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("valgrind.txt");
  const std::string table = dir.read("table.csv");
  ASSERT_EQ(std::count(table.begin(), table.end(), '\n'), 12001) << "the table is not whole";

  std::istringstream lines(dir.read("profile"));
  std::string line;
  std::uint64_t instructions = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("summary:", 0) == 0) instructions = std::strtoull(line.c_str() + 8, nullptr, 10);
  }
  ASSERT_GT(instructions, 0u) << "no summary in the callgrind profile";
  RecordProperty("instructions", std::to_string(instructions));
  std::printf("a named-file run on CE89146.V2: %llu instructions (budget %llu)\n",
              static_cast<unsigned long long>(instructions),
              static_cast<unsigned long long>(kBudget));
  EXPECT_LE(instructions, kBudget);
}

}  // namespace
