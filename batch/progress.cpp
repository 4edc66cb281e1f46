#include "batch/progress.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace batch {

void write_text(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

Progress::Progress(int fd, std::size_t total)
    : fd_(fd), terminal_(isatty(fd) == 1), total_(total), start_(Clock::now()) {}

void Progress::update(std::size_t done, std::uint64_t bytes) {
  if (!terminal_) return;
  Clock::time_point now = Clock::now();
  if (now - start_ < std::chrono::seconds(1)) return;
  if (drawn_ != 0 && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  char line[160];
  int n = std::snprintf(line, sizeof line, "cdmg2csv: %zu of %zu files, %.0f MB/s", done, total_,
                        static_cast<double>(bytes) / 1e6 / seconds);
  std::string text = "\r" + std::string(line, static_cast<std::size_t>(n));
  if (static_cast<std::size_t>(n) < drawn_) {
    text += std::string(drawn_ - static_cast<std::size_t>(n), ' ');
    text += text.substr(0, static_cast<std::size_t>(n) + 1);
  }
  write_text(fd_, text);
  drawn_ = static_cast<std::size_t>(n);
}

void Progress::message(const std::string& line) {
  clear();
  write_text(fd_, line);
}

void Progress::clear() {
  if (drawn_ == 0) return;
  write_text(fd_, "\r" + std::string(drawn_, ' ') + "\r");
  drawn_ = 0;
}

}  // namespace batch
