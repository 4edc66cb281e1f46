// What the fuzz targets of the readers share: the failure of a property, and the independent
// readings of a file (its records, a field's blanks, a fixed-point number and its cell) against
// which the readers' results are checked. Written apart from the readers' own code on purpose.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The file's records by an independent split: LF ends a record, a CR before it belongs to the
// line end, trailing 0x1A padding is no record.
inline std::vector<std::string_view> split_records(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<std::string_view> records;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view record = bytes.substr(0, lf);
    if (lf != std::string_view::npos && !record.empty() && record.back() == '\r') {
      record.remove_suffix(1);
    }
    records.push_back(record);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return records;
}

// A number of the fixed-point form: an optional sign, digits, exactly one point, a digit at least.
inline bool is_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  int points = 0;
  int digits = 0;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if (s[i] == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return points == 1 && digits > 0;
}

// The cell an independent reading gives for a number.
inline std::string cell(std::string_view s) {
  std::string out;
  if (s[0] == '-') out += '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  if (s[0] == '.') out += '0';
  out += s;
  if (s.back() == '.') out += '0';
  return out;
}

}  // namespace fuzz
