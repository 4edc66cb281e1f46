// A file descriptor with the layer's own buffers.
//
// Input is text mode: a carriage return directly before a newline belongs to the line end and is
// not delivered. Output holds only complete records; a signal handler always finds either records
// that are still waiting or records that the system has taken, never a block half written.
//
// A regular file takes its records in large blocks, with every signal that would end the process
// held off for the hand-over, so that no ending cuts a record in two. Any other output (a pipe,
// a FIFO, a terminal, a device) takes them in pieces of at most PIPE_BUF bytes that end at a
// record's end, which a pipe takes whole or not at all; while it has no room the program waits
// with the handled signals deliverable, so that an interrupt still ends a run whose reader has
// stopped reading. Once the process has begun to end (the layer's `ending`), such an output takes
// only what it has room for at once, and the rest is dropped.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace recordio {

// A signal handler reads out_len; a lock-free atomic is safe to share with it.
static_assert(std::atomic<std::size_t>::is_always_lock_free);

/// End-of-stream indication of the character sources.
inline constexpr int kEof = -1;

/// What a stream was opened for.
enum class Access { read_write, read_only, write_only };

/// How the output of a stream is handed to the system.
enum class OutputMode {
  file,     ///< large blocks; a refused hand-over ends the process with the fatal report
  console,  ///< large blocks; errors are ignored
  line,     ///< every record at once (a terminal, the error stream); errors are ignored
};

struct Stream {
  int fd = -1;
  OutputMode mode = OutputMode::file;
  bool regular = false;  ///< fd is a regular file (found when it is attached)
  /// Written out before this stream blocks for input (the console output before the console
  /// input).
  Stream* flush_before_read = nullptr;

  // Input: in_buf[0] keeps the last character of the previous block so that one character can
  // always be pushed back.
  char* in_buf = nullptr;
  std::size_t in_pos = 0;
  std::size_t in_len = 0;
  bool in_eof = false;  ///< the system reported the end of the stream
  int in_errno = 0;     ///< the system refused a read; the error number

  // Output: out_buf[out_start, out_len) holds complete records not yet handed over. out_len only
  // grows after the bytes are in place; both change otherwise only with the handled signals
  // blocked. out_start is not 0 only while a hand-over in pieces waits for room.
  char* out_buf = nullptr;
  std::size_t out_cap = 0;
  std::atomic<std::size_t> out_len{0};
  std::atomic<std::size_t> out_start{0};

  /// Next character in text mode, or kEof at the end of the stream or after a read error.
  int getc() {
    if (in_pos == in_len && !refill()) return kEof;
    char c = in_buf[in_pos++];
    if (c != '\r') return static_cast<unsigned char>(c);
    if (in_pos == in_len && !refill()) return '\r';
    if (in_buf[in_pos] != '\n') return '\r';
    ++in_pos;
    return '\n';
  }
  /// Pushes back the character that getc just returned; kEof is ignored.
  void ungetc(int c) {
    if (c != kEof) --in_pos;
  }
  /// Reads the next block; false at the end of the stream or on error (then in_errno is set).
  bool refill();
  /// Discards characters up to and including the next line end. Returns false when the stream
  /// ends (or fails) first.
  bool skip_line();
  /// Drops buffered input; returns how many bytes were read from the system but not delivered.
  std::size_t drop_input();

  /// Appends one complete record (line end included). Returns 0, or the system error number of a
  /// refused hand-over (file mode only; the records that were refused are dropped).
  [[nodiscard]] int put_record(const char* rec, std::size_t n) {
    // A record that fits the buffer of a block-mode stream is only copied (the table's rows).
    std::size_t len = out_len.load(std::memory_order_relaxed);
    if (n > out_cap - len || mode == OutputMode::line) return put_record_slow(rec, n);
    std::memcpy(out_buf + len, rec, n);
    // The handler may look at out_len at any moment: the bytes must be in place before it grows.
    out_len.store(len + n, std::memory_order_release);
    return 0;
  }
  /// put_record for the other cases: the first record, a full buffer, a record larger than the
  /// buffer, a stream in line mode.
  [[nodiscard]] int put_record_slow(const char* rec, std::size_t n);
  /// Hands every waiting record to the system. Returns 0 or the system error number.
  [[nodiscard]] int flush();
  /// Attaches a descriptor and forgets the old buffered data; the buffers are kept for reuse.
  void attach(int new_fd, OutputMode new_mode);

 private:
  /// flush for an output that is not a regular file.
  [[nodiscard]] int flush_in_pieces();
};

/// Writes all of [p, p+n) to fd, retrying on EINTR and short writes. Returns the number of bytes
/// written; sets *err to the error number when it stops early. Safe in a signal handler.
std::size_t write_all(int fd, const char* p, std::size_t n, int* err);

namespace detail {
/// Test seam: called in every hand-over of records to a regular file, with the signals held off,
/// just before the records are written to `fd`. The program never sets it; a forked test child
/// may, to act at that moment (to send itself a signal).
using HandOverHook = void (*)(int fd);
void set_hand_over_hook(HandOverHook hook);
}  // namespace detail

}  // namespace recordio
