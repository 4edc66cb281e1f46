// Instruction budget of a whole conversion run on the bundled recording, counted by callgrind.
// Instruction counts do not depend on the machine's load, so this guard is deterministic; it
// measures no time. It needs valgrind and an optimised g++ build, and skips with a message
// without them (the sanitizer builds count their own instrumentation, so they skip as well).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/process.hpp"

namespace {

#if defined(__OPTIMIZE__)
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

// The budget is measured for g++, the project's compiler; another compiler's code differs.
#if defined(__GNUC__) && !defined(__clang__)
constexpr bool kGcc = true;
#else
constexpr bool kGcc = false;
#endif

using test_support::shell_quoted;
using test_support::TempDir;

/// Instructions a whole run may take: process start, reading 3 x 3000 samples, the dialogue,
/// writing the 3000-record table, exit.
constexpr std::uint64_t kBudget = 3'000'000;

// The "summary:" total of a callgrind output file, or 0 when it has none.
std::uint64_t summary_of(const std::string& profile) {
  std::istringstream lines(profile);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("summary:", 0) == 0) return std::strtoull(line.c_str() + 8, nullptr, 10);
  }
  return 0;
}

TEST(Instructions, WholeRunOnTheSampleStaysWithinBudget) {
  if (test_support::kAddressSanitizer)
    GTEST_SKIP() << "sanitizer build: its instrumentation would be counted too";
  if (!kOptimised) GTEST_SKIP() << "unoptimised build: the budget holds for optimised builds";
  if (!kGcc) GTEST_SKIP() << "not built with g++: the budget is measured for g++'s code";
  std::string valgrind = test_support::find_program("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  TempDir dir;
  dir.copy_sample();
  dir.write("answer", "table.csv\n");
  // An empty environment: the C library's start reads every variable (some 600 instructions
  // each), and the count must not depend on the shell it runs from.
  std::string command = "cd " + shell_quoted(dir.path()) + " && env -i " + shell_quoted(valgrind) +
                        " --tool=callgrind --callgrind-out-file=profile " +
                        shell_quoted(test_support::binary_path()) +
                        " <answer >console.txt 2>valgrind.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("valgrind.txt");
  ASSERT_EQ(dir.read("table.csv").size(), 3000u * 41u) << "the run did not write the whole table";

  std::uint64_t instructions = summary_of(dir.read("profile"));
  ASSERT_GT(instructions, 0u) << "no summary in the callgrind profile";
  RecordProperty("instructions", std::to_string(instructions));
  std::printf("a whole run on the sample: %llu instructions (budget %llu)\n",
              static_cast<unsigned long long>(instructions),
              static_cast<unsigned long long>(kBudget));
  EXPECT_LE(instructions, kBudget)
      << "a run on the sample took " << instructions << " instructions (callgrind)";
}

}  // namespace
