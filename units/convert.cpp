#include "units/convert.hpp"

#include <cstring>

#include "series/number.hpp"

namespace units {

namespace {

// Standard gravity, 980.665 cm/s², as the integer the division uses (the point is in the
// conversion's exponent). It is odd and not a multiple of 2 and 5 alone (5 · 7 · 28019), so no
// quotient of a decimal by it ever ends exactly half-way between two roundings.
constexpr std::uint64_t kGravity = 980665;

// Up to this many significant digits, every step fits 64 bits: a product by a multiplier below
// 10^7 and a dividend of at most 19 digits. Longer values take the digit-by-digit path.
constexpr unsigned kFast = 12;

constexpr std::uint32_t kMaxMultiplier = 9999999;
constexpr int kMaxShift = 32;
constexpr unsigned kMaxExponentDigits = 4;  // an exponent of at most 9999

// Room for the digits of a product or a quotient: the value's digits and the multiplier's.
constexpr std::size_t kRoom = kMaxDigits + 16;

constexpr std::uint64_t kPow10[20] = {1u,
                                      10u,
                                      100u,
                                      1000u,
                                      10000u,
                                      100000u,
                                      1000000u,
                                      10000000u,
                                      100000000u,
                                      1000000000u,
                                      10000000000u,
                                      100000000000u,
                                      1000000000000u,
                                      10000000000000u,
                                      100000000000000u,
                                      1000000000000000u,
                                      10000000000000000u,
                                      100000000000000000u,
                                      1000000000000000000u,
                                      10000000000000000000u};

bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

unsigned digit_count(std::uint64_t v) {
  unsigned n = 1;
  while (n < 20 && v >= kPow10[n]) ++n;
  return n;
}

// Writes the decimal digits of v (not zero) at `out`; returns how many.
unsigned integer_digits(std::uint64_t v, char* out) {
  const unsigned n = digit_count(v);
  for (unsigned i = n; i-- > 0;) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return n;
}

// A value taken apart: its significant digits and where the point goes, and how its exponent
// (if any) is written, so that the result can be written the same way.
struct Number {
  bool negative = false;
  bool whole = false;         // a non-zero digit before the point: "3.4e-04", not "0.34E-03"
  unsigned count = 0;         // significant digits: none for a zero
  std::uint64_t value = 0;    // those digits as an integer, when count <= kFast
  std::int64_t scale = 0;     // the value is digits · 10^scale
  unsigned decimals = 0;      // digits after the point in the mantissa
  std::string_view mantissa;  // sign, digits and point as written
  bool has_exponent = false;
  char letter = 'E';
  bool signed_exponent = false;  // written with a sign or a blank
  unsigned exponent_width = 0;   // digits written, leading zeros included
  std::int64_t exponent = 0;     // the written exponent's value
  char digits[kMaxDigits];
};

bool parse(std::string_view s, Number& x) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) x.negative = s[i++] == '-';
  bool point = false;
  bool any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      any = true;
      if (point) ++x.decimals;
      if (x.count == 0 && c == '0') continue;
      if (x.count == kMaxDigits) return false;
      if (!point) x.whole = true;
      x.digits[x.count++] = c;
      x.value = x.value * 10 + static_cast<unsigned>(c - '0');  // used only when count <= kFast
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  x.mantissa = s.substr(0, i);
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    x.has_exponent = true;
    x.letter = s[i++];
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+' || s[i] == ' ')) {
      x.signed_exponent = true;
      negative = s[i++] == '-';
    }
    unsigned significant = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      ++x.exponent_width;
      if (significant == 0 && s[i] == '0') continue;
      if (++significant > kMaxExponentDigits) return false;
      x.exponent = x.exponent * 10 + (s[i] - '0');
    }
    if (x.exponent_width == 0 || i != s.size()) return false;
    if (negative) x.exponent = -x.exponent;
  }
  x.scale = x.exponent - static_cast<std::int64_t>(x.decimals);
  return true;
}

