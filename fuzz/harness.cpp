#include "fuzz/harness.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recordio/units.hpp"

namespace fuzz {
namespace {

// Thrown in place of the end of the process; caught by run_layer.
struct ProcessEnded {
  int kill;
};

[[noreturn]] void end_by_exception(int kill) {
  throw ProcessEnded{kill};
}

// The real standard streams, the capture files that replace them during a run, and the signal
// mask of the harness (the fatal report blocks nearly every signal and never unblocks them).
struct Captures {
  int real_err = -1;
  int real_out = -1;
  int err_file = -1;
  int out_file = -1;
  sigset_t mask;
};

// The fuzzer's own error stream, which stays reachable while a run has fd 2 captured.
int real_err_fd = STDERR_FILENO;

// Ends the fuzzing with a message: libFuzzer takes the abort for a finding and keeps the input.
[[noreturn]] void stop(const std::string& text) {
  if (write(real_err_fd, text.data(), text.size()) < 0) {
    // nothing more can be said
  }
  std::abort();
}

int must(int result, const char* what) {
  if (result < 0) stop(std::string("harness: ") + what + ": " + std::strerror(errno) + "\n");
  return result;
}

Captures& captures() {
  static Captures c = [] {
    Captures n;
    n.real_err = must(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3), "dup");
    real_err_fd = n.real_err;
    n.real_out = must(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3), "dup");
    n.err_file = must(memfd_create("error-stream", MFD_CLOEXEC), "memfd_create");
    n.out_file = must(memfd_create("console", MFD_CLOEXEC), "memfd_create");
    sigprocmask(SIG_BLOCK, nullptr, &n.mask);
    // A sanitizer's report must reach the real error stream even in the middle of a run.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(n.real_err)));
    recordio::detail::set_process_ending(end_by_exception);
    return n;
  }();
  return c;
}

void empty(int fd) {
  must(ftruncate(fd, 0), "ftruncate");
  must(static_cast<int>(lseek(fd, 0, SEEK_SET)), "lseek");
}

std::string contents(int fd) {
  struct stat st;
  must(fstat(fd, &st), "fstat");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (!text.empty()) must(static_cast<int>(pread(fd, text.data(), text.size(), 0)), "pread");
  return text;
}

// The lowest free descriptor: unchanged by a run unless the run leaked one.
int lowest_free_fd() {
  int fd = must(fcntl(STDIN_FILENO, F_DUPFD, 0), "dup");
  close(fd);
  return fd;
}

void write_packet(int fd, const std::uint8_t* p, std::size_t n) {
  if (write(fd, p, n) != static_cast<ssize_t>(n)) stop("harness: a packet was not written whole\n");
}

}  // namespace

RunEnd run_layer(const std::function<void()>& body) {
  Captures& c = captures();
  empty(c.err_file);
  empty(c.out_file);
  int free_before = lowest_free_fd();
  must(dup2(c.err_file, STDERR_FILENO), "dup2");
  must(dup2(c.out_file, STDOUT_FILENO), "dup2");
  RunEnd end;
  try {
    body();
    recordio::f_exit();  // what the end of the program does
  } catch (const ProcessEnded& e) {
    end.ended_process = true;
    end.kill = e.kill;
  }
  must(dup2(c.real_err, STDERR_FILENO), "dup2");
  must(dup2(c.real_out, STDOUT_FILENO), "dup2");
  recordio::detail::reset_layer(c.mask);
  end.report = contents(c.err_file);
  end.console = contents(c.out_file);
  if (int free_after = lowest_free_fd(); free_after != free_before) {
    fail("a descriptor was left open by the layer (lowest free " + std::to_string(free_before) +
             " before, " + std::to_string(free_after) + " after)",
         nullptr, 0);
  }
  return end;
}

InputFile::InputFile() {
  fd_ = must(memfd_create("component", MFD_CLOEXEC), "memfd_create");
  std::string name = "/proc/self/fd/" + std::to_string(fd_);
  conversion::assign_field(field_, name);
}

void InputFile::set(const std::uint8_t* data, std::size_t size) {
  must(ftruncate(fd_, 0), "ftruncate");
  std::size_t done = 0;
  while (done < size) {
    done += static_cast<std::size_t>(
        must(static_cast<int>(pwrite(fd_, data + done, size - done, static_cast<off_t>(done))),
             "pwrite"));
  }
}

std::string_view InputFile::name() const {
  std::string_view f(field_, sizeof field_);
  return f.substr(0, f.find(' '));
}

void deliver_in_packets(int unit, const std::uint8_t* data, std::size_t size, std::size_t chunk) {
  int p[2];
  must(pipe2(p, O_DIRECT | O_CLOEXEC), "pipe2");
  fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
  // Each packet takes one page of the pipe, and all of them are written before the layer reads.
  constexpr std::size_t kPage = 4096;
  std::size_t slots =
      static_cast<std::size_t>(must(fcntl(p[1], F_GETPIPE_SZ), "pipe size")) / kPage;
  if (chunk == 0) chunk = kPage;
  chunk = std::max(chunk, (size + slots - 1) / slots);
  if (chunk > kPage)
    stop("harness: " + std::to_string(size) + " bytes are too many for the pipe\n");
  for (std::size_t at = 0; at < size; at += chunk) {
    write_packet(p[1], data + at, std::min(chunk, size - at));
  }
  close(p[1]);
  must(dup2(p[0], recordio::f__units[unit].stream.fd), "dup2");
  close(p[0]);
}

void fail(const std::string& what, const std::uint8_t* data, std::size_t size) {
  std::string text = "PROPERTY FAILED: " + what + "\n";
  if (data != nullptr) {
    text += "input (" + std::to_string(size) + " bytes): ";
    for (std::size_t i = 0; i < size && i < 512; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x", data[i]);
      text += hex;
    }
    text += "\n";
  }
  stop(text);
}

std::string check_read_report(const std::string& report, std::string_view name,
                              std::initializer_list<std::string_view> first_lines,
                              std::initializer_list<std::string_view> layouts) {
  std::string_view rest = report;
  auto next_line = [&rest](std::string_view& line) {
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return false;
    line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    return true;
  };
  std::string_view first, state, layout, lately;
  if (!next_line(first) || !next_line(state) || !next_line(layout) || !next_line(lately) ||
      !rest.empty()) {
    return "the report does not have four lines";
  }
  if (std::find(first_lines.begin(), first_lines.end(), first) == first_lines.end()) {
    return "unexpected first line: " + std::string(first);
  }
  if (state != "apparent state: unit 11 named " + std::string(name)) {
    return "unexpected state line: " + std::string(state);
  }
  constexpr std::string_view kLast = "last format: ";
  if (layout.substr(0, kLast.size()) != kLast ||
      std::find(layouts.begin(), layouts.end(), layout.substr(kLast.size())) == layouts.end()) {
    return "unexpected layout line: " + std::string(layout);
  }
  if (lately != "lately reading sequential formatted external IO") {
    return "unexpected last line: " + std::string(lately);
  }
  return {};
}

}  // namespace fuzz
