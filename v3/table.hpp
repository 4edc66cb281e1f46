// The tidy table of response spectra: one row per file, channel, damping and period, in file
// order, every value the file's own characters. Pure: the text is written into a caller's
// buffer, so that each thread can write a table of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "v3/reader.hpp"

namespace v3 {

/// The header row, line end included. The units are the ones every file read states.
std::string_view header_row();

/// One file of a table: the name its rows show in the source column (a zip member as
/// "REC.zip/MEMBER") and its spectra (read without a refusal).
struct Source {
  std::string name;
  const Spectra* spectra = nullptr;
};

/// Writes the table of the spectra of any number of files in pieces: the header row once, then
/// for each file, channel, damping and period a row `source,channel,damping,period,FAS,Sd,Sv,
/// Sa,PSSV,ttSd,ttSv,ttSa`. The FAS cells of a channel without Fourier amplitudes are empty.
class SpectraWriter {
 public:
  /// `sources`: their spectra must outlive the writer.
  explicit SpectraWriter(const std::vector<Source>& sources);
  /// Writes the header row (on the first call), then as many whole rows as fit, at `out`, which
  /// has room for `capacity` bytes, at least min_capacity(). Returns the bytes written; done()
  /// tells when the table is complete.
  std::size_t write(char* out, std::size_t capacity);
  /// Appends to `out` as write() does, with room for at least `chunk` bytes more.
  void append(std::string& out, std::size_t chunk);
  /// True when the header row and every row are written.
  bool done() const { return header_done_ && group_ == groups_.size(); }
  /// Room that always holds the header row and one row.
  std::size_t min_capacity() const { return header_row().size() + row_max_ + kSlack; }
  /// Room that holds the whole table.
  std::size_t max_size() const { return max_size_; }
  /// Number of rows, the header row not counted.
  std::size_t rows() const { return rows_; }

  /// The rows of one channel at one damping: what a row needs, at hand (internal).
  struct Group {
    std::string prefix;  // "source,channel,damping,", padded to whole blocks of 16 bytes
    std::size_t prefix_size;
    const char* base;  // the file's bytes
    const Value* periods;
    const Value* fas;     // null when not computed: empty cells
    const Value* values;  // kSpectra lists of `count` values
    std::size_t count;
    std::size_t row_max;  // longest possible row, line end included
    bool wide;            // values copied 16 bytes wide
  };

 private:
  static constexpr std::size_t kSlack = 16;  // values are copied 16 bytes wide
  std::vector<Group> groups_;
  std::size_t group_ = 0;  // the group of the next row
  std::size_t row_ = 0;    // the next row within it
  std::size_t rows_ = 0;
  std::size_t row_max_ = 0;
  std::size_t max_size_ = 0;
  bool header_done_ = false;
};

}  // namespace v3
