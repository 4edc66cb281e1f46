#include "recordio/units.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "recordio/signals.hpp"

namespace recordio {

namespace {

detail::ProcessEnding process_ending = nullptr;

const char* error_text(int code) {
  switch (code) {
    case kErrFormat:
      return "error in format";
    case kErrNullName:
      return "null file name";
    case kErrTruncate:
      return "truncation failed in endfile";
    case kErrListInput:
      return "incomprehensible list input";
    case kErrNoSpace:
      return "out of free space";
    case kErrCantWrite:
      return "can't write file";
    default:
      return nullptr;
  }
}

// Assembles the fatal report in a fixed buffer: the report must not depend on the heap, which
// may be what failed.
class ReportText {
 public:
  ReportText& operator<<(std::string_view s) {
    std::size_t n = s.size() < sizeof buf_ - len_ ? s.size() : sizeof buf_ - len_;
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
    return *this;
  }
  ReportText& operator<<(long v) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    return *this << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
  }
  void clear() { len_ = 0; }
  void write_to(int fd) const {
    int err;
    write_all(fd, buf_, len_, &err);
  }

 private:
  char buf_[4096];
  std::size_t len_ = 0;
};

void connect_standard(int unit, int fd, bool written) {
  Unit& u = f__units[unit];
  bool terminal = isatty(fd) != 0;
  OutputMode mode = OutputMode::console;
  if (unit == kErrUnit || terminal) mode = OutputMode::line;
  u.stream.attach(fd, mode);
  u.connected = true;
  u.name = nullptr;
  u.seekable = !terminal;
  u.formatted = true;
  u.access = written ? Access::write_only : Access::read_only;
  u.written = written;
  u.ended = false;
}

// Releases what a connection holds, except the buffers, which the unit keeps for its next file.
void disconnect(Unit& u) {
  u.connected = false;
  u.stream.fd = -1;
  u.ended = false;
}

int open_file(const char* name, int flags) {
  return open(name, flags | O_CLOEXEC, 0666);
}

}  // namespace

void f_setarg(int argc, char** argv) {
  detail::layer.argc = argc;
  detail::layer.argv = argv;
}

void f_init() {
  f__init.initialised = true;
  // A standard descriptor closed by the caller would be taken by the first file opened, and the
  // console or the report would then be written into that file. Hold each one on /dev/null.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int held = open("/dev/null", O_RDWR);
      if (held >= 0 && held != fd) {
        dup2(held, fd);
        close(held);
      }
    }
  }
  connect_standard(kErrUnit, STDERR_FILENO, true);
  connect_standard(kInUnit, STDIN_FILENO, false);
  connect_standard(kOutUnit, STDOUT_FILENO, true);
  // The console output is written out before the program waits for the console input, so that a
  // prompt is seen before it must be answered.
  f__units[kInUnit].stream.flush_before_read = &f__units[kOutUnit].stream;
}

std::size_t g_char(const char* field, std::size_t len, char* result) {
  while (len > 0 && field[len - 1] == ' ') --len;
  std::memcpy(result, field, len);
  result[len] = '\0';
  return len;
}

void f_open(int unit, const char* field, std::size_t len, const char* status) {
  f_init_if_needed();
  f__external = true;
  Unit& u = f__units[unit];
  f__curunit = &u;
  if (u.connected) f_clos(unit);

  {
    SignalBlock block;
    std::free(u.name);
    u.name = static_cast<char*>(std::malloc(len + 1));
    if (u.name == nullptr) f__fatal(kErrNoSpace, "no space");
    std::size_t n = g_char(field, len, u.name);
    if (n == 0) f__fatal(kErrNullName, "open");
    u.ended = false;
    u.written = false;
  }

  bool old = status[0] == 'o' || status[0] == 'O';
  if (old && access(u.name, F_OK) != 0) f__fatal(errno, "open");

  // The opens below may wait (a FIFO for its reader), so the handled signals stay deliverable:
  // the unit is not connected yet, and a handler has nothing of it to close.
  int fd;
  Access acc;
  struct stat st;
  if (!old && stat(u.name, &st) == 0 && S_ISFIFO(st.st_mode)) {
    // A FIFO written to is opened for writing only: a program that held its read end as well
    // would never learn that the reader has gone, and would wait for room for ever. It does not
    // block: a hand-over waits for room itself, with the handled signals deliverable.
    fd = open_file(u.name, O_WRONLY);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    acc = Access::write_only;
    u.written = true;
    if (fd < 0 && errno == EACCES) {
      // One that may be read but not written is a read-only output, as a read-only file is: the
      // first row finds it cannot be written. Opened without waiting for a writer: it is never
      // read.
      fd = open_file(u.name, O_RDONLY | O_NONBLOCK);
      acc = Access::read_only;
      u.written = false;
    }
  } else {
    fd = open_file(u.name, O_RDWR);
    acc = Access::read_write;
    if (fd < 0) {
      fd = open_file(u.name, O_RDONLY);
      acc = Access::read_only;
    }
    if (fd < 0 && !old) {
      fd = open_file(u.name, O_WRONLY | O_CREAT | O_TRUNC);
      acc = Access::write_only;
      u.written = true;
    }
  }
  if (fd < 0) f__fatal(errno, "open");

  SignalBlock block;
  u.stream.attach(fd, OutputMode::file);
  u.stream.flush_before_read = nullptr;
  u.access = acc;
  u.seekable = isatty(fd) == 0;
  u.formatted = true;
  u.connected = true;
}