// Digits times a multiplier below 10^7, digit by digit (for values too long for 64 bits).
unsigned multiply_digits(const char* digits, unsigned count, std::uint32_t multiplier, char* out) {
  char tmp[kRoom];
  std::size_t n = sizeof tmp;
  std::uint64_t carry = 0;
  for (unsigned i = count; i-- > 0;) {
    const std::uint64_t t = static_cast<std::uint64_t>(digits[i] - '0') * multiplier + carry;
    tmp[--n] = static_cast<char>('0' + t % 10);
    carry = t / 10;
  }
  while (carry != 0) {
    tmp[--n] = static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  std::memcpy(out, tmp + n, sizeof tmp - n);
  return static_cast<unsigned>(sizeof tmp - n);
}

// The digits of a result and where its point goes: digits · 10^scale.
struct Digits {
  char text[kRoom];
  unsigned count = 0;
  std::int64_t scale = 0;
};

// value · multiplier · 10^exponent / 980665 (value: `count` digits, at `scale`), correctly rounded
// to count + 1 significant digits, half to even.
//
// The dividend is the product followed by K zeros, K chosen so that it has count + 7 digits: as
// 10^5 < 980665 < 10^6, the quotient then has count + 1 or count + 2 digits. In the second case
// the last one is dropped into the rounding, with the remainder as the sticky part.
void divide(const char* digits, unsigned count, std::uint64_t value, std::int64_t scale,
            const Conversion& c, Digits& q) {
  bool up = false;
  if (count <= kFast) {
    const std::uint64_t product = value * c.multiplier;
    const unsigned k = count + 7 - digit_count(product);
    const std::uint64_t dividend = product * kPow10[k];
    std::uint64_t quotient = dividend / kGravity;
    const std::uint64_t remainder = dividend % kGravity;
    q.scale = scale + c.exponent - k;
    if (quotient >= kPow10[count + 1]) {
      const std::uint64_t last = quotient % 10;
      quotient /= 10;
      ++q.scale;
      up = last > 5 || (last == 5 && (remainder != 0 || (quotient & 1) != 0));
    } else {
      up = 2 * remainder > kGravity || (2 * remainder == kGravity && (quotient & 1) != 0);
    }
    if (up && ++quotient == kPow10[count + 1]) {
      quotient /= 10;
      ++q.scale;
    }
    q.count = integer_digits(quotient, q.text);
    return;
  }
  char product[kRoom];
  const unsigned length = multiply_digits(digits, count, c.multiplier, product);
  const unsigned k = count + 7 - length;
  std::uint64_t remainder = 0;
  q.count = 0;
  for (unsigned i = 0; i < length + k; ++i) {
    remainder = remainder * 10 + (i < length ? static_cast<unsigned>(product[i] - '0') : 0u);
    const std::uint64_t digit = remainder / kGravity;
    remainder %= kGravity;
    if (q.count != 0 || digit != 0) q.text[q.count++] = static_cast<char>('0' + digit);
  }
  q.scale = scale + c.exponent - k;
  if (q.count == count + 2) {
    const char last = q.text[--q.count];
    ++q.scale;
    const bool odd = ((q.text[q.count - 1] - '0') & 1) != 0;
    up = last > '5' || (last == '5' && (remainder != 0 || odd));
  } else {
    const bool odd = ((q.text[q.count - 1] - '0') & 1) != 0;
    up = 2 * remainder > kGravity || (2 * remainder == kGravity && odd);
  }
  if (!up) return;
  unsigned i = q.count;
  while (i > 0 && q.text[i - 1] == '9') q.text[--i] = '0';
  if (i > 0) {
    ++q.text[i - 1];
  } else {  // 99...9 rounded up: 10...0, one digit more, written as count + 1 digits
    q.text[0] = '1';
    ++q.scale;
  }
}

char* zeros(char* o, std::int64_t n) {
  if (n <= 0) return o;
  std::memset(o, '0', static_cast<std::size_t>(n));
  return o + n;
}

// Plain decimals: digits · 10^scale, no exponent; a zero (no digits) as 0 with -scale decimals.
char* plain(char* o, bool negative, const char* digits, unsigned count, std::int64_t scale) {
  if (negative) *o++ = '-';
  if (scale >= 0) {
    if (count == 0) {
      *o++ = '0';
      return o;
    }
    std::memcpy(o, digits, count);
    return zeros(o + count, scale);
  }
  const auto decimals = static_cast<std::uint64_t>(-scale);
  if (count > decimals) {
    const std::size_t whole = count - decimals;
    std::memcpy(o, digits, whole);
    o += whole;
    *o++ = '.';
    std::memcpy(o, digits + whole, decimals);
    return o + decimals;
  }
  *o++ = '0';
  *o++ = '.';
  o = zeros(o, static_cast<std::int64_t>(decimals - count));
  std::memcpy(o, digits, count);
  return o + count;
}

// The exponent part as the value writes its own: the same letter, a sign if it wrote one (or
// the value is negative), at least as many digits.
char* exponent_part(char* o, const Number& x, std::int64_t exponent) {
  *o++ = x.letter;
  if (exponent < 0) {
    *o++ = '-';
  } else if (x.signed_exponent) {
    *o++ = '+';
  }
  auto magnitude = static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
  char text[20];
  const unsigned n = integer_digits(magnitude, text);
  o = zeros(o, static_cast<std::int64_t>(x.exponent_width) - n);
  std::memcpy(o, text, n);
  return o + n;
}

// digits · 10^scale with an exponent, in the style of the value's mantissa: d.ddd when it had a
// non-zero digit before the point, 0.ddd otherwise.
char* scientific(char* o, const Number& x, const char* digits, unsigned count, std::int64_t scale) {
  if (x.negative) *o++ = '-';
  if (x.whole) {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, count - 1);
      o += count - 1;
    }
    return exponent_part(o, x, scale + count - 1);
  }
  *o++ = '0';
  *o++ = '.';
  std::memcpy(o, digits, count);
  return exponent_part(o + count, x, scale + count);
}

