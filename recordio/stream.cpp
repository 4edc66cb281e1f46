#include "recordio/stream.hpp"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "recordio/signals.hpp"
#include "recordio/state.hpp"

namespace recordio {

namespace {

constexpr std::size_t kInSize = 64 * 1024;
constexpr std::size_t kOutSize = 64 * 1024;

detail::HandOverHook hand_over_hook = nullptr;

// After the system refused part of a block of records, takes back the bytes of the record it took
// only in part, so that a regular file ends with a whole record. Runs with signals blocked.
void take_back_partial_record(int fd, const char* block, std::size_t taken) {
  std::size_t keep = taken;
  while (keep > 0 && block[keep - 1] != '\n') --keep;
  if (keep == taken) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0) return;
  off_t back = end - static_cast<off_t>(taken - keep);
  if (ftruncate(fd, back) == 0) lseek(fd, back, SEEK_SET);
}

// Hands [p, p+n) to the regular file fd; after a refusal a file of a unit (`mode` file) loses the
// part of a record it took. Runs with every ending signal held off (Held::ending), so that no
// ending cuts a record. Returns 0 or the error number of the refusal.
int hand_over_to_file(int fd, OutputMode mode, const char* p, std::size_t n) {
  if (hand_over_hook != nullptr) hand_over_hook(fd);
  int err = 0;
  std::size_t taken = write_all(fd, p, n, &err);
  if (err != 0 && mode == OutputMode::file) take_back_partial_record(fd, p, taken);
  return err;
}

// Length of the next piece of [p, p+n) for an output that is not a regular file: at most
// PIPE_BUF bytes, to the end of the last record that ends among them. A record longer than that
// cannot go whole and goes in pieces of PIPE_BUF bytes.
std::size_t piece_length(const char* p, std::size_t n) {
  if (n <= PIPE_BUF) return n;
  const void* nl = memrchr(p, '\n', PIPE_BUF);
  return nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1 : PIPE_BUF;
}

// Waits until fd has room, with `mask` as the signal mask meanwhile. In the ending it does not
// wait: false when the output has no room at once or has failed (its reader gone), so that the
// rest is dropped and no write can end the process by a broken pipe.
bool wait_for_room(int fd, const sigset_t& mask) {
  pollfd p{fd, POLLOUT, 0};
  if (detail::layer.ending) {
    timespec now{0, 0};
    return ppoll(&p, 1, &now, nullptr) == 1 && p.revents == POLLOUT;
  }
  while (ppoll(&p, 1, nullptr, &mask) < 0 && errno == EINTR) {
  }
  return true;  // anything but room (a reader gone, an error) is the write's to report
}

// Hands base[at, end) to fd in pieces, waiting for room before each; `at` is advanced past each
// piece taken, so that a handler that runs while it waits finds only the rest. Runs with the
// handled signals blocked; `mask` is the one to wait with. Returns 0 or the error number of a
// refused piece; in the ending, what finds no room is dropped without error.
int hand_over_in_pieces(int fd, const char* base, std::atomic<std::size_t>& at, std::size_t end,
                        const sigset_t& mask) {
  for (;;) {
    std::size_t from = at.load(std::memory_order_relaxed);
    if (from >= end) return 0;
    std::size_t len = piece_length(base + from, end - from);
    if (!wait_for_room(fd, mask)) return 0;
    ssize_t w = write(fd, base + from, len);
    if (w > 0) {
      at.store(from + static_cast<std::size_t>(w), std::memory_order_relaxed);
    } else if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;  // a FIFO the layer opened does not block: it waits for room above
    } else {
      return w < 0 ? errno : EIO;
    }
  }
}

}  // namespace

namespace detail {
void set_hand_over_hook(HandOverHook hook) {
  hand_over_hook = hook;
}
}  // namespace detail

std::size_t write_all(int fd, const char* p, std::size_t n, int* err) {
  std::size_t done = 0;
  *err = 0;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      *err = w < 0 ? errno : EIO;
      break;
    }
  }
  return done;
}

