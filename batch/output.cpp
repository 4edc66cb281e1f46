#include "batch/output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace batch {

namespace {

std::string reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Temporary names are unique in the process by a counter and across processes by the id.
std::atomic<unsigned long> temp_counter{0};

bool write_all(int fd, std::string_view text, int& error) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string temporary_name(const std::string& target) {
  std::size_t slash = target.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld.%lu.tmp", static_cast<long>(getpid()),
                temp_counter.fetch_add(1, std::memory_order_relaxed));
  return target.substr(0, base) + "." + target.substr(base, 200) + suffix;
}

std::string OutputTree::make_folders(const std::string& folder) {
  if (folder.empty() || folder == "/" || folder == ".") return "";
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? "" : reason(folder, ENOTDIR);
  }
  if (errno != ENOENT) return reason(folder, errno);
  std::string error = make_folders(parent_of(folder));
  if (!error.empty()) return error;
  if (mkdir(folder.c_str(), 0777) == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    made_.push_back(folder);
    return "";
  }
  if (errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
  return reason(folder, errno);
}

std::string OutputTree::write(const std::string& target, std::string_view text) {
  std::string error = make_folders(parent_of(target));
  if (!error.empty()) return error;
  std::string temp;
  int fd = -1;
  while (fd < 0) {
    temp = temporary_name(target);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return reason(target, errno);
  }
  int code = 0;
  bool ok = write_all(fd, text, code);
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    return reason(target, code);
  }
  return "";
}

void OutputTree::remove_empty_folders() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) rmdir(it->c_str());
  made_.clear();
}

}  // namespace batch
