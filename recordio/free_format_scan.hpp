// The free-format scanner over any character source: the unit of a statement in the program,
// a string in the tests. A source has `int getc()` (kEof at the end) and `void ungetc(int)`.
// Failures are returned as ScanStatus, never reported here: the statement layer turns them into
// the fatal report.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "recordio/free_format.hpp"
#include "recordio/stream.hpp"

namespace recordio::detail {

inline constexpr ScanStatus kEndOfFile{-1, "list in"};
inline constexpr ScanStatus kBadCount{112, "bad repetition count"};
inline constexpr ScanStatus kBadExponent{112, "exponent field"};
inline constexpr ScanStatus kInvalidNumber{112, "invalid number"};

inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_sign(int c) {
  return c == '+' || c == '-';
}
inline bool is_exponent_letter(int c) {
  return c == 'D' || c == 'E' || c == 'd' || c == 'e';
}

/// Converts `nd` significant digits with a decimal exponent to the nearest double; `negative`
/// gives the sign. Exact: short mantissas with small exponents take one correctly rounded
/// operation, the rest goes through the correctly rounded text conversion.
double decimal_to_double(const char* digits, std::size_t nd, long exponent, bool negative);

/// Repeat count from its digits (at most kMaxDigits), saturated at the largest 32-bit value.
std::int64_t repeat_count(const char* digits, std::size_t nd);

template <class Source>
ScanStatus scan_number(Source& src, ListState& st, bool after_star) {
  if (!after_star) {
    if (st.f__lcount > 0) return {};
    st.f__lcount = 1;
  }
  st.f__ltype = 0;
  long exponent = 0;
  char digits[kMaxDigits];
  std::size_t nd = 0;
  bool negative = false;
  bool digit_seen = false;
  bool dropped = false;  // integer digits beyond the buffer

  int c = src.getc();
  if (is_sign(c)) {
    negative = c == '-';
    c = src.getc();
  }
  while (c == '0') {
    digit_seen = true;
    c = src.getc();
  }
  while (is_digit(c)) {
    digit_seen = true;
    if (nd < kMaxDigits) {
      digits[nd++] = static_cast<char>(c);
    } else {
      dropped = true;
      ++exponent;
    }
    c = src.getc();
  }
  if (c == '*' && !after_star) {
    if (nd == 0 || dropped || negative) return kBadCount;
    st.f__lcount = repeat_count(digits, nd);
    return scan_number(src, st, true);
  }
  if (c == '.') {
    c = src.getc();
    if (nd == 0) {
      while (c == '0') {
        digit_seen = true;
        --exponent;
        c = src.getc();
      }
    }
    while (is_digit(c)) {
      digit_seen = true;
      if (nd < kMaxDigits) {
        digits[nd++] = static_cast<char>(c);
        --exponent;
      }
      c = src.getc();
    }
  }
  if (is_sign(c) || (digit_seen && is_exponent_letter(c))) {
    if (!is_sign(c)) c = src.getc();
    bool minus = c == '-';
    if (is_sign(c)) c = src.getc();
    if (!is_digit(c)) return kBadExponent;
    long e = 0;
    while (is_digit(c)) {
      e = e * 10 + (c - '0');
      if (e > 99999999) return kBadExponent;
      c = src.getc();
    }
    exponent += minus ? -e : e;
  }
  if (c == kEof) st.l_eof = true;
  src.ungetc(c);

  st.f__lx = nd > 0 ? decimal_to_double(digits, nd, exponent, negative) : 0.0;
  if (digit_seen) {
    st.f__ltype = 1;
    return {};
  }
  if (c == ',' || c == '/') return {};
  if (after_star && (c == ' ' || c == '\t' || c == '\n')) return {};
  return kInvalidNumber;
}

template <class Source>
ScanStatus read_items(Source& src, ListState& st, std::size_t count, float* items) {
  for (std::size_t k = 0; k < count; ++k) {
    if (st.f__lquit) return {};
    if (st.l_eof) return kEndOfFile;
    bool null_by_comma = false;
    if (st.f__lcount == 0) {
      st.f__ltype = 0;
      for (;;) {
        int c = src.getc();
        if (c == ' ' || c == '\t' || c == '\n') continue;
        if (c == ',') {
          st.f__lcount = 1;
          null_by_comma = true;
        } else if (c == '/') {
          st.f__lquit = true;
          null_by_comma = true;
        } else if (c == kEof) {
          st.l_eof = true;
          return kEndOfFile;
        } else {
          src.ungetc(c);
        }
        break;
      }
    }
    if (!null_by_comma) {
      if (ScanStatus s = scan_number(src, st, false); !s.ok()) return s;
      int c;
      do {
        c = src.getc();
      } while (c == ' ' || c == '\t');
      if (c == kEof) st.l_eof = true;
      if (c != ',' || st.f__lcount > 1) src.ungetc(c);
    }
    if (st.f__lquit) return {};
    if (st.f__ltype != 0) items[k] = static_cast<float>(st.f__lx);
    if (st.f__lcount > 0) --st.f__lcount;
  }
  return {};
}

}  // namespace recordio::detail
