#include "units/decimal.hpp"

#include <cstring>

namespace units::detail {

// 980665 = 5 · 7 · 28019. A quotient by it ends exactly half-way between two roundings only when
// the dividend is a multiple of 7 · 28019 and the multiplier has six digits or more, so that the
// quotient has more significant digits than the value: none of this program's units has such a
// multiplier. The conversion takes any, so ties are broken half to even all the same.

namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Exactly eight digits of v < 10^8, leading zeros included: halves and quarters, so that the
// divisions do not wait on each other as a digit-by-digit loop would.
void eight_digits(std::uint32_t v, char* out) {
  const std::uint32_t high = v / 10000;
  const std::uint32_t low = v % 10000;
  std::memcpy(out, kPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kPairs + 2 * (low % 100), 2);
}

}  // namespace

void padded_digits(std::uint64_t v, char* out) {
  eight_digits(static_cast<std::uint32_t>(v % 100000000), out + 16);
  v /= 100000000;
  eight_digits(static_cast<std::uint32_t>(v % 100000000), out + 8);
  eight_digits(static_cast<std::uint32_t>(v / 100000000), out);
}

unsigned integer_digits(std::uint64_t v, char* out) {
  const unsigned n = digit_count(v);
  char text[48] = {};
  padded_digits(v, text);
  std::memcpy(out, text + 24 - n, 24);  // a fixed-size copy: past the digits is room
  return n;
}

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

// The dividend is the product followed by k zeros, k chosen so that it has count + 7 digits: as
// 10^5 < 980665 < 10^6, the quotient then has count + 1 or count + 2 digits. In the second case
// the last one goes into the rounding, with the remainder as the sticky part.
void quotient(std::uint64_t value, unsigned count, std::int64_t scale, const Conversion& c,
              Quotient& q) {
  const std::uint64_t product = value * c.multiplier;
  const unsigned k = count + 7 - digit_count(product);
  const std::uint64_t dividend = product * kPow10[k];
  std::uint64_t v = dividend / kGravity;
  const std::uint64_t remainder = dividend % kGravity;
  q.scale = scale + c.exponent - k;
  bool up;
  if (v >= kPow10[count + 1]) {
    const std::uint64_t last = v % 10;
    v /= 10;
    ++q.scale;
    up = last > 5 || (last == 5 && (remainder != 0 || (v & 1) != 0));
  } else {
    up = 2 * remainder > kGravity || (2 * remainder == kGravity && (v & 1) != 0);
  }
  if (up && ++v == kPow10[count + 1]) {  // 99...9 rounded up: keep count + 1 digits
    v /= 10;
    ++q.scale;
  }
  q.value = v;
}

void long_quotient(const char* digits, unsigned count, std::int64_t scale, const Conversion& c,
                   Quotient& q) {
  char product[kRoom];
  const unsigned length = multiply_digits(digits, count, c.multiplier, product);
  const unsigned k = count + 7 - length;
  std::uint64_t remainder = 0;
  unsigned n = 0;
  for (unsigned i = 0; i < length + k; ++i) {
    remainder = remainder * 10 + (i < length ? static_cast<unsigned>(product[i] - '0') : 0u);
    const std::uint64_t digit = remainder / kGravity;
    remainder %= kGravity;
    if (n != 0 || digit != 0) q.text[n++] = static_cast<char>('0' + digit);
  }
  q.scale = scale + c.exponent - k;
  bool up;
  if (n == count + 2) {
    const char last = q.text[--n];
    ++q.scale;
    const bool odd = ((q.text[n - 1] - '0') & 1) != 0;
    up = last > '5' || (last == '5' && (remainder != 0 || odd));
  } else {
    const bool odd = ((q.text[n - 1] - '0') & 1) != 0;
    up = 2 * remainder > kGravity || (2 * remainder == kGravity && odd);
  }
  if (!up) return;
  unsigned i = n;
  while (i > 0 && q.text[i - 1] == '9') q.text[--i] = '0';
  if (i > 0) {
    ++q.text[i - 1];
  } else {  // 99...9 rounded up: 10...0, one digit more, written as count + 1 digits
    q.text[0] = '1';
    ++q.scale;
  }
}

}  // namespace units::detail
