/*
 * Runs the program under test as a child process and provides file, path and folder helpers for
 * tests. Child forks and connects pipes for standard input, output and error, plus a report pipe
 * that carries any setup failure. The child then applies the options (signals, limits, folder,
 * user) and runs the binary through a descriptor opened beforehand. Callers write input, close it
 * and wait; wait() drains both output pipes until they close or a deadline passes. run_program
 * performs that sequence, run_in and run_args fill in the folder, input or arguments, and
 * sample_conversion runs the sample once and caches its result.
 */
#include "tests/support/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/recording.hpp"

// Passed to fexecve, so the program inherits the test's environment, including the shared-folder
// variable.
extern char** environ;

namespace test_support {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  // With FTW_DEPTH a folder's entries are visited before the folder itself, so remove() finds each
  // folder already empty.
  return ::remove(path);
}

// Reads what is available on fd into text; returns false at its end.
bool drain(int fd, std::string& text) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // On a nonblocking descriptor EAGAIN means nothing more is available for now, while the stream
    // is still open.
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

void set_nonblocking(int fd) {
  // The current flags are kept and O_NONBLOCK is added to them.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// In the child between fork and exec: hands the step that failed and the system's reason to the
// parent through `report` and ends. Only async-signal-safe calls.
[[noreturn]] void setup_failed(int report, const char* step) {
  // errno is read first, because the writes below could change it.
  const char* why = std::strerror(errno);
  for (const char* part : {step, ": ", why}) {
    if (::write(report, part, std::strlen(part)) < 0) break;
  }
  ::_exit(127);
}

}  // namespace

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // A monotonic clock is not moved by changes to the wall clock, so deadlines stay true. For
  // example, 2 s and 500000000 ns give 2500.
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string shell_quoted(const std::string& s) {
  // Inside single quotes only a quote is special. Each one becomes '\'' (close, escaped quote,
  // reopen), so it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += '\'';
  return q;
}

std::string binary_path() {
  return CDMG2CSV_BINARY;
}
std::string dynamic_binary_path() {
  return CDMG2CSV_DYNAMIC_BINARY;
}
std::string source_dir() {
  return CDMG2CSV_SOURCE_DIR;
}
std::string sample_dir() {
  return source_dir() + "/sample";
}
std::string shared_data_dir() {
  return source_dir() + "/../shared/data";
}
std::string shared_data(const std::string& relative) {
  return shared_data_dir() + "/" + relative;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  // Using <= also checks a trailing empty segment. For PATH "/a:/b" the candidates are /a/name,
  // then /b/name. An empty string means none was executable.
  while (at <= dirs.size()) {
    std::size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    std::string candidate = dirs.substr(at, colon - at) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return {};
}

std::string read_file(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // EXPECT rather than ASSERT, so the test goes on and receives an empty text.
  EXPECT_GE(fd, 0) << "cannot open " << path << ": " << std::strerror(errno);
  if (fd < 0) return text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return text;
}

void write_file(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // An ASSERT in this void helper returns from the helper only; the caller's test continues.
  ASSERT_GE(fd, 0) << "cannot create " << path << ": " << std::strerror(errno);
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "cannot write " << path;
    // A partial write moves the offset forward, and the rest is written on the next pass.
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/cdmg2csv-test-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, through the string's writable buffer.
  char* made = ::mkdtemp(templ.data());
  // path_ stays empty on failure, and the destructor then removes nothing.
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  path_ = made;
  ::chmod(path_.c_str(), 0777);  // a child running as another user works here too
}

TempDir::~TempDir() {
  // FTW_PHYS does not follow symbolic links, so a link is removed and its target is left alone. At
  // most 16 descriptors are held open.
  if (!path_.empty()) ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  write_file(file(name), content);
}

std::string TempDir::read(const std::string& name) const {
  return read_file(file(name));
}

bool TempDir::exists(const std::string& name) const {
  struct stat st;
  // lstat also counts a dangling symbolic link as existing.
  return ::lstat(file(name).c_str(), &st) == 0;
}

void TempDir::copy_sample() const {
  for (const char* name : kComponentNames) write(name, read_file(sample_dir() + "/" + name));
}

Child::Child(const RunOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);  // the child may end before it reads its input
  // Opened here, by the test's own user: the program is then run by its descriptor, so that a
  // child that has become another user needs no way to the build folder.
  std::string binary = options.program.empty() ? binary_path() : options.program;
  int program = ::open(binary.c_str(), O_RDONLY | O_CLOEXEC);
  if (program < 0) {
    setup_error_ = "open " + binary + ": " + std::strerror(errno);
    ADD_FAILURE() << "cannot start the program: " << setup_error_;
    return;
  }
  int in[2], out[2], err[2], report[2];
  // Every pipe end is close-on-exec. The copies that dup2 puts on 0, 1 and 2 are not, so only
  // those survive exec. The report pipe's write end therefore closes on a successful exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    ::close(program);
    return;
  }
  // argv points into args, which are built before fork and stay alive in the child until exec.
  std::vector<std::string> args{binary};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  // Saved straight after fork, because later calls in the parent can change errno.
  const int fork_errno = errno;
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The mask and the ignored SIGPIPE would survive exec, so both are reset to give the program
    // default signal behaviour. ignore_sigint is applied only after this reset.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGFPE, SIGABRT, SIGXFSZ}) ::signal(s, SIG_DFL);
    if (options.ignore_sigint) ::signal(SIGINT, SIG_IGN);
    // A negative limit means none; otherwise the soft and hard limits are set equal.
    if (options.file_size_limit >= 0) {
      rlimit lim{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) setup_failed(report[1], "setrlimit");
    }
    // No core files are written when the program dies by a signal.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The folder is entered first, while the test's own user can still reach it by its path.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
      setup_failed(report[1], "chdir");
    }
    // Groups and the group id are changed first, because the process may no longer change them
    // once its user id has changed.
    if (options.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      setup_failed(report[1], "setuid 65534");
    }
    ::fexecve(program, argv.data(), environ);
    // Reached only when fexecve returns, which means it failed.
    setup_failed(report[1], "exec");
  }
  ::close(program);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  // The parent keeps the write end of input and the read ends of output and error.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // The pipe ends are already stored, so the destructor closes them; pid_ < 0 skips kill and
  // waitpid.
  if (pid_ < 0) {
    ::close(report[0]);
    setup_error_ = std::string("fork: ") + std::strerror(fork_errno);
    ADD_FAILURE() << "cannot start the program: " << setup_error_;
    return;
  }
  // The report pipe closes on a successful exec, or brings the reason of a failure before it.
  drain(report[0], setup_error_);
  ::close(report[0]);
  // report[0] is still blocking, so drain returns only at end of file, after exec or after a setup
  // failure.
  if (!setup_error_.empty()) {
    ADD_FAILURE() << "cannot start the program in the test's child: " << setup_error_
                  << (options.cwd.empty() ? "" : " (folder " + options.cwd + ")");
  }
  // Nonblocking, so drain in read_until and wait returns on EAGAIN instead of stalling.
  set_nonblocking(out_);
  set_nonblocking(err_);
}

