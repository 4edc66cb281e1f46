#include "files/replace.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/signals.hpp"
#include "files/write.hpp"

namespace files {

namespace {

// The new files that the signal handlers remove: each one's folder and name, set only while it
// exists. Process-wide because a signal handler can reach nothing else. A few slots, so that the
// one table of -o and the metadata file written beside it are both covered (the runs of -d take
// their signals on a thread of their own instead).
constexpr int kPendingSlots = 4;
std::atomic<bool> slot_taken[kPendingSlots] = {false, false, false, false};
std::atomic<int> pending_folder[kPendingSlots] = {-1, -1, -1, -1};
std::atomic<const char*> pending_name[kPendingSlots] = {nullptr, nullptr, nullptr, nullptr};

// Takes a free slot for the new file `name` in `folder`; -1 when every slot is taken.
int take_slot(int folder, const char* name) {
  for (int i = 0; i < kPendingSlots; ++i) {
    bool taken = false;
    if (slot_taken[i].compare_exchange_strong(taken, true)) {
      pending_folder[i].store(folder);
      pending_name[i].store(name);  // after its folder: the handler reads the name first
      return i;
    }
  }
  return -1;
}

// Gives the slot back once its file is renamed or removed; `slot` is then -1.
void release_slot(int& slot) {
  if (slot < 0) return;
  pending_name[slot].store(nullptr);
  slot_taken[slot].store(false);
  slot = -1;
}

std::atomic<bool> handlers_installed{false};

// Every signal after which the new file is removed (files/signals.hpp), as a set.
const sigset_t& cleanup_set() {
  static const sigset_t set = [] {
    sigset_t all;
    sigemptyset(&all);
    for (int sig : ending_signals()) sigaddset(&all, sig);
    return all;
  }();
  return set;
}

// Removes the new file, then ends the process by the same signal.
void on_signal(int sig) {
  const int saved = errno;
  for (int i = 0; i < kPendingSlots; ++i) {
    if (const char* name = pending_name[i].exchange(nullptr)) {
      ::unlinkat(pending_folder[i].load(), name, 0);
    }
  }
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
  if (handlers_installed.exchange(true)) return;
  sigset_t caught;
  add_ending_signals_not_ignored(caught);
  for (int sig : ending_signals()) {
    if (sigismember(&caught, sig) != 1) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_mask = cleanup_set();
    ::sigaction(sig, &sa, nullptr);
  }
}

// Keeps the cleanup signals out for its lifetime, so that the new file and the record of it
// appear and go together.
class BlockSignals {
 public:
  explicit BlockSignals(bool active) : active_(active) {
    if (!active_) return;
    ::pthread_sigmask(SIG_BLOCK, &cleanup_set(), &old_);
  }
  ~BlockSignals() {
    if (active_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  BlockSignals(const BlockSignals&) = delete;
  BlockSignals& operator=(const BlockSignals&) = delete;

 private:
  bool active_;
  sigset_t old_;
};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Temporary names are unique in the process by a counter and across processes by the id.
std::atomic<unsigned long> temp_counter{0};

}  // namespace

int resolve_links(const std::string& given, std::string& target) {
  std::string path = given;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      target = path;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = path;
      return 0;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= link.size()) continue;  // the link changed: look again
    link.resize(static_cast<std::size_t>(n));
    path = (link.front() == '/' || path.find('/') == std::string::npos)
               ? link
               : folder_of(path) + "/" + link;
  }
  return ELOOP;
}

std::string temporary_name(std::string_view name) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld.%lu.tmp", static_cast<long>(::getpid()),
                temp_counter.fetch_add(1, std::memory_order_relaxed));
  std::string temp = ".";
  temp += name.substr(0, 200);
  temp += suffix;
  return temp;
}

Replacement::~Replacement() {
  discard();
}

std::string Replacement::fail(int error) {
  discard();
  return std::strerror(error);
}

std::string Replacement::open_named(const std::string& path, bool remove_on_signal) {
  discard();
  std::string target;
  if (path.empty()) return std::strerror(ENOENT);
  if (int error = resolve_links(path, target); error != 0) return std::strerror(error);
  const std::size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return std::strerror(EISDIR);  // "x/" names a folder
  const std::string folder = folder_of(target);
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  folder_ = fd;
  owned_folder_ = true;
  name_ = name;
  std::string reason = create(remove_on_signal);
  if (!reason.empty()) discard();
  return reason;
}

std::string Replacement::open_in(int folder, std::string_view name) {
  discard();
  folder_ = folder;
  owned_folder_ = false;
  name_ = name;
  std::string reason = create(false);
  if (!reason.empty()) discard();
  return reason;
}

std::string Replacement::create(bool remove_on_signal) {
  struct stat st;
  const bool exists = ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return std::strerror(errno);
  if (exists) {
    if (S_ISLNK(st.st_mode)) return "is a symbolic link: refused";
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "is not a regular file: refused";
    // Refused as a shell redirection would refuse it: the user may not write it.
    const int probe = ::openat(folder_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0) return std::strerror(errno);
    ::close(probe);
  }
  if (remove_on_signal) install_handlers();
  for (unsigned attempt = 0;; ++attempt) {
    temp_ = temporary_name(name_);
    BlockSignals block(remove_on_signal);
    fd_ = ::openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      if (remove_on_signal) {
        slot_ = take_slot(folder_, temp_.c_str());
      }
      break;
    }
    const int error = errno;
    temp_.clear();
    if (error != EEXIST || attempt >= 100) return std::strerror(error);
  }
  if (exists && ::fchmod(fd_, st.st_mode & 0777) != 0) return std::strerror(errno);
  return "";
}

std::string Replacement::write(std::string_view bytes) {
  if (fd_ < 0) return std::strerror(EBADF);
  if (int error = write_all(fd_, bytes); error != 0) return fail(error);
  return "";
}

std::string Replacement::commit() {
  if (fd_ < 0) return std::strerror(EBADF);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno);
  {
    BlockSignals block(slot_ >= 0);
    if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) {
      const int error = errno;
      return fail(error);
    }
    release_slot(slot_);
    temp_.clear();
  }
  discard();  // the folder
  return "";
}

void Replacement::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    BlockSignals block(slot_ >= 0);
    ::unlinkat(folder_, temp_.c_str(), 0);
    release_slot(slot_);
    temp_.clear();
  }
  if (owned_folder_ && folder_ >= 0) ::close(folder_);
  folder_ = -1;
  owned_folder_ = false;
}

}  // namespace files
