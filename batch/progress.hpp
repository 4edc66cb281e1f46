// The progress line of a run over many files: files done of the total and the rate of V2 text,
// redrawn in place on standard error while it is a terminal and the run has taken more than a
// second; nothing at all otherwise. Used by one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace batch {

class Progress {
 public:
  /// A line for `total` files on descriptor `fd`, drawn only when `fd` is a terminal.
  Progress(int fd, std::size_t total);

  /// Redraws the line with `done` files and `bytes` of V2 text done, at most five times a second
  /// and not in the first second.
  void update(std::size_t done, std::uint64_t bytes);
  /// Writes `line` (with its line end) on the descriptor, above the progress line.
  void message(const std::string& line);
  /// Erases the line, if it is drawn.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  int fd_;
  bool terminal_;
  std::size_t total_;
  Clock::time_point start_;
  Clock::time_point last_{};
  std::size_t drawn_ = 0;  ///< width of the line on the screen, 0 when none
};

}  // namespace batch
