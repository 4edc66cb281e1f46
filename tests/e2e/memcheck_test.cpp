// A whole conversion of the bundled recording under valgrind's memcheck: no invalid access, no
// read of an uninitialised value, no leak; what is still allocated at exit are only the buffers
// the record layer keeps for the whole process (the input and output buffers of its streams).
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace {

using test_support::shell_quoted;
using test_support::TempDir;

// Whether a block was allocated for a stream's buffers, which are taken once and kept for the
// whole process: the caller of the allocation is the stream's code (by name, or by source file
// when it was inlined).
bool stream_buffer(const std::string& record) {
  std::size_t by = record.find("by 0x");
  if (by == std::string::npos) return false;
  std::string caller = record.substr(by, record.find('\n', by) - by);
  return caller.find("Stream::") != std::string::npos ||
         caller.find("stream.cpp:") != std::string::npos ||
         caller.find("stream.hpp:") != std::string::npos;
}

// True when the executable names no program interpreter: a static executable, whose allocator
// memcheck cannot replace.
bool statically_linked(const std::string& path) {
  std::string image = test_support::read_file(path);
  if (image.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  for (int i = 0; i < eh.e_phnum; ++i) {
    std::size_t at = eh.e_phoff + static_cast<std::size_t>(i) * eh.e_phentsize;
    if (at + sizeof(Elf64_Phdr) > image.size()) break;
    Elf64_Phdr ph;
    std::memcpy(&ph, image.data() + at, sizeof ph);
    if (ph.p_type == PT_INTERP) return false;
  }
  return true;
}

// The loss records of the log ("... are still reachable in loss record ..."), each with its
// allocation stack.
std::vector<std::string> still_reachable_records(const std::string& log) {
  std::vector<std::string> records;
  std::istringstream in(log);
  std::string line;
  std::string* current = nullptr;
  while (std::getline(in, line)) {
    std::size_t body = line.find("== ");
    std::string text = body == std::string::npos ? line : line.substr(body + 3);
    if (text.find("are still reachable in loss record") != std::string::npos) {
      records.push_back(text + "\n");
      current = &records.back();
    } else if (current != nullptr && (text.find("at 0x") != std::string::npos ||
                                      text.find("by 0x") != std::string::npos)) {
      *current += text + "\n";
    } else {
      current = nullptr;
    }
  }
  return records;
}

TEST(Memcheck, ConversionOfTheSampleIsClean) {
  if (test_support::kAddressSanitizer) {
    GTEST_SKIP() << "built with the sanitizers: memcheck cannot run a sanitized program";
  }
  std::string valgrind = test_support::find_program("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  std::string binary = test_support::dynamic_binary_path();
  if (statically_linked(binary)) {
    GTEST_SKIP() << binary
                 << " is linked statically: memcheck can replace neither its allocator nor "
                    "follow the C library's own start and exit, so its report would be empty "
                    "or false; build cdmg2csv_dynamic without -static to run this test";
  }

  TempDir dir;
  dir.copy_sample();
  dir.write("answer", "out.csv\n");
  std::string command = "cd " + shell_quoted(dir.path()) + " && " + shell_quoted(valgrind) +
                        " --tool=memcheck --error-exitcode=99 --track-origins=yes"
                        " --leak-check=full --show-leak-kinds=all"
                        " --errors-for-leak-kinds=definite,indirect,possible"
                        " --log-file=memcheck.log " +
                        shell_quoted(binary) + " < answer > console 2> errors";
  int status = std::system(command.c_str());
  std::string log = dir.read("memcheck.log");
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "errors or a failed run:\n" << log << dir.read("errors");
  EXPECT_NE(log.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << log;
  EXPECT_EQ(dir.read("errors"), "");
  EXPECT_EQ(dir.read("out.csv").size(), 3000u * 41u);

  // Each block still allocated at exit must be one of the layer's stream buffers.
  if (log.find(".cpp:") == std::string::npos) {
    std::cout << "no debug information: the blocks still allocated at exit are not attributed\n";
  } else {
    std::vector<std::string> records = still_reachable_records(log);
    if (log.find("still reachable: 0 bytes") == std::string::npos) {
      EXPECT_FALSE(records.empty()) << "the loss records were not found in the log:\n" << log;
    }
    for (const std::string& record : records) {
      EXPECT_TRUE(stream_buffer(record)) << "still reachable at exit, and not a stream buffer:\n"
                                         << record;
    }
  }
  // The heap summary must have been read: a run of the program allocates its buffers.
  EXPECT_NE(log.find("total heap usage"), std::string::npos) << log;
  EXPECT_EQ(log.find("total heap usage: 0 allocs"), std::string::npos) << log;
}

}  // namespace
