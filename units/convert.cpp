#include "units/convert.hpp"

#include <bit>
#include <cstring>

#include "series/number.hpp"
#include "units/decimal.hpp"

namespace units {

namespace {

using detail::digit_count;
using detail::integer_digits;
using detail::kFast;
using detail::kPow10;
using detail::kRoom;
using detail::Quotient;

constexpr std::uint32_t kMaxMultiplier = 9999999;
constexpr int kMaxShift = 32;
constexpr unsigned kMaxExponentDigits = 4;  // an exponent of at most 9999

bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// A value taken apart: its significant digits and where the point goes, and how its exponent
// (if any) is written, so that the result can be written the same way.
struct Number {
  bool negative = false;
  bool whole = false;            // a non-zero digit before the point: "3.4e-04", not "0.34E-03"
  unsigned count = 0;            // significant digits: none for a zero
  std::uint64_t value = 0;       // those digits as an integer, when count <= kFast
  std::int64_t scale = 0;        // the value is digits · 10^scale
  unsigned decimals = 0;         // digits after the point in the mantissa
  std::string_view mantissa;     // sign, digits and point as written
  std::string_view significant;  // from the first significant digit to the mantissa's end
  bool has_exponent = false;
  char letter = 'E';
  bool signed_exponent = false;  // written with a sign or a blank
  unsigned exponent_width = 0;   // digits written, leading zeros included
  std::int64_t exponent = 0;     // the written exponent's value
};

bool parse(std::string_view s, Number& x) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  const char* p = s.data();
  const char* const end = p + s.size();
  if (p < end && (*p == '-' || *p == '+')) x.negative = *p++ == '-';
  // Leading zeros (and the point among them) first, then the significant digits; the value is
  // kept in a register, not in the structure.
  const char* point = nullptr;
  bool zero = false;
  for (; p < end; ++p) {
    if (*p == '0') {
      zero = true;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      break;
    }
  }
  const char* const first = p;
  std::uint64_t value = 0;
  unsigned count = 0;
  for (; p < end; ++p) {
    const auto d = static_cast<unsigned char>(*p - '0');
    if (d < 10) {
      value = value * 10 + d;  // wraps past 19 digits: used only when count <= kFast
      ++count;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      break;
    }
  }
  if ((count == 0 && !zero) || count > kMaxDigits) return false;
  x.count = count;
  x.value = value;
  x.whole = count != 0 && (point == nullptr || point > first);
  x.decimals = point == nullptr ? 0 : static_cast<unsigned>(p - point - 1);
  x.mantissa = std::string_view(s.data(), static_cast<std::size_t>(p - s.data()));
  x.significant = std::string_view(first, static_cast<std::size_t>(p - first));
  if (p < end) {
    if (*p != 'e' && *p != 'E') return false;
    x.has_exponent = true;
    x.letter = *p++;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+' || *p == ' ')) {
      x.signed_exponent = true;
      negative = *p++ == '-';
    }
    unsigned significant = 0;
    std::int64_t exponent = 0;
    for (; p < end && is_digit(*p); ++p) {
      ++x.exponent_width;
      if (significant == 0 && *p == '0') continue;
      if (++significant > kMaxExponentDigits) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    if (x.exponent_width == 0 || p != end) return false;
    x.exponent = negative ? -exponent : exponent;
  }
  x.scale = x.exponent - static_cast<std::int64_t>(x.decimals);
  return true;
}

// The significant digits of a value, the point left out, at `out` (room for kMaxDigits).
void significant_digits(const Number& x, char* out) {
  for (char c : x.significant) {
    if (c != '.') *out++ = c;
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
  const auto magnitude = static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
  char text[24];
  const unsigned n = magnitude == 0 ? 0 : integer_digits(magnitude, text);  // 0: zeros only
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

// The fast path: a value of at most 16 characters after its sign, without an exponent (the
// form of every field the readers give in practice), held as sixteen characters in two 64-bit
// words from reading to writing: no loop over its characters, no copy through memory.

constexpr std::uint64_t kEach(unsigned char c) {
  return 0x0101010101010101u * c;
}

// The lowest i bytes of a word set: kBelow[i] for i from 0 to 8.
constexpr std::uint64_t kBelow[9] = {0,
                                     0xffu,
                                     0xffffu,
                                     0xffffffu,
                                     0xffffffffu,
                                     0xffffffffffu,
                                     0xffffffffffffu,
                                     0xffffffffffffffu,
                                     0xffffffffffffffffu};

// Sixteen characters, byte i of `low` (i < 8) or of `high` (i >= 8) being character i.
struct Sixteen {
  std::uint64_t low = kEach('0');
  std::uint64_t high = kEach('0');
};

// True when each of the eight bytes is a digit.
bool only_digits(std::uint64_t w) {
  return (((w + kEach(0x46)) | (w - kEach('0'))) & kEach(0x80)) == 0;
}

// Bit 7 set in the lowest byte that is 0 (and maybe in bytes above it), no bit when none is.
std::uint64_t zero_bytes(std::uint64_t w) {
  return (w - kEach(1)) & ~w & kEach(0x80);
}

// The value of eight digits, the first in the lowest byte: pairs, then quads, then the whole.
std::uint32_t eight_value(std::uint64_t w) {
  w = ((w & kEach(0x0f)) * (1 + (10 << 8))) >> 8;
  w = ((w & 0x00ff00ff00ff00ffu) * (1 + (100 << 16))) >> 16;
  return static_cast<std::uint32_t>(((w & 0x0000ffff0000ffffu) * (1 + (10000ull << 32))) >> 32);
}

// The eight digits of v < 10^8, leading zeros included, the first in the lowest byte: split
// into halves, quarters and digits lane by lane (x · 10486 >> 20 is x / 100 up to 9999, x · 103
// >> 10 is x / 10 up to 99).
std::uint64_t eight_characters(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007f0000007fu;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000f000f000f000fu;
  x = tens | ((x - tens * 10) << 8);
  return x + kEach('0');
}

// The sixteen digits of v < 10^16, leading zeros included.
Sixteen sixteen_characters(std::uint64_t v) {
  Sixteen t;
  t.high = eight_characters(static_cast<std::uint32_t>(v % 100000000));
  if (v >= 100000000) t.low = eight_characters(static_cast<std::uint32_t>(v / 100000000));
  return t;
}

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

struct Plain {
  bool negative = false;
  std::uint64_t value = 0;  // the digits as an integer (leading zeros do not count)
  unsigned decimals = 0;
  Sixteen digits;  // the digits without the point, right-aligned, '0' before them
};

bool read_plain(std::string_view s, Plain& x) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  x.negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  const std::size_t n = s.size();
  if (n == 0 || n > 16) return false;
  // Right-aligned after `pad` '0's, by two overlapping loads (they agree where they overlap).
  const auto pad = static_cast<unsigned>(16 - n);
  Sixteen& v = x.digits;
  if (n >= 8) {
    v.high = load8(s.data() + n - 8);
    v.low = ((load8(s.data()) << (4 * pad)) << (4 * pad)) | (kEach('0') & kBelow[pad]);
  } else if (n >= 4) {
    v.high = (load4(s.data() + n - 4) << 32) | (load4(s.data()) << (8 * (pad - 8))) |
             (kEach('0') & kBelow[pad - 8]);
  } else {
    v.high = kEach('0') & kBelow[pad - 8];
    for (std::size_t i = 0; i < n; ++i) {
      v.high |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * (pad - 8 + i));
    }
  }
  const std::uint64_t low_points = zero_bytes(v.low ^ kEach('.'));
  const std::uint64_t high_points = zero_bytes(v.high ^ kEach('.'));
  x.decimals = 0;
  if (low_points != 0) {
    // The characters before the point move up one byte over it; a '0' comes in at the bottom.
    const auto k = static_cast<unsigned>(std::countr_zero(low_points)) / 8;
    const std::uint64_t through = kBelow[k + 1];
    v.low = ((v.low << 8) & through) | (v.low & ~through) | '0';
    x.decimals = 15 - k;
  } else if (high_points != 0) {
    if (n == 1) return false;  // a point without a digit
    const auto k = static_cast<unsigned>(std::countr_zero(high_points)) / 8;
    const std::uint64_t through = kBelow[k + 1];
    v.high = (((v.high << 8) | (v.low >> 56)) & through) | (v.high & ~through);
    v.low = (v.low << 8) | '0';
    x.decimals = 7 - k;
  }
  if (!only_digits(v.low) || !only_digits(v.high)) return false;  // a sign, an exponent, a blank
  x.value = std::uint64_t{eight_value(v.low)} * 100000000u + eight_value(v.high);
  return true;
}

// Writes the converted value in plain decimals with two stores of eight bytes; null when it
// takes the general path (more than 15 characters after the sign, or a product of more than 16
// digits).
char* fast(const Plain& x, const Conversion& c, char* out) {
  Sixteen digits;
  unsigned count = 0;
  std::int64_t scale = c.exponent - static_cast<std::int64_t>(x.decimals);
  switch (c.operation) {
    case Operation::identity:
      return nullptr;
    case Operation::shift:
      digits = x.digits;
      count = x.value == 0 ? 0 : digit_count(x.value);
      break;
    case Operation::multiply: {
      if (x.value >= kPow10[kFast]) return nullptr;
      const std::uint64_t product = x.value * c.multiplier;
      if (product >= kPow10[16]) return nullptr;
      digits = sixteen_characters(product);
      count = product == 0 ? 0 : digit_count(product);
      break;
    }
    case Operation::divide: {
      if (x.value >= kPow10[kFast]) return nullptr;
      Quotient q;
      if (x.value == 0) {  // the decimals a 1 in the last place would get
        detail::quotient(1, 1, -static_cast<std::int64_t>(x.decimals), c, q);
      } else {
        count = digit_count(x.value);
        detail::quotient(x.value, count, -static_cast<std::int64_t>(x.decimals), c, q);
        ++count;
        digits = sixteen_characters(q.value);
      }
      scale = q.scale;
      break;
    }
  }
  if (scale > 0) return nullptr;
  const auto decimals = static_cast<std::uint64_t>(-scale);
  const std::uint64_t width = count > decimals ? count : decimals + 1;  // a 0 before the point
  if (width > 15) return nullptr;
  // The last `width` characters to the bottom.
  const auto drop = static_cast<unsigned>(16 - width);
  std::uint64_t low;
  std::uint64_t high;
  if (drop >= 8) {
    low = digits.high >> (8 * (drop - 8));
    high = 0;
  } else {
    low = (digits.low >> (8 * drop)) | (digits.high << (8 * (8 - drop)));
    high = digits.high >> (8 * drop);
  }
  if (decimals != 0) {  // the point after `whole` characters: the ones above move up a byte
    const auto whole = static_cast<unsigned>(width - decimals);
    if (whole < 8) {
      const std::uint64_t below = kBelow[whole];
      high = (high << 8) | (low >> 56);
      low = (low & below) | (std::uint64_t{'.'} << (8 * whole)) | ((low & ~below) << 8);
    } else {
      const std::uint64_t below = kBelow[whole - 8];
      high = (high & below) | (std::uint64_t{'.'} << (8 * (whole - 8))) | ((high & ~below) << 8);
    }
  }
  *out = '-';
  char* o = out + x.negative;
  std::memcpy(o, &low, 8);
  std::memcpy(o + 8, &high, 8);
  return o + width + (decimals != 0);
}

bool valid(const Conversion& c) {
  if (c.exponent < -kMaxShift || c.exponent > kMaxShift) return false;
  if (c.multiplier < 1 || c.multiplier > kMaxMultiplier) return false;
  return c.operation != Operation::shift || c.multiplier == 1;
}

// Any number of the parse_number forms, digit by digit where it must.
std::size_t general(std::string_view number, const Conversion& c, char* out) {
  Number x;
  if (!parse(number, x)) return 0;
  char* o = out;
  char digits[kMaxDigits];
  switch (c.operation) {
    case Operation::identity: {
      std::string_view trimmed = number;
      while (trimmed.front() == ' ') trimmed.remove_prefix(1);
      while (trimmed.back() == ' ') trimmed.remove_suffix(1);
      return series::number_text(trimmed, out);
    }
    case Operation::shift:
      if (!x.has_exponent) {
        significant_digits(x, digits);
        o = plain(o, x.negative, digits, x.count, x.scale + c.exponent);
      } else {
        o += series::number_text(x.mantissa, o);
        o = exponent_part(o, x, x.exponent + c.exponent);
      }
      break;
    case Operation::multiply: {
      char product[kRoom];
      unsigned count = 0;
      if (x.count != 0 && x.count <= kFast) {
        count = integer_digits(x.value * c.multiplier, product);
      } else if (x.count != 0) {
        significant_digits(x, digits);
        count = detail::multiply_digits(digits, x.count, c.multiplier, product);
      }
      const std::int64_t scale = x.scale + c.exponent;
      if (!x.has_exponent) {
        o = plain(o, x.negative, product, count, scale);
      } else if (count == 0) {
        o = zero_scientific(o, x, static_cast<std::int64_t>(x.decimals) - c.exponent);
      } else {
        o = scientific(o, x, product, count, scale);
      }
      break;
    }
    case Operation::divide: {
      Quotient q;
      if (x.count == 0) {
        // A zero gets the decimals that a 1 in its last place would get.
        detail::quotient(1, 1, -static_cast<std::int64_t>(x.decimals), c, q);
        o = x.has_exponent ? zero_scientific(o, x, -q.scale)
                           : plain(o, x.negative, q.text, 0, q.scale);
        break;
      }
      if (x.count <= kFast) {
        detail::quotient(x.value, x.count, x.scale, c, q);
        integer_digits(q.value, q.text);
      } else {
        significant_digits(x, digits);
        detail::long_quotient(digits, x.count, x.scale, c, q);
      }
      o = x.has_exponent ? scientific(o, x, q.text, x.count + 1, q.scale)
                         : plain(o, x.negative, q.text, x.count + 1, q.scale);
      break;
    }
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::size_t max_length(const Conversion& conversion, std::size_t width) {
  // The value's width, the factor's digits and zeros, an exponent's growth; the fast path's
  // store of sixteen bytes after a sign fits in it too.
  const int e = conversion.exponent;
  return width + 24 + static_cast<std::size_t>(e < 0 ? -e : e);
}

std::size_t convert(std::string_view number, const Conversion& c, char* out) {
  if (!valid(c)) return 0;
  if constexpr (std::endian::native == std::endian::little) {
    Plain x;
    if (c.operation != Operation::identity && read_plain(number, x)) {
      if (char* end = fast(x, c, out)) return static_cast<std::size_t>(end - out);
    }
  }
  return general(number, c, out);
}

}  // namespace units
