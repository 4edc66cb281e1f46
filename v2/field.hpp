// The check of one fixed-width field, shared by the reader and its benchmarks.
#pragma once

#include <cstddef>
#include <string_view>

namespace v2 {

/// True when the `width` columns at `p`, blanks removed from both ends, are an optional sign and
/// digits with exactly one decimal point and at least one digit; `number` is then that text.
/// Reads exactly the `width` columns.
inline bool check_field(const char* p, std::size_t width, std::string_view& number) {
  const char* b = p;
  const char* e = p + width;
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  const char* q = b;
  if (q < e && (*q == '-' || *q == '+')) ++q;
  unsigned points = 0;
  unsigned digits = 0;
  for (; q < e; ++q) {
    unsigned c = static_cast<unsigned char>(*q);
    if (c - '0' < 10u) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  if (points != 1 || digits == 0) return false;
  number = {b, static_cast<std::size_t>(e - b)};
  return true;
}

}  // namespace v2
