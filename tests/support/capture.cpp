/*
 * Captures the exact bytes written on standard descriptors. FdRedirect points a descriptor at a
 * named file and later puts the old one back. FdCapture does the same with an unnamed temporary
 * file and returns its contents from finish(). SharedDir passes one folder from a test to its
 * death-test children through an environment variable. expect_abort uses that folder to give a
 * death-test child numbered input, output and error files, then compares the output and error
 * files in the parent. Both descriptor wrappers flush stdio before each swap, so buffered text
 * lands on the side it was written for.
 */
#include "tests/support/capture.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {
namespace {

// SharedDir sets this in the test, and a threadsafe death-test child inherits it. Finding it
// already set is how the child knows to reuse the test's folder.
constexpr char kSharedDirVariable[] = "CDMG2CSV_TEST_SHARED_DIR";

// Reads a whole file from its start; nullopt when it cannot be opened.
std::optional<std::string> read_whole(int fd) {
  std::string text;
  char buf[65536];
  // pread reads at an explicit offset, so the shared file position left at the end by earlier
  // writes through the dup'd descriptor does not matter and needs no lseek.
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      at += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Both end of file and any error other than EINTR end the loop, and whatever was read so far
      // is returned.
      break;
    }
  }
  return text;
}

std::optional<std::string> read_if_present(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto text = read_whole(fd);
  ::close(fd);
  return text;
}

void child_redirect(int fd, const std::string& path, int flags) {
  int file = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  // A failure here cannot be reported as a test failure, so it ends the child through
  // child_setup_failed.
  if (file < 0 || ::dup2(file, fd) < 0) child_setup_failed("redirecting a standard descriptor");
  ::close(file);
}

}  // namespace

void child_setup_failed(const char* step) {
  // errno is read before any write, because a write could change it.
  const char* why = std::strerror(errno);
  for (const char* part : {"test setup failed in the child: ", step, ": ", why, "\n"}) {
    // Raw writes to descriptor 2 avoid stdio. In the child, descriptor 2 is the run's .err file,
    // which the parent compares.
    if (::write(STDERR_FILENO, part, std::strlen(part)) < 0) break;
  }
  ::_exit(88);
}

FdRedirect::FdRedirect(int fd, const std::string& path, int flags) : fd_(fd) {
  int file = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  // On this early return saved_ stays -1, so restore() and the destructor do nothing.
  if (file < 0) {
    ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
    return;
  }
  // Flushing before the swap sends text already buffered for the old target to the old target.
  if (fd == STDOUT_FILENO) std::fflush(stdout);
  if (fd == STDERR_FILENO) std::fflush(stderr);
  saved_ = ::dup(fd);
  if (saved_ < 0 || ::dup2(file, fd) < 0) ADD_FAILURE() << "dup: " << std::strerror(errno);
  ::close(file);
}

FdRedirect::~FdRedirect() {
  restore();
}

void FdRedirect::restore() {
  // saved_ is -1 after the first call or after a failed open, which makes every later call a
  // no-op.
  if (saved_ < 0) return;
  if (fd_ == STDOUT_FILENO) std::fflush(stdout);
  if (fd_ == STDERR_FILENO) std::fflush(stderr);
  ::dup2(saved_, fd_);
  ::close(saved_);
  saved_ = -1;
}

FdCapture::FdCapture(int fd) : fd_(fd) {
  const char* base = std::getenv("TMPDIR");
  std::string dir = base != nullptr && *base != '\0' ? base : "/tmp";
  // An O_TMPFILE file has no name and disappears when file_ is closed. If it cannot be made,
  // finish() returns an empty string.
  file_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file_ < 0) {
    ADD_FAILURE() << "cannot make a temporary file in " << dir << ": " << std::strerror(errno);
    return;
  }
  if (fd == STDOUT_FILENO) std::fflush(stdout);
  if (fd == STDERR_FILENO) std::fflush(stderr);
  saved_ = ::dup(fd);
  if (saved_ < 0 || ::dup2(file_, fd) < 0) ADD_FAILURE() << "dup: " << std::strerror(errno);
}

FdCapture::~FdCapture() {
  finish();
}

std::string FdCapture::finish() {
  // file_ is -1 after the first call, so a second call or the destructor returns empty.
  if (file_ < 0) return {};
  if (fd_ == STDOUT_FILENO) std::fflush(stdout);
  if (fd_ == STDERR_FILENO) std::fflush(stderr);
  // The descriptor is put back before reading, so every byte written up to now is already in the
  // file.
  if (saved_ >= 0) {
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  std::string text = read_whole(file_).value_or("");
  ::close(file_);
  file_ = -1;
  return text;
}

SharedDir::SharedDir() {
  if (const char* made = std::getenv(kSharedDirVariable); made != nullptr) {
    path_ = made;
    return;
  }
  // The folder is made only when the variable is unset, that is, in the test itself.
  owned_.emplace();
  path_ = owned_->path();
  ::setenv(kSharedDirVariable, path_.c_str(), 1);
}

SharedDir::~SharedDir() {
  // Only the owner clears the variable.
  if (owned_) ::unsetenv(kSharedDirVariable);
}

void expect_abort(SharedDir& dir, const std::function<void()>& body, const std::string& err,
                  const std::string& out, const std::string& input) {
  // In the threadsafe style the child runs the test again from its start, so SharedDir and
  // next_run() must give the child the same file names as the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Parent and child make the same calls in the same order, so their counts match: a test's second
  // expect_abort uses run2.in, run2.out and run2.err in both.
  std::string base = dir.file("run" + std::to_string(dir.next_run()));
  EXPECT_EXIT(
      {
        {
          int in = ::open((base + ".in").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (in < 0 ||
              ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
            child_setup_failed("writing the standard input file");
          }
          ::close(in);
        }
        child_redirect(STDIN_FILENO, base + ".in", O_RDONLY);
        child_redirect(STDOUT_FILENO, base + ".out", O_WRONLY | O_CREAT | O_TRUNC);
        child_redirect(STDERR_FILENO, base + ".err", O_WRONLY | O_CREAT | O_TRUNC);
        body();
      },
      testing::KilledBySignal(SIGABRT), "");
  if (dir.in_child()) return;  // the child reaches here only for the death tests before its own
  // The placeholder texts make a missing file differ from an expected empty output.
  EXPECT_EQ(read_if_present(base + ".err").value_or("<no standard error file>"), err);
  EXPECT_EQ(read_if_present(base + ".out").value_or("<no standard output file>"), out);
}

}  // namespace test_support
