// Test support: temporary folders and the built program run as a child process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

/// Path of the built cdmg2csv.
std::string binary_path();
/// Path of the same program linked dynamically (for tools that replace the C library's
/// allocator).
std::string dynamic_binary_path();
/// Repository root, and the folder of the bundled recording.
std::string source_dir();
std::string sample_dir();
/// Folder of real recordings beside the repository (may be absent).
std::string shared_data_dir();
/// The path of `relative` in that folder.
std::string shared_data(const std::string& relative);

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  /// Copies the three component files of the bundled recording into the folder.
  void copy_sample() const;

 private:
  std::string path_;
};

/// Path of an executable `name` found on PATH, or "" when there is none.
std::string find_program(const std::string& name);
/// `s` in single quotes for sh, any single quote in it escaped.
std::string shell_quoted(const std::string& s);
/// Milliseconds on the monotonic clock.
long long now_ms();

/// True when this test program is built with the address sanitizer, whose programs tools such as
/// valgrind cannot run and whose instrumentation changes every count.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

/// Reads a whole file; fails the current test when it cannot.
std::string read_file(const std::string& path);
/// Writes a whole file (mode 0644); fails the current test when it cannot.
void write_file(const std::string& path, const std::string& content);

struct RunOptions {
  std::string cwd;                ///< working folder of the child, entered before anything else
  std::string input;              ///< its standard input, then end of file
  std::vector<std::string> args;  ///< extra arguments
  std::string program;            ///< the executable to run; empty: the built cdmg2csv
  /// Run with user and group 65534, so that permission bits apply. The program is opened and
  /// `cwd` entered before the change: neither needs to be reachable by that user.
  bool as_nobody = false;
  bool ignore_sigint = false;  ///< start the child with the interrupt ignored
  long file_size_limit = -1;   ///< RLIMIT_FSIZE in bytes; -1: none
  int timeout_seconds = 20;    ///< the child is killed after this (the test then fails)
};

struct RunResult {
  std::string out;     ///< standard output
  std::string err;     ///< standard error
  int exit_code = -1;  ///< exit status, or -1 when ended by a signal
  int signal = 0;      ///< terminating signal, or 0
  bool timed_out = false;
  std::string setup_error;  ///< why the child could not start the program (chdir, setuid,
                            ///< exec), or empty; the other fields then say nothing about it
};

/// Runs the built program to its end. A child that cannot start the program, or a program that
/// does not end in time, fails the current test with a message that says so.
RunResult run_program(const RunOptions& options);
/// Runs the built program in `dir` with `input` on its standard input (other options as given).
RunResult run_in(const TempDir& dir, const std::string& input, RunOptions options = {});
/// Runs the built program in `dir` with `args`, nothing on its standard input.
RunResult run_args(const TempDir& dir, std::vector<std::string> args);

/// What a normal run on the bundled recording shows and writes.
struct SampleRun {
  std::string dialogue;  ///< standard output
  std::string table;     ///< the output file
};
/// Runs the program once per test program on the bundled recording and remembers the result;
/// fails the current test when that run does not succeed.
const SampleRun& sample_conversion();

/// The built program as a running child with pipes on its three standard streams, for tests
/// that act while it runs (signals).
class Child {
 public:
  explicit Child(const RunOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  /// Reads standard output until it contains `text` or the time runs out; returns what was read.
  std::string read_until(const std::string& text, int timeout_seconds = 20);
  void write_input(const std::string& text);
  void close_input();
  void send(int signal);
  /// Waits for the end, collecting the rest of both output streams.
  RunResult wait(int timeout_seconds = 20);
  /// Why the program could not be started, or empty when it runs.
  const std::string& setup_error() const { return setup_error_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
  std::string setup_error_;
};

}  // namespace test_support
