#include "recordio/stream.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "recordio/signals.hpp"

namespace recordio {
namespace {

constexpr std::size_t kInSize = 64 * 1024;
constexpr std::size_t kOutSize = 64 * 1024;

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

}  // namespace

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
  if (flush_before_read != nullptr) flush_before_read->flush();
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
  SignalBlock block;
  int err = 0;
  std::size_t n = out_len.load(std::memory_order_relaxed);
  std::size_t taken = write_all(fd, out_buf, n, &err);
  if (err != 0 && mode == OutputMode::file) take_back_partial_record(fd, out_buf, taken);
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
    SignalBlock block;
    int err = 0;
    std::size_t taken = write_all(fd, rec, n, &err);
    if (err != 0 && mode == OutputMode::file) take_back_partial_record(fd, rec, taken);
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
  in_pos = in_len = 0;
  in_eof = false;
  in_errno = 0;
  out_len.store(0, std::memory_order_relaxed);
}

}  // namespace recordio
