#include "recordio/field_edit.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace recordio {
namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Digits of n written backwards, ending at `end`; returns where they begin.
char* digits_before(std::uint64_t n, char* end) {
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

}  // namespace

std::size_t fixed_text(double magnitude, int d, char* out) {
  // A single-precision value has 24 significant bits and 10^d with d <= 9 at most 21 more beyond
  // its power of two, so the scaled value is exact in a double and one rounding to an integer,
  // ties to even as the standard formatting does, gives the correct digits.
  if (d <= 9 && magnitude < 9.0e15 / kPow10[d]) {
    double scaled = magnitude * kPow10[d];
    if (static_cast<double>(static_cast<float>(magnitude)) == magnitude) {
      auto q = static_cast<std::uint64_t>(std::nearbyint(scaled));
      char tmp[24];
      char* end = tmp + sizeof tmp;
      char* begin = digits_before(q, end);
      std::size_t nd = static_cast<std::size_t>(end - begin);
      std::size_t len = 0;
      if (nd <= static_cast<std::size_t>(d)) {
        out[len++] = '0';
        out[len++] = '.';
        for (std::size_t i = nd; i < static_cast<std::size_t>(d); ++i) out[len++] = '0';
        std::memcpy(out + len, begin, nd);
        return len + nd;
      }
      std::size_t int_digits = nd - static_cast<std::size_t>(d);
      std::memcpy(out, begin, int_digits);
      out[int_digits] = '.';
      std::memcpy(out + int_digits + 1, begin + int_digits, static_cast<std::size_t>(d));
      return nd + 1;
    }
  }
  auto r = std::to_chars(out, out + 350 + d, magnitude, std::chars_format::fixed, d);
  std::size_t len = static_cast<std::size_t>(r.ptr - out);
  if (d == 0 && std::isfinite(magnitude)) out[len++] = '.';
  return len;
}

void wrt_F(float value, int w, int d, char* out) {
  double x = value;
  bool negative = x < 0;
  char text[400];
  std::size_t len = fixed_text(std::fabs(x), d, text);
  if (negative) {
    bool all_zero = true;
    for (std::size_t i = 0; i < len && all_zero; ++i) {
      if (text[i] >= '1' && text[i] <= '9') all_zero = false;
    }
    if (all_zero) negative = false;
  }
  std::size_t n = len + (negative ? 1 : 0);
  std::size_t width = static_cast<std::size_t>(w);
  const char* t = text;
  if (n > width) {
    if (text[0] == '0' && n - 1 == width) {
      ++t;
      --len;
      --n;
    } else {
      std::memset(out, '*', width);
      return;
    }
  }
  std::size_t blanks = width - n;
  std::memset(out, ' ', blanks);
  if (negative) out[blanks] = '-';
  std::memcpy(out + blanks + (negative ? 1 : 0), t, len);
}

std::size_t l_g(double value, char* out) {
  out[0] = ' ';
  out[1] = value < 0 ? '-' : ' ';
  char* p = out + 2;
  auto r =
      std::to_chars(p, out + kRealItemMax - 1, std::fabs(value), std::chars_format::general, 9);
  char* end = r.ptr;
  char* exp = nullptr;
  bool point = false;
  for (char* c = p; c != end; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    if (*c == 'E') exp = c;
    if (*c == '.') point = true;
  }
  if (!point) {
    if (exp != nullptr) {
      std::memmove(exp + 1, exp, static_cast<std::size_t>(end - exp));
      *exp = '.';
    } else {
      *end = '.';
    }
    ++end;
  }
  return static_cast<std::size_t>(end - out);
}

std::size_t f__icvt(std::int64_t value, char* out) {
  std::uint64_t mag =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char tmp[kIntDigitsMax];
  char* end = tmp + sizeof tmp;
  char* begin = digits_before(mag, end);
  std::size_t n = static_cast<std::size_t>(end - begin);
  std::memcpy(out, begin, n);
  return n;
}

}  // namespace recordio
