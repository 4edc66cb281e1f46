// Free-format input: the items of a free-format read statement, scanned from the characters of a
// unit. Values are decimal numbers separated by blanks, tabs, line ends or commas; they may
// continue over any number of records, be repeated by a count (r*value, r* for r nulls), be left
// out (null values keep the item's old value), and a slash ends the statement early.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recordio {

/// State of the running free-format statement; cleared by its start (s_rsle).
struct ListState {
  std::int64_t f__lcount = 0;  ///< items the last scanned value (or null) still stands for
  bool f__lquit = false;       ///< a slash was met: the remaining items keep their values
  bool l_eof = false;          ///< the character source met the end of the stream
  int f__ltype = 0;            ///< 0 after a null, nonzero when a value is present
  double f__lx = 0.0;          ///< the last scanned value
};
extern ListState f__list;

/// Outcome of a scan: code 0, or the error code and context of the fatal report.
struct ScanStatus {
  int code = 0;
  const char* context = nullptr;
  bool ok() const { return code == 0; }
};

/// Most significant digits a number keeps; further integer digits only scale it.
inline constexpr std::size_t kMaxDigits = 40;

/// Reads `count` single-precision items into items[0, count) of the running statement. Returns
/// only on success: a malformed number (112) or the end of the stream inside the statement (-1,
/// "list in") ends the process with the fatal report.
void l_read(std::size_t count, float* items);

/// Scans one number from the running statement's unit into f__list (after_star: the scan follows
/// a repeat count). Returns only on success.
void l_R(bool after_star);

}  // namespace recordio
