#include "cli/output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/output.hpp"

namespace cli {

namespace {

// The temporary file the signal handlers remove: set only while it exists.
std::atomic<const char*> pending_temp{nullptr};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];
bool handlers_installed = false;

// Removes the temporary file, then ends the process by the same signal.
void on_signal(int sig) {
  int saved = errno;
  if (const char* temp = pending_temp.exchange(nullptr)) ::unlink(temp);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  errno = saved;  // not reached: the signal ends the process
}

// A signal that was ignored when the program started stays ignored.
void install_handlers() {
  if (handlers_installed) return;
  for (std::size_t i = 0; i < 3; ++i) {
    ::sigaction(kCleanupSignals[i], nullptr, &previous_actions[i]);
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&sa.sa_mask, s);
    ::sigaction(kCleanupSignals[i], &sa, nullptr);
  }
  handlers_installed = true;
}

// Keeps the cleanup signals out for its lifetime.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  BlockSignals(const BlockSignals&) = delete;
  BlockSignals& operator=(const BlockSignals&) = delete;

 private:
  sigset_t old_;
};

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a path finally names, its symbolic links followed (a dangling link names the file
// it would create). False, with errno set, when that cannot be found.
bool resolve(std::string path, std::string& target) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      target = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = path;
      return true;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) >= link.size()) {  // the link changed under us: look again
      continue;
    }
    link.resize(static_cast<std::size_t>(n));
    path = (link.front() == '/' || path.find('/') == std::string::npos)
               ? link
               : folder_of(path) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

}  // namespace

TableOutput::~TableOutput() {
  discard();
}

void TableOutput::fail(int error) {
  std::fprintf(stderr, "cdmg2csv: %s: %s\n", name_.c_str(), std::strerror(error));
  discard();
}

bool TableOutput::open(const std::string& table) {
  name_ = table;
  if (table.empty()) {
    fail(ENOENT);
    return false;
  }
  if (!resolve(table, target_)) {
    fail(errno);
    return false;
  }
  struct stat st;
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    fail(errno);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO or a terminal is written as a shell redirection would write it.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) {
      fd_ = 1;
      fail(errno);
      return false;
    }
    owned_fd_ = true;
    target_.clear();
    return true;
  }
  if (exists) {  // refused as a shell redirection would refuse it
    int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
      fail(errno);
      return false;
    }
    ::close(probe);
  }
  install_handlers();
  for (unsigned attempt = 0;; ++attempt) {
    temp_ = batch::temporary_name(target_);
    BlockSignals block;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      pending_temp.store(temp_.c_str());
      break;
    }
    int error = errno;
    temp_.clear();
    fd_ = 1;
    if (error != EEXIST || attempt >= 100) {
      fail(error);
      return false;
    }
  }
  owned_fd_ = true;
  if (exists && ::fchmod(fd_, st.st_mode & 07777) != 0) {
    fail(errno);
    return false;
  }
  return true;
}

bool TableOutput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TableOutput::commit() {
  if (owned_fd_) {
    int fd = fd_;
    fd_ = 1;
    owned_fd_ = false;
    if (::close(fd) != 0) {
      fail(errno);
      return false;
    }
  }
  if (temp_.empty()) return true;
  BlockSignals block;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    fail(errno);
    return false;
  }
  pending_temp.store(nullptr);
  temp_.clear();
  return true;
}

void TableOutput::discard() {
  if (owned_fd_) {
    ::close(fd_);
    fd_ = 1;
    owned_fd_ = false;
  }
  if (!temp_.empty()) {
    BlockSignals block;
    ::unlink(temp_.c_str());
    pending_temp.store(nullptr);
    temp_.clear();
  }
}

}  // namespace cli
