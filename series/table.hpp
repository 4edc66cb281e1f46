// The comma-separated table of channels read by any format's reader: a header row, then one row
// per sample with the time and each channel's value as the file writes it. Pure: the text is
// written into a caller's buffer, so that each thread can write a table of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "series/channel.hpp"
#include "series/utc.hpp"

namespace series {

/// Writes the table form of a value's number (as the reader found it: an optional sign, digits
/// and one point) at `out`: a '+' dropped, a '0' added before a point without a digit before it
/// and after one without a digit after it. Writes at most number.size() + 2 characters; returns
/// how many.
std::size_t value_text(std::string_view number, char* out);

/// True when two intervals as written (digits with at most one point) are the same number
/// (".010" and "0.010", "0.01").
bool same_interval(std::string_view a, std::string_view b);

/// Index of the first column whose interval is not the first column's (same_interval), or
/// columns.size() when all share it: a table needs one interval.
std::size_t first_other_interval(const std::vector<const Channel*>& columns);

/// Length of the valid UTF-8 sequence of 2 to 4 bytes at the start of `s`, not empty (no overlong
/// forms, no surrogates, nothing past U+10FFFF), or 0 when it does not start with one.
std::size_t utf8_sequence(std::string_view s);

/// A header cell as safe text: control characters made blanks, runs of blanks made one and the
/// ends trimmed; valid UTF-8 kept, any other byte of 0x80-0xFF read as Latin-1 and written as
/// UTF-8; quoted (RFC 4180) when it holds a comma or a double quote, and always when it begins
/// with '=', '+', '-' or '@', which then get a leading apostrophe inside the quotes so that no
/// spreadsheet takes the name for a formula.
std::string header_cell(std::string_view text);

/// The header cell of a channel: its name (`line`), a blank and the unit in parentheses.
std::string column_name(const Channel& channel);

/// The time column: row i shows i times the interval, exactly, with as many decimals as the
/// interval is written with.
class TimeColumn {
 public:
  /// `interval`: digits with at most one point, at least one digit.
  explicit TimeColumn(std::string_view interval);
  /// Writes the time of the current row at `out` and moves on to the next row. Returns the
  /// length of the time; `out` must have room for max_length() + 16 bytes (the copy is wide).
  std::size_t next(char* out);
  std::size_t max_length() const { return text_.size() - kPad; }

 private:
  static constexpr std::size_t kPad = 16;  // after the text: the wide copy reads past it
  std::string text_;    // the time, every digit of it, the point in its place, then kPad bytes
  std::string addend_;  // the interval aligned with text_, as values 0-9 (0 at the point)
  std::size_t point_;   // index of the point in text_ (the end of the digits without one)
  std::size_t lowest_;  // index of the addend's leftmost non-zero digit
  std::size_t top_;     // index of the leftmost shown digit of the time
  std::size_t end_;     // end of the time in text_
};

/// Writes the table of channels (from any number of files) in pieces. The time column follows
/// the first channel's interval; the caller checks that all channels share it. The table has as
/// many rows as the longest channel; a shorter channel's cells past its end are empty.
/// Channels of time-value pairs (all of them from one file, checked by the caller) give one time
/// column of the file's times when every channel has the same times, else a time column of its
/// own before each channel ("<name> time (s)").
/// Given a start, the times are instants in UTC instead (series/utc.hpp): the start plus i times
/// the interval, or plus the file's own times ("time (UTC)", "<name> time (UTC)").
class TableWriter {
 public:
  /// `columns`: at least one; they must outlive the writer. `start`: the UTC instant of the
  /// first sample, for times in UTC; the interval and the file's own times must then read as
  /// offsets (read_offset), which the caller checks.
  explicit TableWriter(std::vector<const Channel*> columns,
                       const std::optional<Instant>& start = std::nullopt);
  /// Writes the header row (on the first call), then as many whole rows as fit, at `out`, which
  /// has room for `capacity` bytes, at least min_capacity(). Returns the bytes written; done()
  /// tells when the table is complete.
  std::size_t write(char* out, std::size_t capacity);
  /// Appends to `out` as write() does, with room for at least `chunk` bytes more.
  void append(std::string& out, std::size_t chunk);
  bool done() const { return header_done_ && row_ == rows_; }
  /// Room that always holds the header row and one row.
  std::size_t min_capacity() const { return header_.size() + row_max_ + kSlack; }
  /// Room that holds the whole table.
  std::size_t max_size() const { return header_.size() + rows_ * row_max_ + kSlack; }
  std::size_t rows() const { return rows_; }
  /// Asks for each column's peak (its first value of the largest absolute value, compared by
  /// its digits) to be found while the rows are written, where the values are at hand anyway;
  /// call before the first write().
  void find_peaks();
  /// Once done(): the index of column `column`'s peak value when find_peaks() found it (a column
  /// of the fixed form at an interval), else nullopt: the caller finds it another way.
  std::optional<std::size_t> peak(std::size_t column) const;

 private:
  static constexpr std::size_t kSlack = 16;  // values and times are copied 16 bytes wide
  // Bytes of a value read as two big-endian numbers, the eight that end it (low) and the eight
  // before (high), each under its mask; mask_low 0: none.
  struct PeakKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint64_t mask_high = 0;
    std::uint64_t mask_low = 0;
  };
  struct Column {  // what a row needs of a channel, at hand
    const Value* values;
    const Value* times;  // its own time column, or null
    std::size_t count;
    const char* base;
    const char* wide_end;  // a value starting before this can be read 16 bytes wide
    bool fixed;            // values of the fixed form: the fast copy
    // Its peak, when asked for (find_peaks) and of the fixed form: the row of its largest
    // value so far, the point's place from the end in most values (decimals + 1), whether that
    // value has it there (`shaped`), and its digits before the point from the first significant
    // one (0 when it is of another shape, so that every value is compared).
    bool tracked = false;
    bool shaped = false;
    std::size_t tail = 0;
    std::size_t at = 0;
    std::size_t whole = 0;
    // While the largest so far has at most 16 bytes from its first significant digit to its
    // end: those bytes (its digits, point and decimals).
    PeakKey key = {};
    // When the reader promises every value its point `tail` characters from its end (`uniform`):
    // the peak's characters before its point and its first one, as (count << 8) | character,
    // when that passes smaller values (0: every value is looked at); no value is looked at
    // while the column is not tracked.
    bool uniform = false;
    std::size_t coarse = SIZE_MAX;
  };
  enum class Times : std::uint8_t { interval, utc, shared, own };
  template <bool peaks, typename Clock>
  char* write_rows(char* o, std::size_t stop, Clock& clock);
  static void consider(Column& c, std::size_t row);
  static void keep_key(Column& c);
  static bool within_peak(const PeakKey& key, const char* p, std::size_t n, std::size_t tail,
                          std::size_t before, std::size_t whole, const char* base);
  char* utc_cell(char* o, const char* time, std::size_t length) const;  // start_ + time
  std::vector<const Channel*> columns_;
  std::vector<Column> flat_;
  TimeColumn time_;
  std::optional<UtcColumn> utc_;  // the time column in UTC, for evenly sampled channels
  std::optional<Instant> start_;  // the start the file's own times are added to, in UTC
  Times times_ = Times::interval;
  std::size_t rows_ = 0;
  std::size_t row_ = 0;
  std::string header_;
  std::size_t row_max_ = 0;  // longest possible row, line end included
  bool header_done_ = false;
  bool peaks_ = false;  // find_peaks() was called
};

}  // namespace series