bool Stream::refill() {
  if (in_eof || in_errno != 0) return false;
  if (in_buf == nullptr) {
    in_buf = static_cast<char*>(std::malloc(kInSize + 1));
    if (in_buf == nullptr) {
      in_errno = ENOMEM;
      return false;
    }
  }
  if (flush_before_read != nullptr) {
    static_cast<void>(flush_before_read->flush());  // the console, whose errors are not reported
  }
  char last = in_len > 0 ? in_buf[in_len - 1] : '\0';
  for (;;) {
    ssize_t r = read(fd, in_buf + 1, kInSize);
    if (r > 0) {
      in_buf[0] = last;
      in_pos = 1;
      in_len = 1 + static_cast<std::size_t>(r);
      return true;
    }
    if (r == 0) {
      in_eof = true;
      return false;
    }
    if (errno != EINTR) {
      in_errno = errno;
      return false;
    }
  }
}

bool Stream::skip_line() {
  // Most often the rest of the record is its line end alone (a group of samples read whole).
  if (in_pos < in_len && in_buf[in_pos] == '\n') {
    ++in_pos;
    return true;
  }
  for (;;) {
    if (in_pos == in_len && !refill()) return false;
    const void* nl = std::memchr(in_buf + in_pos, '\n', in_len - in_pos);
    if (nl != nullptr) {
      in_pos = static_cast<std::size_t>(static_cast<const char*>(nl) - in_buf) + 1;
      return true;
    }
    in_pos = in_len;
  }
}

std::size_t Stream::drop_input() {
  std::size_t unread = in_len - in_pos;
  in_pos = in_len = 0;
  in_eof = false;
  in_errno = 0;
  return unread;
}

int Stream::flush() {
  if (out_len.load(std::memory_order_relaxed) == 0) return 0;
  if (!regular) return flush_in_pieces();
  SignalBlock block(Held::ending);  // until the records are both written and gone from the buffer
  int err = hand_over_to_file(fd, mode, out_buf, out_len.load(std::memory_order_relaxed));
  out_len.store(0, std::memory_order_relaxed);
  return mode == OutputMode::file ? err : 0;
}

int Stream::flush_in_pieces() {
  SignalBlock block;
  int err = hand_over_in_pieces(fd, out_buf, out_start, out_len.load(std::memory_order_relaxed),
                                block.waiting_mask());
  out_start.store(0, std::memory_order_relaxed);
  out_len.store(0, std::memory_order_relaxed);
  return mode == OutputMode::file ? err : 0;
}

int Stream::put_record_slow(const char* rec, std::size_t n) {
  if (out_buf == nullptr) {
    out_buf = static_cast<char*>(std::malloc(kOutSize));
    out_cap = out_buf == nullptr ? 0 : kOutSize;
  }
  std::size_t len = out_len.load(std::memory_order_relaxed);
  if (len + n > out_cap) {
    if (int err = flush(); err != 0) return err;
  }
  if (n > out_cap) {
    // Larger than the whole buffer (or no buffer could be had): straight to the system.
    int err;
    if (regular) {
      SignalBlock block(Held::ending);
      err = hand_over_to_file(fd, mode, rec, n);
    } else {
      SignalBlock block;
      std::atomic<std::size_t> at{0};
      err = hand_over_in_pieces(fd, rec, at, n, block.waiting_mask());
    }
    return mode == OutputMode::file ? err : 0;
  }
  len = out_len.load(std::memory_order_relaxed);
  std::memcpy(out_buf + len, rec, n);
  // The handler may look at out_len at any moment: the bytes must be in place before it grows.
  out_len.store(len + n, std::memory_order_release);
  return mode == OutputMode::line ? flush() : 0;
}

void Stream::attach(int new_fd, OutputMode new_mode) {
  fd = new_fd;
  mode = new_mode;
  struct stat st;
  regular = new_fd >= 0 && fstat(new_fd, &st) == 0 && S_ISREG(st.st_mode);
  in_pos = in_len = 0;
  in_eof = false;
  in_errno = 0;
  out_len.store(0, std::memory_order_relaxed);
  out_start.store(0, std::memory_order_relaxed);
}

}  // namespace recordio
