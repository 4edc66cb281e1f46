/*
 * Draws the progress line in place with carriage returns: update redraws it, message erases it
 * before writing a report so the report is not overdrawn, and clear blanks it. All three share
 * drawn_, the width now on screen.
 */
#include "batch/progress.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/write.hpp"
#include "report/report.hpp"

namespace batch {

Progress::Progress(int fd, std::size_t total)
    : fd_(fd), terminal_(isatty(fd) == 1), total_(total), start_(Clock::now()) {}

void Progress::update(std::size_t done, std::uint64_t bytes) {
  if (!terminal_) return;
  Clock::time_point now = Clock::now();
  if (now - start_ < std::chrono::seconds(1)) return;
  // Once the line is drawn, redraws come at most every 200 ms.
  if (drawn_ != 0 && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  char line[160];
  int n = std::snprintf(line, sizeof line, "%.*s: %zu of %zu files, %.0f MB/s",
                        static_cast<int>(report::kProgram.size()), report::kProgram.data(), done,
                        total_, static_cast<double>(bytes) / 1e6 / seconds);
  auto length = static_cast<std::size_t>(n);
  std::string text(1, '\r');
  text.append(line, length);
  // E.g. 40 columns drawn and 38 now: two blanks cover the old tail, then the line is drawn again
  // so the cursor ends after it.
  if (length < drawn_) {  // blank out the rest of a longer line, then draw again
    text.append(drawn_ - length, ' ');
    text.push_back('\r');
    text.append(line, length);
  }
  files::write_all(fd_, text);
  // clear() blanks exactly this many columns.
  drawn_ = length;
}

void Progress::message(const std::string& line) {
  clear();
  files::write_all(fd_, line);
}

void Progress::clear() {
  if (drawn_ == 0) return;
  std::string text(1, '\r');
  text.append(drawn_, ' ');
  text.push_back('\r');
  files::write_all(fd_, text);
  drawn_ = 0;
}

}  // namespace batch
