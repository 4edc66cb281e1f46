// Channels kept for a table of many files without the files themselves: the one-table form reads
// hundreds of files, and holding each whole (with an offset for each value) costs more memory
// than the table's own text, and most of its time goes to the first touch of that memory. A
// compact channel keeps only its cells, already in the table's form, one after another, each after
// its length, two characters to a byte where every one is among the sixteen that numbers are
// written with; the writer copies them out row by row. Pure, safe from several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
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

/// A channel's cells as the table writes them (series/table.hpp: a '+' dropped, a '0' added around
/// a bare point), with what the table needs of the channel.
struct CompactChannel {
  Channel head;  ///< the channel without its bytes and values: name, unit, interval, width, form
  const char* text = nullptr;  ///< the cells, in a store: see `packed`
  std::size_t size = 0;        ///< bytes of `text`, not counting the few the store adds after it
  std::size_t count = 0;       ///< values
  /// Each cell as 4-bit codes, from the high half of a byte: its length (1-15), then its
  /// characters (digits, '.', '-', '+', 'E', 'e'), the last byte's low half unused when they end
  /// at its high half. Otherwise each cell is its length (7 bits a byte, low first, the high bit
  /// set when more follow), then its characters.
  bool packed = false;
  std::string_view view() const { return {text, size}; }
};

/// Memory a thread packs channels in before their text goes to the store, kept from channel to
/// channel so that it stays in the cache. One per thread.
struct CompactScratch {
  std::unique_ptr<char[]> data;  ///< not cleared: only what is packed is read
  std::size_t size = 0;
};

/// The compact form of `channel`, which must be evenly sampled (no times of its own), its text
/// taken from `store`, packed first in `scratch`.
CompactChannel compact(const Channel& channel, CompactStore& store, CompactScratch& scratch);
/// As above, with a scratch of its own.
CompactChannel compact(const Channel& channel, CompactStore& store);

/// Writes the table of compact channels, byte for byte the table TableWriter writes of the
/// channels they were made from: row by row, straight from each channel's text.
class CompactTableWriter {
 public:
  /// `columns`: at least one; they must outlive the writer.
  explicit CompactTableWriter(const std::vector<const CompactChannel*>& columns);
  /// As TableWriter::write: the header row first, then as many whole rows as fit in `capacity`
  /// bytes at `out` (at least min_capacity()); returns the bytes written.
  std::size_t write(char* out, std::size_t capacity);
  bool done() const { return header_done_ && row_ == rows_; }
  /// Room that always holds the header row and one row.
  std::size_t min_capacity() const { return header_.size() + row_max_; }
  /// Room that holds the whole table (a bound).
  std::size_t max_size() const {
    return header_.size() + row_max_ * std::max<std::size_t>(rows_, 1);
  }

 private:
  struct Cursor {  // where a column's next cell is, and how many are left
    const unsigned char* at;
    std::size_t left;
    bool packed;
  };
  std::vector<Cursor> cursors_;
  TimeColumn time_;
  std::string header_;
  std::size_t row_max_ = 0;  // longest possible row, with room for the wide copies after it
  std::size_t rows_ = 0;
  std::size_t row_ = 0;
  bool header_done_ = false;
};

}  // namespace series
