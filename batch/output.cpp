#include "batch/output.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/replace.hpp"
#include "report/report.hpp"

namespace batch {

namespace {

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A descriptor closed with the object, unless it is DIR's, which the tree keeps.
class Folder {
 public:
  explicit Folder(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~Folder() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int fd() const { return fd_; }
  void replace(int fd) {
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = fd;
    owned_ = true;
  }

 private:
  int fd_;
  bool owned_;
};

// Opens the folder `name` in `parent` without following a symbolic link. Returns the descriptor,
// or -1 with `error` set to the errno value.
int open_folder(int parent, const std::string& name, int& error) {
  const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return fd;
}

// Opens the folder `path` (names separated by single slashes) beneath `root` in one system call
// that follows no symbolic link, so that a table thousands of folders deep costs no more than one
// beside DIR. Returns -1 when it cannot: a folder missing, a link on the way, or a kernel older
// than Linux 5.6 (ENOSYS); the caller then goes one name at a time.
int open_beneath(int root, const std::string& path) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
#else
  (void)root;
  (void)path;
  errno = ENOSYS;
  return -1;
#endif
}

// Why the folder `name` in `parent` could not be opened: a symbolic link shows as ENOTDIR.
std::string folder_refusal(int parent, const std::string& name, int error) {
  struct stat st;
  if (error == ENOTDIR && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    return "is a symbolic link: refused";
  }
  return std::strerror(error);
}

}  // namespace

OutputTree::~OutputTree() {
  if (root_ >= 0) ::close(root_);
}

std::string OutputTree::shown(std::string_view relative) const {
  std::string path = directory_;
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return path;
}

// Makes `folder` and its missing parents by path: DIR is the user's, links in it followed.
std::string OutputTree::make_directory(const std::string& folder) {
  if (folder.empty() || folder == "/" || folder == ".") return "";
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? "" : report::about(folder, std::strerror(ENOTDIR));
  }
  if (errno != ENOENT) return report::about(folder, std::strerror(errno));
  std::string error = make_directory(parent_of(folder));
  if (!error.empty()) return error;
  if (::mkdir(folder.c_str(), 0777) == 0) {
    made_paths_.push_back(folder);
    return "";
  }
  if (errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
  return report::about(folder, std::strerror(errno));
}

std::string OutputTree::open(const std::string& directory) {
  directory_ = directory;
  std::string error = make_directory(directory);
  if (!error.empty()) return error;
  root_ = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) return report::about(directory, std::strerror(errno));
  return "";
}

std::string OutputTree::write(std::string_view relative, std::string_view text) {
  return write(relative, text, {}, {});
}

std::string OutputTree::write(std::string_view relative, std::string_view text,
                              std::string_view beside, std::string_view beside_text) {
  Folder folder(root_, false);
  std::size_t start = 0;
  if (const std::size_t last = relative.rfind('/'); last != std::string_view::npos) {
    // Most tables go to a folder that is there already: reached at once.
    const int fd = open_beneath(root_, std::string(relative.substr(0, last)));
    if (fd >= 0) {
      folder.replace(fd);
      start = last + 1;
    }
  }
  for (std::size_t slash; (slash = relative.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    const std::string name(relative.substr(start, slash - start));
    int error = 0;
    int next = open_folder(folder.fd(), name, error);
    if (next < 0 && error == ENOENT) {
      if (::mkdirat(folder.fd(), name.c_str(), 0777) == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        made_.emplace_back(relative.substr(0, slash));
      } else if (errno != EEXIST) {
        return report::about(shown(relative.substr(0, slash)), std::strerror(errno));
      }
      next = open_folder(folder.fd(), name, error);
    }
    if (next < 0) {
      return report::about(shown(relative.substr(0, slash)),
                           folder_refusal(folder.fd(), name, error));
    }
    folder.replace(next);
  }
  files::Replacement table;  // each discarded when it is not committed
  std::string reason = table.open_in(folder.fd(), relative.substr(start));
  if (reason.empty()) reason = table.write(text);
  if (!reason.empty()) return report::about(shown(relative), reason);
  files::Replacement other;
  const std::string other_path = std::string(relative.substr(0, start)) + std::string(beside);
  if (!beside.empty()) {
    reason = other.open_in(folder.fd(), beside);
    if (reason.empty()) reason = other.write(beside_text);
    if (!reason.empty()) return report::about(shown(other_path), reason);
  }
  if (reason = table.commit(); !reason.empty()) return report::about(shown(relative), reason);
  if (!beside.empty()) {
    if (reason = other.commit(); !reason.empty()) return report::about(shown(other_path), reason);
  }
  if (start != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_.emplace_back(relative.substr(0, start - 1));
  }
  return "";
}

bool OutputTree::holds(std::string_view name) const {
  struct stat st;
  return ::fstatat(root_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void OutputTree::remove_empty_folders() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A folder that a table went to, and every folder above it, is not empty: only the others are
  // tried, so that a deep tree costs no system call per folder.
  std::sort(filled_.begin(), filled_.end());
  auto filled = [&](const std::string& folder) {
    auto it = std::lower_bound(filled_.begin(), filled_.end(), folder);
    if (it != filled_.end() && *it == folder) return true;
    it = std::lower_bound(it, filled_.end(), folder + "/");
    return it != filled_.end() && it->compare(0, folder.size() + 1, folder + "/") == 0;
  };
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    // Reached as they were made, from DIR and never through a link.
    const std::string& path = *it;
    if (filled(path)) continue;
    const std::size_t last = path.rfind('/');
    Folder folder(root_, false);
    std::size_t start = 0;
    if (last != std::string::npos) {
      if (const int fd = open_beneath(root_, path.substr(0, last)); fd >= 0) {
        folder.replace(fd);
        start = last + 1;
      }
    }
    bool reached = true;
    for (std::size_t slash; reached && (slash = path.find('/', start)) != std::string::npos;
         start = slash + 1) {
      int error = 0;
      const int next = open_folder(folder.fd(), path.substr(start, slash - start), error);
      if (next < 0) {
        reached = false;
      } else {
        folder.replace(next);
      }
    }
    if (reached) ::unlinkat(folder.fd(), path.c_str() + start, AT_REMOVEDIR);
  }
  made_.clear();
  filled_.clear();
  for (auto it = made_paths_.rbegin(); it != made_paths_.rend(); ++it) ::rmdir(it->c_str());
  made_paths_.clear();
}

}  // namespace batch