int t_runc(Unit& u) {
  if (!u.seekable || u.name == nullptr) return 0;
  int fd = u.stream.fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;  // a pipe or a device has no length to cut
  off_t p = lseek(fd, 0, SEEK_CUR);
  if (p < 0) return errno;
  if (p >= st.st_size) return 0;
  if (ftruncate(fd, p) != 0) return errno;
  return 0;
}

void f_clos(int unit) {
  if (unit < 0 || unit >= kUnits) return;
  Unit& u = f__units[unit];
  if (!u.connected) {
    u.ended = false;
    return;
  }
  SignalBlock block;
  if (u.written) {
    if (int err = u.stream.flush(); err != 0) f__fatal(err, "write");
    if (t_runc(u) != 0) {
      u.written = false;  // a failed cut is not tried again by a later close
      f__fatal(kErrTruncate, "endfile");
    }
  }
  if (u.name == nullptr) {  // a standard stream stays open
    disconnect(u);
    return;
  }
  int fd = u.stream.fd;
  disconnect(u);
  if (close(fd) != 0) f__fatal(errno, "close");  // the report still names the file
  std::free(u.name);
  u.name = nullptr;
}

void f__switch_to_writing(Unit& u, const char* context) {
  if (u.written) return;
  SignalBlock block;
  Stream& s = u.stream;
  // Where the next record belongs: after what has been delivered, not what was read ahead.
  off_t unread = static_cast<off_t>(s.drop_input());
  if (u.access == Access::read_only) {
    off_t pos = lseek(s.fd, 0, SEEK_CUR);
    int fd = u.name != nullptr ? open_file(u.name, O_RDWR) : -1;
    if (fd < 0) {
      if (u.name != nullptr) close(s.fd);
      disconnect(u);
      f__fatal(kErrCantWrite, context);
    }
    close(s.fd);
    s.attach(fd, OutputMode::file);
    u.access = Access::read_write;
    // A stream without positions (a pipe, a terminal) has none to keep.
    if (pos >= 0 && lseek(fd, pos - unread, SEEK_SET) < 0) f__fatal(errno, context);
  } else if (unread > 0 && lseek(s.fd, -unread, SEEK_CUR) < 0 && errno != ESPIPE) {
    f__fatal(errno, context);  // records written at the wrong place would corrupt the file
  }
  // The records written from here on end the file: what lies behind them goes now, before the
  // first of them reaches it, so that however the process ends the file never holds the new
  // records followed by older ones.
  if (t_runc(u) != 0) f__fatal(kErrTruncate, "endfile");  // the unit stays unwritten: no cut later
  u.written = true;
}

void f_exit() {
  SignalBlock block;
  if (!f__init.initialised || detail::layer.exit_done) return;
  detail::layer.exit_done = 1;
  f__init.in_statement = false;
  for (Unit& u : f__units) {
    if (!u.connected) continue;
    if (u.written) {  // errors are ignored: the process is ending
      static_cast<void>(u.stream.flush());
      static_cast<void>(t_runc(u));
    }
    int fd = u.stream.fd;
    u.connected = false;  // names and buffers stay: the process is ending
    if (u.name != nullptr) close(fd);
  }
}

void sig_die(const char* message, int kill) {
  char line[256];
  std::size_t n = std::strlen(message);
  if (n > sizeof line - 1) n = sizeof line - 1;
  std::memcpy(line, message, n);
  line[n++] = '\n';
  int err;
  detail::layer.ending = 1;
  write_all(STDERR_FILENO, line, n, &err);
  f_exit();
  if (process_ending != nullptr) process_ending(kill);
  if (kill == 0) _exit(1);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGABRT, &dfl, nullptr);
  std::abort();
}

namespace detail {

void set_process_ending(ProcessEnding ending) {
  process_ending = ending;
}

}  // namespace detail

void f__fatal(int code, const char* context) {
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGABRT);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  // What the console has shown so far comes before the report.
  if (f__init.initialised && f__units[kOutUnit].connected) {
    static_cast<void>(f__units[kOutUnit].stream.flush());  // console errors are not reported
  }

  static ReportText text;  // large: not on a stack that may be nearly exhausted
  text.clear();
  if (code >= 0 && code < 100) {
    text << context << ": " << std::strerror(code) << "\n";
  } else if (code == kErrEof) {
    text << context << ": end of file\n";
  } else if (code >= 100 && code <= 132 && error_text(code) != nullptr) {
    text << context << ": " << error_text(code) << "\n";
  } else {
    text << context << ": illegal error number " << static_cast<long>(code) << "\n";
  }
  if (f__init.initialised) {
    if (f__curunit != nullptr) {
      text << "apparent state: unit " << static_cast<long>(f__curunit - f__units) << " ";
      if (f__curunit->name != nullptr) {
        text << "named " << f__curunit->name << "\n";
      } else {
        text << "(unnamed)\n";
      }
    } else {
      text << "apparent state: internal I/O\n";
    }
    if (f__fmtbuf != nullptr) {
      text << "last format: " << std::string_view(f__fmtbuf, f__fmtlen) << "\n";
    }
    text << "lately " << (f__reading ? "reading" : "writing") << " "
         << (f__sequential ? "sequential" : "direct") << " "
         << (f__formatted ? "formatted" : "unformatted") << " "
         << (f__external ? "external" : "internal");
  }
  text.write_to(STDERR_FILENO);
  f__init.in_statement = false;
  sig_die(" IO", 1);
}

}  // namespace recordio
