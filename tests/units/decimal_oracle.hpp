// An independent judge of converted values, for the tests and the fuzz target: numbers read by
// its own simple reading into a digit string and a power of ten, and results checked with
// products and comparisons of decimal strings only. It never divides, so it shares no step with
// the converter's long division: a quotient R · 10^r of x by standard gravity is correct when
// (2R - 1) · 980665 · 10^r < 2 · x · 10^3 < (2R + 1) · 980665 · 10^r, both sides integers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oracle {

/// A number's value: (-1)^negative · digits · 10^scale, digits without leading zeros ("" for 0).
struct Decimal {
  bool negative = false;
  std::string digits;
  long scale = 0;
  unsigned decimals = 0;      ///< digits after the point in the mantissa
  bool has_exponent = false;  ///< written with e or E
};

/// Reads an optional sign, digits with at most one point, and optionally e/E, a sign or a blank
/// and digits; outer blanks allowed. Nullopt for any other text.
inline std::optional<Decimal> read(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  std::string all;
  bool point = false;
  for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (point) return std::nullopt;
      point = true;
    } else {
      all += s[i];
      if (point) ++d.decimals;
    }
  }
  if (all.empty()) return std::nullopt;
  long exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    d.has_exponent = true;
    ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) minus = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > 1000000) return std::nullopt;
    }
    if (minus) exponent = -exponent;
  }
  const std::size_t first = all.find_first_not_of('0');
  d.digits = first == std::string::npos ? "" : all.substr(first);
  d.scale = exponent - static_cast<long>(d.decimals);
  return d;
}

/// a · m for a natural number a in decimal ("" for 0) and a small m.
inline std::string times(const std::string& a, std::uint64_t m) {
  if (a.empty() || m == 0) return "";
  std::string out(a.size() + 20, '0');
  std::uint64_t carry = 0;
  std::size_t at = out.size();
  for (std::size_t i = a.size(); i-- > 0;) {
    const std::uint64_t t = static_cast<std::uint64_t>(a[i] - '0') * m + carry;
    out[--at] = static_cast<char>('0' + t % 10);
    carry = t / 10;
  }
  while (carry != 0) {
    out[--at] = static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  return out.substr(at);
}

/// -1, 0 or 1 as a < b, a == b, a > b (natural numbers in decimal, no leading zeros).
inline int compare(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : a == b ? 0 : 1;
}

/// The natural number a · 10^k (k >= 0).
inline std::string shifted(const std::string& a, long k) {
  return a.empty() ? a : a + std::string(static_cast<std::size_t>(k), '0');
}

/// a - 1 and a + 1 for a natural number a > 0, in decimal.
inline std::string minus_one(std::string a) {
  std::size_t i = a.size();
  while (a[--i] == '0') a[i] = '9';
  --a[i];
  const std::size_t first = a.find_first_not_of('0');
  return first == std::string::npos ? "" : a.substr(first);
}
inline std::string plus_one(std::string a) {
  std::size_t i = a.size();
  while (i > 0 && a[i - 1] == '9') a[--i] = '0';
  if (i == 0) return "1" + a;
  ++a[i - 1];
  return a;
}

/// True when two values are equal (the sign of a zero aside).
inline bool same_value(const Decimal& a, const Decimal& b) {
  if (a.digits.empty() || b.digits.empty()) return a.digits.empty() && b.digits.empty();
  if (a.negative != b.negative) return false;
  const long low = std::min(a.scale, b.scale);
  return compare(shifted(a.digits, a.scale - low), shifted(b.digits, b.scale - low)) == 0;
}

/// What is wrong with `result` as x · multiplier · 10^exponent exactly; "" when it is right.
inline std::string check_product(const Decimal& x, std::uint64_t multiplier, long exponent,
                                 std::string_view result) {
  const std::optional<Decimal> r = read(result);
  if (!r) return "not a number";
  Decimal want = x;
  want.digits = times(x.digits, multiplier);
  want.scale = x.scale + exponent;
  if (!same_value(*r, want)) return "not the exact product";
  if (r->negative != x.negative) return "sign not kept";
  return "";
}

/// What is wrong with `result` as x · multiplier · 10^exponent / 980665 rounded to one more
/// significant digit than x has, half to even; "" when it is right. (A tie needs x · multiplier
/// to be a multiple of 196133 and a multiplier of six digits or more: none of the program's own
/// units has one, but the conversion takes any.)
inline std::string check_quotient(const Decimal& x, std::uint64_t multiplier, long exponent,
                                  std::string_view result) {
  const std::optional<Decimal> r = read(result);
  if (!r) return "not a number";
  if (r->negative != x.negative) return "sign not kept";
  if (x.digits.empty()) return r->digits.empty() ? "" : "zero not kept";
  if (r->digits.empty()) return "a zero for a value";
  // The written digits, trailing zeros included, are the significant ones.
  const std::string& written = r->digits;
  if (written.size() != x.digits.size() + 1) {
    return std::to_string(written.size()) + " significant digits for " +
           std::to_string(x.digits.size());
  }
  const long scale = r->scale;
  const std::string n2 = times(times(x.digits, multiplier), 2);  // 2 · x's digits · multiplier
  const long n_scale = x.scale + exponent;
  const std::string lo = times(minus_one(times(written, 2)), 980665);  // (2R - 1) · 980665
  const std::string hi = times(plus_one(times(written, 2)), 980665);   // (2R + 1) · 980665
  const long low = std::min(scale, n_scale);
  const std::string middle = shifted(n2, n_scale - low);
  const int below = compare(shifted(lo, scale - low), middle);
  const int above = compare(middle, shifted(hi, scale - low));
  if (below == 0 || above == 0) {
    return (written.back() - '0') % 2 == 0 ? "" : "a tie not rounded to even";
  }
  if (below > 0 || above > 0) return "not the correctly rounded quotient";
  return "";
}

}  // namespace oracle
