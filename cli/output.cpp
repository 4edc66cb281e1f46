/*
 * Sends one table to one of three places, and the fields decide which. When replacing_ is set,
 * writes go through replacement_, which builds a new file and renames it over the target at
 * commit. Otherwise writes go to fd_. That is standard output (1), unless open took an existing
 * file that is not a regular file, in which case owned_fd_ marks the descriptor for closing. Calls
 * go open, then write any number of times, then commit or discard. fail reports the reason,
 * discards and returns false, so fd_ is back at 1 after any failure.
 */
#include "cli/output.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/write.hpp"
#include "report/report.hpp"

namespace cli {

TableOutput::~TableOutput() {
  discard();
}

bool TableOutput::fail(const std::string& reason) {
  report::say(report::about(name_, reason));
  discard();
  return false;
}

bool TableOutput::open(const std::string& table) {
  name_ = table;
  std::string target;
  // An empty name is refused with the message of a missing file, before any system call sees it.
  if (table.empty()) return fail(std::strerror(ENOENT));
  // Asked of the name as given, the kernel following its links: /dev/stdout over a pipe is a
  // link whose text ("pipe:[N]") names no file, yet opens the pipe.
  struct stat st;
  // stat follows links. A name it cannot reach, a regular file or a folder goes on to the
  // replacement path below.
  if (::stat(table.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device, a FIFO, a pipe or a terminal is written as a shell redirection would write it.
    fd_ = ::open(table.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) {
      // open returned -1, so fd_ is reset to 1 first; the discard inside fail then finds owned_fd_
      // false and closes nothing.
      fd_ = 1;
      return fail(std::strerror(errno));
    }
    owned_fd_ = true;
    return true;
  }
  // The link's end is what gets replaced, so a symbolic link named by -o stays a link.
  if (int error = files::resolve_links(table, target); error != 0) {
    return fail(std::strerror(error));
  }
  if (std::string reason = replacement_.open_named(target, true); !reason.empty()) {
    return fail(reason);
  }
  replacing_ = true;
  return true;
}

bool TableOutput::write(std::string_view bytes) {
  if (replacing_) {
    std::string reason = replacement_.write(bytes);
    return reason.empty() || fail(reason);
  }
  if (int error = files::write_all(fd_, bytes); error != 0) {
    // The default disposition is restored and SIGPIPE unblocked, so that raise ends the process by
    // the signal, as a pipeline filter ends. discard first closes an owned descriptor.
    if (error == EPIPE && end_by_broken_pipe_) {
      discard();
      ::signal(SIGPIPE, SIG_DFL);
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
      ::raise(SIGPIPE);
    }
    return fail(std::strerror(error));
  }
  return true;
}

bool TableOutput::commit() {
  if (replacing_) {
    replacing_ = false;
    std::string reason = replacement_.commit();
    return reason.empty() || fail(reason);
  }
  if (owned_fd_) {
    const int fd = fd_;
    // fd_ is given back before close, so a failed close leaves nothing for discard to close a
    // second time.
    fd_ = 1;
    owned_fd_ = false;
    if (::close(fd) != 0) return fail(std::strerror(errno));
  }
  return true;
}

void TableOutput::discard() {
  replacement_.discard();
  replacing_ = false;
  if (owned_fd_) {
    ::close(fd_);
    fd_ = 1;
    owned_fd_ = false;
  }
}

const std::string* input_named_as_table(const std::string& table,
                                        const std::vector<std::string>& files) {
  struct stat out;
  if (::stat(table.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return nullptr;
  for (const std::string& file : files) {
    struct stat in;
    // "-" is checked through the descriptor already open as standard input, so input redirected
    // from the table file is found too.
    const int got = file == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(file.c_str(), &in);
    if (got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return &file;
  }
  return nullptr;
}

}  // namespace cli
