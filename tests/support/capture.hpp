// Test support: the exact bytes a process writes on its standard descriptors, in this process
// and in the child of a death test.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tests/support/process.hpp"

namespace test_support {

/// Points descriptor `fd` at the file `path`, opened with `flags` (created with mode 0666 when
/// O_CREAT is given), and puts the old descriptor back on restore() or destruction. Fails the
/// current test when the file cannot be opened.
class FdRedirect {
 public:
  FdRedirect(int fd, const std::string& path, int flags);
  ~FdRedirect();
  FdRedirect(const FdRedirect&) = delete;
  FdRedirect& operator=(const FdRedirect&) = delete;

  /// Puts the old descriptor back; later calls do nothing.
  void restore();

 private:
  int fd_;
  int saved_ = -1;
};

/// Collects what is written on descriptor `fd` (1 or 2) in an unnamed temporary file. The stdio
/// buffers are flushed at both ends, so that the test framework's own output stays outside.
class FdCapture {
 public:
  explicit FdCapture(int fd);
  ~FdCapture();
  FdCapture(const FdCapture&) = delete;
  FdCapture& operator=(const FdCapture&) = delete;

  /// Puts the old descriptor back and returns the bytes written since construction.
  std::string finish();

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
};

/// A temporary folder shared by a test and the children of its death tests. A threadsafe death
/// test's child runs the test body again from its start; it finds the folder the test made named
/// in the environment and uses it instead of making its own, so that both see the same files.
/// One per test; the test removes it at its end.
class SharedDir {
 public:
  SharedDir();
  ~SharedDir();
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  /// True in the child of a death test.
  bool in_child() const { return !owned_.has_value(); }
  /// Number of the next death test run through this folder (the same in test and child).
  int next_run() { return ++runs_; }

 private:
  std::optional<TempDir> owned_;
  std::string path_;
  int runs_ = 0;
};

/// In the child of a death test, where a failure cannot be reported as a test failure: writes
/// "test setup failed in the child: <step>: <errno text>" on standard error and ends with status
/// 88, so that the parent's expectation fails showing why, not a claim about the code tested.
[[noreturn]] void child_setup_failed(const char* step);

/// Runs `body` as a death test that must end by the abort signal, with standard input read from
/// `input` and standard output and standard error written to files of `dir`; then expects the
/// child's standard error to be exactly `err` and its standard output exactly `out`.
void expect_abort(SharedDir& dir, const std::function<void()>& body, const std::string& err,
                  const std::string& out = "", const std::string& input = "");

}  // namespace test_support
