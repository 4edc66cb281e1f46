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

namespace {

// "00" to "99": the digits of a field are written two at a time.
constexpr auto kDigitPairs = [] {
  struct Pairs {
    char text[200];
  } pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs.text[2 * i] = static_cast<char>('0' + i / 10);
    pairs.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// ".000" to ".999": the point and the decimals of a field with three, in one piece.
constexpr auto kPointAndThree = [] {
  struct Groups {
    char text[4000];
  } groups{};
  for (int i = 0; i < 1000; ++i) {
    groups.text[4 * i] = '.';
    groups.text[4 * i + 1] = static_cast<char>('0' + i / 100);
    groups.text[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
    groups.text[4 * i + 3] = static_cast<char>('0' + i % 10);
  }
  return groups;
}();

// Writes the two digits of n (0..99) just before p; returns where they begin.
char* pair_before(std::uint32_t n, char* p) {
  p -= 2;
  std::memcpy(p, kDigitPairs.text + 2 * n, 2);
  return p;
}

// The fields of the table (three decimals, a width of 4 to 16) for magnitudes below 1000 whose
// text fits: one exact scaling (see fixed_text) and one rounding, ties to even, to an integer,
// then the decimals and the point from one table entry and the integer digits from the pair
// table, in straight-line code. Returns false, having written nothing, for any other value or
// field.
inline bool wrt_F_three(float value, int w, char* out) {
  if (w < 4 || w > 16) return false;
  const double x = value;
  double scaled = std::fabs(x) * 1000.0;
  if (!(scaled < 999999.5)) return false;  // rounds to 999999 at most; not a NaN
  // To the nearest integer, ties to even, as std::nearbyint rounds, without the call: below 2^52
  // the sum with 2^52 keeps no fraction bits, so adding 2^52 and taking it away rounds.
  scaled = (scaled + 0x1p52) - 0x1p52;
  const auto q = static_cast<std::uint32_t>(scaled);
  const std::uint32_t whole = q / 1000;
  const int sign = x < 0 && q != 0 ? 1 : 0;
  const int digits = whole >= 100 ? 3 : whole >= 10 ? 2 : 1;
  if (digits + sign > w - 4) return false;  // stars, or the 0 dropped: the general path
  if (w >= 8) {
    std::memcpy(out, "        ", 8);
    std::memcpy(out + w - 8, "        ", 8);
  } else {
    std::memcpy(out, "    ", 4);
    std::memcpy(out + w - 4, "    ", 4);
  }
  char* p = out + w - 4;
  std::memcpy(p, kPointAndThree.text + 4 * (q % 1000), 4);
  if (whole >= 10) {
    p = pair_before(whole % 100, p);
    if (whole >= 100) *--p = static_cast<char>('0' + whole / 100);
  } else {
    *--p = static_cast<char>('0' + whole);
  }
  if (sign != 0) *--p = '-';
  return true;
}

// Any field, through the text of fixed_text. Kept out of line: its large buffer would cost the
// table's fields a stack frame.
[[gnu::noinline]] void wrt_F_text(float value, int w, int d, char* out) {
  double x = value;
  bool negative = x < 0;
  char text[400];
  static_assert(sizeof text >= 350 + kFieldLimits.max_decimals, "room for fixed_text");
  std::size_t len = fixed_text(std::fabs(x), d, text);
  if (negative) {
    // Only a value that shows as zero loses its sign: an infinity has no digits and keeps it.
    bool all_zero = true;
    bool any_digit = false;
    for (std::size_t i = 0; i < len && all_zero; ++i) {
      if (text[i] >= '0' && text[i] <= '9') any_digit = true;
      if (text[i] >= '1' && text[i] <= '9') all_zero = false;
    }
    if (all_zero && any_digit) negative = false;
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

}  // namespace

void wrt_F(float value, int w, int d, char* out) {
  if (d == 3 && wrt_F_three(value, w, out)) return;
  wrt_F_text(value, w, d, out);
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