Child::~Child() {
  // wait() sets pid_ to -1, so a child that was already reaped is not signalled again.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string Child::read_until(const std::string& text, int timeout_seconds) {
  long long deadline = now_ms() + timeout_seconds * 1000LL;
  // Only standard output is read here. It returns everything gathered so far, even on timeout or
  // end of file.
  while (out_text_.find(text) == std::string::npos) {
    long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll loops back, and the remaining time is worked out again.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    if (!drain(out_, out_text_)) break;
  }
  return out_text_;
}

void Child::write_input(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child no longer reads
    done += static_cast<std::size_t>(n);
  }
}

void Child::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void Child::send(int signal) {
  ::kill(pid_, signal);
}

RunResult Child::wait(int timeout_seconds) {
  RunResult r;
  long long deadline = now_ms() + timeout_seconds * 1000LL;
  bool out_open = out_ >= 0, err_open = err_ >= 0;
  // Reads until both pipes reach end of file. A descriptor set to -1 is ignored by poll, and
  // POLLHUP is checked because a closed pipe may report only that.
  while (out_open || err_open) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      r.timed_out = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    pollfd p[2] = {{out_open ? out_ : -1, POLLIN, 0}, {err_open ? err_ : -1, POLLIN, 0}};
    if (::poll(p, 2, static_cast<int>(left)) <= 0) continue;
    if (out_open && (p[0].revents & (POLLIN | POLLHUP))) out_open = drain(out_, out_text_);
    if (err_open && (p[1].revents & (POLLIN | POLLHUP))) err_open = drain(err_, err_text_);
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Only one of exit_code and signal is set, depending on how the child ended.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = out_text_;
  r.err = err_text_;
  r.setup_error = setup_error_;
  return r;
}

RunResult run_program(const RunOptions& options) {
  Child child(options);
  // Input is written and closed before waiting, so the program sees the end of its input.
  child.write_input(options.input);
  child.close_input();
  RunResult r = child.wait(options.timeout_seconds);
  EXPECT_FALSE(r.timed_out) << "the program did not end within " << options.timeout_seconds << " s";
  return r;
}

RunResult run_in(const TempDir& dir, const std::string& input, RunOptions options) {
  options.cwd = dir.path();
  options.input = input;
  return run_program(options);
}

const SampleRun& sample_conversion() {
  // A function-local static is set up once per test process, so the sample conversion runs once;
  // its folder is removed when the lambda returns.
  static const SampleRun run = [] {
    TempDir dir;
    dir.copy_sample();
    RunResult r = run_in(dir, "out.csv\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return SampleRun{r.out, dir.read("out.csv")};
  }();
  return run;
}

RunResult run_args(const TempDir& dir, std::vector<std::string> args) {
  RunOptions options;
  options.cwd = dir.path();
  // The given arguments follow the program path in argv.
  options.args = std::move(args);
  return run_program(options);
}

}  // namespace test_support
