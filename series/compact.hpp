// Channels kept for a table of many files without the files themselves: the one-table form reads
// hundreds of files, and holding each whole (with an offset for each value) costs more memory
// than the table's own text, and most of its time goes to the first touch of that memory. A
// compact channel keeps only its values' characters, one after another, each after its length,
// two to a byte where every character is one of the sixteen that numbers are written with; the
// writer reads them back a window of rows at a time. Pure, safe from several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "series/channel.hpp"
#include "series/table.hpp"

namespace series {

/// Memory for compact channels, taken from the system in large blocks of huge pages where it gives
/// them: the first touch of a page costs far more than what is written in it, so a store of many
/// channels is touched once every 2 MiB instead of every 4 KiB. One store for all threads, so that
/// the pages are filled one after another whatever the number of threads. Safe from several
/// threads.
class CompactStore {
 public:
  CompactStore() = default;
  /// Gives back every block: the channels made in it are gone.
  ~CompactStore();
  CompactStore(const CompactStore&) = delete;
  CompactStore& operator=(const CompactStore&) = delete;

  /// `n` bytes, valid as long as the store; throws std::bad_alloc when memory cannot be had.
  char* take(std::size_t n);

 private:
  struct Block {
    void* data;
    std::size_t size;
  };
  std::mutex mutex_;
  std::vector<Block> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

/// A channel's values as their characters alone, with what the table needs of the channel.
struct CompactChannel {
  Channel head;  ///< the channel without its bytes and values: name, unit, interval, width, form
  const char* text = nullptr;  ///< the values, in a store: see `packed`
  std::size_t size = 0;        ///< bytes of `text`
  std::size_t count = 0;       ///< values
  /// Each value as 4-bit codes, from the high half of a byte: its length (1-15), then its
  /// characters (digits, '.', '-', '+', 'E', 'e', ' '), the last byte's low half unused when
  /// they end at its high half. Otherwise each value is its length (7 bits a byte, low first,
  /// the high bit set when more follow), then its characters.
  bool packed = false;
  std::string_view view() const { return {text, size}; }
};

/// The compact form of `channel`, which must be evenly sampled (no times of its own), its text
/// taken from `store`.
CompactChannel compact(const Channel& channel, CompactStore& store);

/// Writes the table of compact channels, byte for byte the table TableWriter writes of the
/// channels they were made from, holding the offsets of one window of rows at a time.
class CompactTableWriter {
 public:
  /// `columns`: at least one; they must outlive the writer.
  explicit CompactTableWriter(const std::vector<const CompactChannel*>& columns);
  /// As TableWriter::write: the header row first, then as many whole rows as fit in `capacity`
  /// bytes at `out` (at least min_capacity()); returns the bytes written.
  std::size_t write(char* out, std::size_t capacity);
  bool done() const { return writer_->done() && loaded_ == rows_; }
  /// Room that always holds the header row and one row.
  std::size_t min_capacity() const { return writer_->min_capacity(); }
  /// Room that holds the whole table (a bound).
  std::size_t max_size() const { return writer_->min_capacity() * std::max<std::size_t>(rows_, 1); }

 private:
  // Reads the next window of rows into window_'s values.
  void load_window();

  std::vector<const CompactChannel*> sources_;
  std::vector<Channel> window_;       // the heads, their values those of the window's rows
  std::vector<std::size_t> at_;       // where each column's next value is in its text
  std::unique_ptr<char[]> unpacked_;  // the window's values of packed columns, as characters
  std::size_t unpacked_size_ = 0;
  std::size_t rows_ = 0;    // of the whole table
  std::size_t loaded_ = 0;  // rows read into windows so far
  std::size_t window_rows_ = 1;
  std::unique_ptr<TableWriter> writer_;
};

}  // namespace series