// A zero with an exponent: its exponent as written, its mantissa with `decimals` zeros.
char* zero_scientific(char* o, const Number& x, std::int64_t decimals) {
  if (x.negative) *o++ = '-';
  *o++ = '0';
  if (decimals > 0) {
    *o++ = '.';
    o = zeros(o, decimals);
  }
  return exponent_part(o, x, x.exponent);
}

bool valid(const Conversion& c) {
  if (c.exponent < -kMaxShift || c.exponent > kMaxShift) return false;
  if (c.multiplier < 1 || c.multiplier > kMaxMultiplier) return false;
  return c.operation != Operation::shift || c.multiplier == 1;
}

}  // namespace

std::size_t max_length(const Conversion& conversion, std::size_t width) {
  const int e = conversion.exponent;
  return width + 24 + static_cast<std::size_t>(e < 0 ? -e : e);
}

std::size_t convert(std::string_view number, const Conversion& c, char* out) {
  if (!valid(c)) return 0;
  Number x;
  if (!parse(number, x)) return 0;
  char* o = out;
  switch (c.operation) {
    case Operation::identity: {
      std::string_view trimmed = number;
      while (trimmed.front() == ' ') trimmed.remove_prefix(1);
      while (trimmed.back() == ' ') trimmed.remove_suffix(1);
      return series::number_text(trimmed, out);
    }
    case Operation::shift:
      if (!x.has_exponent) {
        o = plain(o, x.negative, x.digits, x.count, x.scale + c.exponent);
      } else {
        o += series::number_text(x.mantissa, o);
        o = exponent_part(o, x, x.exponent + c.exponent);
      }
      break;
    case Operation::multiply: {
      Digits p;
      if (x.count == 0) {
        p.count = 0;
      } else if (x.count <= kFast) {
        p.count = integer_digits(x.value * c.multiplier, p.text);
      } else {
        p.count = multiply_digits(x.digits, x.count, c.multiplier, p.text);
      }
      p.scale = x.scale + c.exponent;
      if (!x.has_exponent) {
        o = plain(o, x.negative, p.text, p.count, p.scale);
      } else if (p.count == 0) {
        o = zero_scientific(o, x, static_cast<std::int64_t>(x.decimals) - c.exponent);
      } else {
        o = scientific(o, x, p.text, p.count, p.scale);
      }
      break;
    }
    case Operation::divide: {
      Digits q;
      if (x.count == 0) {
        // A zero gets the decimals that a 1 in its last place would get.
        const char one = '1';
        divide(&one, 1, 1, -static_cast<std::int64_t>(x.decimals), c, q);
        if (!x.has_exponent) {
          o = plain(o, x.negative, q.text, 0, q.scale);
        } else {
          o = zero_scientific(o, x, -q.scale);
        }
        break;
      }
      divide(x.digits, x.count, x.value, x.scale, c, q);
      o = x.has_exponent ? scientific(o, x, q.text, q.count, q.scale)
                         : plain(o, x.negative, q.text, q.count, q.scale);
      break;
    }
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace units
