// The free-format scanner: the numbers of a free-format read over any character source (the unit
// of a statement in the program, a string in tests and tools). A source has `int getc()` (kEof at
// its end) and `void ungetc(int)`. Values are decimal numbers separated by blanks, tabs, line ends
// or commas; they may continue over any number of records, be repeated by a count (r*value, r*
// for r nulls), be left out (null values keep the item's old value), and a slash ends the
// statement early. Failures are returned as ScanStatus, never reported here: the statement layer
// turns them into the fatal report. Beside it, scan_plain_items reads the common plain values
// straight from the characters a unit's buffer holds, to the same effect.
//
// Pure: no state but the caller's ListState, no I/O; it links without the rest of the layer.
#pragma once

#include <string.h>

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recordio/stream.hpp"

namespace recordio::scan {

/// State of one free-format statement; a fresh one for each statement.
struct ListState {
  std::int64_t f__lcount = 0;  ///< items the last scanned value (or null) still stands for
  bool f__lquit = false;       ///< a slash was met: the remaining items keep their values
  bool l_eof = false;          ///< the character source met the end of the stream
  int f__ltype = 0;            ///< 0 after a null, nonzero when a value is present
  double f__lx = 0.0;          ///< the last scanned value
};

/// Outcome of a scan: code 0, or the error code and context of the fatal report.
struct ScanStatus {
  int code = 0;
  const char* context = nullptr;
  bool ok() const { return code == 0; }
};

/// Most significant digits a number keeps; further integer digits only scale it.
inline constexpr std::size_t kMaxDigits = 40;

/// What the scans return: the end of the source inside a statement, and the malformed numbers.
inline constexpr ScanStatus kEndOfFile{-1, "list in"};
inline constexpr ScanStatus kBadCount{112, "bad repetition count"};
inline constexpr ScanStatus kBadExponent{112, "exponent field"};
inline constexpr ScanStatus kInvalidNumber{112, "invalid number"};

/// Converts `nd` significant digits with a decimal exponent to the nearest double; `negative`
/// gives the sign. Exact: short mantissas with small exponents take one correctly rounded
/// operation, the rest goes through the correctly rounded text conversion.
double decimal_to_double(const char* digits, std::size_t nd, long exponent, bool negative);

/// Repeat count from its digits (at most kMaxDigits), saturated at the largest 32-bit value.
std::int64_t repeat_count(const char* digits, std::size_t nd);

/// Scans one value, a null, or a repeat count and the value or null after it, into st (after_star:
/// the scan follows a count). Nothing is scanned while the last value still stands for further
/// items. Stops at the first character that cannot continue the number, which stays in the source.
template <class Source>
ScanStatus scan_number(Source& src, ListState& st, bool after_star);

/// Reads `count` single-precision items of a statement into items[0, count), exactly as the
/// statement's list of items would: a null leaves its item unchanged, a slash the rest. Stops
/// after the separator that follows the last item read; on a failure the items before it are
/// stored.
template <class Source>
ScanStatus read_items(Source& src, ListState& st, std::size_t count, float* items);

/// Scans plain items into items[0, count) straight from the characters [p, end) that a unit's
/// stream holds, the way almost every value of a component file is written: blanks, tabs and
/// line ends (CR LF too) before it, an optional sign, digits with at most one point (at most
/// 19 digits, which read as one integer make less than 2^53), then a blank, a tab, a line end or
/// a comma; the blanks and tabs after it and a comma are taken with it. Stops at the first item
/// that is not plain (a null, a repeat count, an exponent, a slash, anything beyond the last
/// line end in the range...) and at a statement that is not at a fresh item, having changed
/// nothing for that item: read_items scans it. Returns how many items it read; they, st and p
/// are then exactly as read_items(src, st, n, items) leaves them for the same characters.
inline std::size_t scan_plain_items(const char*& p, const char* end, ListState& st, float* items,
                                    std::size_t count);

namespace detail {

inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_sign(int c) {
  return c == '+' || c == '-';
}
inline bool is_exponent_letter(int c) {
  return c == 'D' || c == 'E' || c == 'd' || c == 'e';
}

/// Powers of ten that are exact doubles.
inline constexpr double kExact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/// The first character at or after q that is not a blank, looking no further than `end`
/// (which it returns when all are blanks). Eight characters at a time while eight remain.
inline const char* skip_blanks(const char* q, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020;
    while (end - q >= 8) {
      std::uint64_t word;
      std::memcpy(&word, q, 8);
      word ^= kBlanks;  // a blank becomes a zero byte
      if (word != 0) return q + (std::countr_zero(word) >> 3);
      q += 8;
    }
  }
  while (q != end && *q == ' ') ++q;
  return q;
}

/// The value of the digit c, or a value above 9 for any other character.
inline unsigned digit_value(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

}  // namespace detail

inline std::size_t scan_plain_items(const char*& p, const char* end, ListState& st, float* items,
                                    std::size_t count) {
  if (st.f__lquit || st.l_eof || st.f__lcount != 0 || p == end) return 0;
  // Every scan below stops at a line end, so none passes the last one: no other bound checks.
  const auto* last = static_cast<const char*>(memrchr(p, '\n', static_cast<std::size_t>(end - p)));
  if (last == nullptr) return 0;
  const char* q = p;
  const char* done = p;  // the end of the last item read
  double value = 0.0;
  std::size_t k = 0;
  for (; k < count; ++k) {
    // Blanks, tabs and line ends first; any other character is above the blank.
    while (static_cast<unsigned char>(*q) <= ' ') {
      if (*q == ' ') {
        q = detail::skip_blanks(q, end);
      } else if (*q == '\t' || (*q == '\n' && q != last)) {
        ++q;
      } else if (*q == '\r' && q[1] == '\n' && q + 1 != last) {
        q += 2;
      } else {
        break;
      }
    }
    const bool negative = *q == '-';
    if (negative || *q == '+') ++q;
    // The digits make one integer, the decimals counted: its value is mantissa / 10^decimals.
    const char* first = q;
    std::uint64_t mantissa = 0;
    for (unsigned d; (d = detail::digit_value(*q)) <= 9; ++q) mantissa = mantissa * 10 + d;
    const char* point = q;
    long decimals = 0;
    if (*q == '.') {
      const char* fraction = ++q;
      for (unsigned d; (d = detail::digit_value(*q)) <= 9; ++q) mantissa = mantissa * 10 + d;
      decimals = q - fraction;
    }
    const auto digits =
        static_cast<std::size_t>(point - first) + static_cast<std::size_t>(decimals);
    // No digit is no value; more than 19 could overflow (and so at most 19 decimals, within the
    // exact powers of ten); the digits must make an exact double.
    if (digits - 1 >= 19 || mantissa >= (std::uint64_t{1} << 53)) break;
    // What ends the value, and the blanks and tabs after it, up to a comma, which is taken. A
    // CR LF reads as its LF; a lone CR is not plain.
    if (*q == ' ' || *q == '\t') {
      do {
        q = *q == ' ' ? detail::skip_blanks(q, end) : q + 1;
      } while (*q == ' ' || *q == '\t');
      if (*q == '\r') break;
      if (*q == ',') ++q;
    } else if (*q == '\r') {
      if (q[1] != '\n') break;
      ++q;
    } else if (*q == ',') {
      ++q;
    } else if (*q != '\n') {
      break;
    }

    // One correctly rounded division of exact doubles: the same nearest double as
    // decimal_to_double's. Only zeros read as +0, whatever the sign.
    double v = 0.0;
    if (mantissa != 0) {
      v = static_cast<double>(mantissa) / detail::kExact10[decimals];
      if (negative) v = -v;
    }
    items[k] = static_cast<float>(v);
    value = v;
    done = q;
  }
  if (k > 0) {  // the state the last item leaves
    st.f__ltype = 1;
    st.f__lx = value;
    p = done;
  }
  return k;
}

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
  if (detail::is_sign(c)) {
    negative = c == '-';
    c = src.getc();
  }
  while (c == '0') {
    digit_seen = true;
    c = src.getc();
  }
  while (detail::is_digit(c)) {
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
    while (detail::is_digit(c)) {
      digit_seen = true;
      if (nd < kMaxDigits) {
        digits[nd++] = static_cast<char>(c);
        --exponent;
      }
      c = src.getc();
    }
  }
  if (detail::is_sign(c) || (digit_seen && detail::is_exponent_letter(c))) {
    if (!detail::is_sign(c)) c = src.getc();
    bool minus = c == '-';
    if (detail::is_sign(c)) c = src.getc();
    if (!detail::is_digit(c)) return kBadExponent;
    long e = 0;
    while (detail::is_digit(c)) {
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

}  // namespace recordio::scan
