// Division by standard gravity against the independent judge (decimal_oracle.hpp): values built
// to lie next to a rounding boundary, a sweep over every six-decimal value below 10, and long
// values; exact products of long values likewise.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/units/decimal_oracle.hpp"
#include "units/convert.hpp"

namespace {

__extension__ typedef unsigned __int128 Wide;  // GCC's 128-bit integer, for the sweep's judge

using units::Conversion;
using units::Operation;

constexpr Conversion kCmToG{Operation::divide, 1, 3};
constexpr Conversion kMToG{Operation::divide, 1, 5};
constexpr Conversion kInToG{Operation::divide, 254, 1};
constexpr Conversion kGToCm{Operation::multiply, 980665, -3};
constexpr Conversion kGToM{Operation::multiply, 980665, -5};

std::string converted(const std::string& number, const Conversion& c) {
  std::string out(units::max_length(c, number.size()), '#');
  out.resize(units::convert(number, c, out.data()));
  return out;
}

std::string judged(const std::string& number, const Conversion& c, const std::string& result) {
  const oracle::Decimal x = *oracle::read(number);
  return c.operation == Operation::divide
             ? oracle::check_quotient(x, c.multiplier, c.exponent, result)
             : oracle::check_product(x, c.multiplier, c.exponent, result);
}

// The judge itself tells a right quotient from its neighbours.
TEST(Judge, RejectsNearMisses) {
  const oracle::Decimal x = *oracle::read("-13.350390");
  EXPECT_EQ(oracle::check_quotient(x, 1, 3, "-0.0136136091"), "");
  EXPECT_NE(oracle::check_quotient(x, 1, 3, "-0.0136136092"), "");
  EXPECT_NE(oracle::check_quotient(x, 1, 3, "-0.0136136090"), "");
  EXPECT_NE(oracle::check_quotient(x, 1, 3, "-0.013613609"), "");    // a digit short
  EXPECT_NE(oracle::check_quotient(x, 1, 3, "-0.01361360910"), "");  // a digit long
  EXPECT_NE(oracle::check_quotient(x, 1, 3, "0.0136136091"), "");
  EXPECT_EQ(oracle::check_product(*oracle::read(".079"), 980665, -3, "77.472535"), "");
  EXPECT_NE(oracle::check_product(*oracle::read(".079"), 980665, -3, "77.472536"), "");
}

// A number of `digits` significant digits starting with 1, six of them decimals, whose quotient
// by 980.665 lies as near as any can to half-way between two roundings: x · 10^7 mod 980665 is
// 490330 (2.5 millionths of a last place below half-way) or 490335 (as far above).
std::string near_boundary(unsigned digits, std::uint64_t seed, bool above) {
  std::string x = "1";
  std::uint64_t s = seed;
  while (x.size() < digits) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    x += static_cast<char>('0' + (s >> 33) % 10);
  }
  // Residue of x · 10^7, then step x up until it is the one wanted (each step adds 10^7 mod
  // 980665; 980665 / 5 steps reach every multiple of 5).
  const std::uint64_t step = 10000000 % 980665;
  std::uint64_t r = 0;
  for (char c : x) r = (r * 10 + static_cast<std::uint64_t>(c - '0')) % 980665;
  r = r * step % 980665;
  const std::uint64_t want = above ? 490335 : 490330;
  std::uint64_t add = 0;
  while (r != want) {
    r = (r + step) % 980665;
    ++add;
  }
  for (std::size_t i = x.size(); add != 0; add /= 10) {  // x + add, in decimal
    std::uint64_t d = static_cast<std::uint64_t>(x[--i] - '0') + add % 10;
    x[i] = static_cast<char>('0' + d % 10);
    for (std::size_t j = i; d >= 10 && j-- > 0;) {
      d = static_cast<std::uint64_t>(x[j] - '0') + 1;
      x[j] = static_cast<char>('0' + d % 10);
    }
  }
  return x.substr(0, x.size() - 6) + "." + x.substr(x.size() - 6);
}

TEST(Divide, NearRoundingBoundaries) {
  // Up to 12 digits the 64-bit path divides, from 13 the digit-by-digit one. Double precision
  // cannot tell these apart from 15 digits on.
  for (unsigned digits : {7u, 8u, 10u, 12u, 13u, 15u, 16u, 17u, 20u, 25u, 31u, 39u, 40u}) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      for (bool above : {false, true}) {
        const std::string x = near_boundary(digits, seed * 7919 + digits, above);
        ASSERT_EQ(x.size(), digits + 1) << x;  // still `digits` digits and the point
        for (const std::string& number :
             {x, "-" + x, x + "e-03",
              "0.00" + x.substr(0, x.size() - 7) + x.substr(x.size() - 6)}) {
          for (const Conversion& c : {kCmToG, kMToG}) {
            SCOPED_TRACE(number);
            const std::string got = converted(number, c);
            EXPECT_EQ(judged(number, c, got), "") << got;
          }
        }
        // Rounded half-way values fall on the side they lie: down below, up above. The
        // quotient's last digit is the next after 1.0197...'s, so compare with the truncation.
        const std::string got = converted(x, kCmToG);
        const oracle::Decimal q = *oracle::read(got);
        const oracle::Decimal v = *oracle::read(x);
        // (2q - 1) · 980665 < 2 · x · 10^7 < (2q + 1) · 980665 holds; and which one is nearer
        // tells the side: above half-way the product exceeds 2q · 980665 - 980665 by less than
        // 980665 · 10^-5.
        const std::string twice_x = oracle::shifted(oracle::times(v.digits, 2), 7);
        const std::string twice_q = oracle::times(oracle::times(q.digits, 2), 980665);
        EXPECT_EQ(oracle::compare(twice_q, twice_x), above ? 1 : -1) << x << " -> " << got;
      }
    }
  }
}

// Every value from 0.000000 to 9.999999 in cm/s² to g, and every seventh in m/s² and in/s² to g,
// judged with 128-bit integers: (2R - 1) · 980665 < 2 · X · m · 10^k < (2R + 1) · 980665.
TEST(Divide, EverySixDecimalValueBelowTen) {
  struct Sweep {
    Conversion c;
    std::uint64_t stride;
  };
  for (const Sweep& sweep : {Sweep{kCmToG, 1}, Sweep{kMToG, 7}, Sweep{kInToG, 7}}) {
    const Conversion& c = sweep.c;
    std::uint64_t failures = 0;
    char text[16];
    char out[64];
    for (std::uint64_t x = 0; x < 10000000; x += sweep.stride) {
      std::uint64_t rest = x;  // "d.dddddd"
      for (int i = 7; i >= 2; --i) {
        text[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      text[1] = '.';
      text[0] = static_cast<char>('0' + rest);
      const std::size_t n = units::convert(std::string_view(text, 8), c, out);
      // Read the result: digits and decimals (always plain, always some decimals here).
      Wide r = 0;
      unsigned significant = 0;
      long decimals = -1;
      for (std::size_t i = 0; i < n; ++i) {
        if (out[i] == '.') {
          decimals = 0;
          continue;
        }
        r = r * 10 + static_cast<unsigned>(out[i] - '0');
        if (decimals >= 0) ++decimals;
        if (r != 0) ++significant;
      }
      unsigned x_digits = 0;
      for (std::uint64_t v = x; v != 0; v /= 10) ++x_digits;
      if (x == 0) {
        if (r != 0 || decimals < 1) ++failures;
        continue;
      }
      // value = X · m · 10^(e - 6) / 980665; result = R · 10^-decimals.
      const long k = c.exponent - 6 + decimals;  // both sides times 10^decimals
      Wide middle = Wide{2} * x * c.multiplier;
      Wide g = 980665;
      if (k >= 0) {
        for (long i = 0; i < k; ++i) middle *= 10;
      } else {
        for (long i = 0; i < -k; ++i) g *= 10;
      }
      const bool right =
          significant == x_digits + 1 && (2 * r - 1) * g < middle && middle < (2 * r + 1) * g;
      if (!right && ++failures <= 5) {
        ADD_FAILURE() << std::string(text, 8) << " -> " << std::string(out, n);
      }
    }
    EXPECT_EQ(failures, 0u);
  }
}

// A value of at most 16 characters goes through sixteen-byte registers; the same value written
// with leading zeros beyond 16 characters goes digit by digit. Both must write the same text.
TEST(Paths, ShortAndPaddedValuesAgree) {
  const Conversion conversions[] = {kCmToG,
                                    kMToG,
                                    kInToG,
                                    kGToCm,
                                    kGToM,
                                    Conversion{Operation::shift, 1, -2},
                                    Conversion{Operation::shift, 1, 3}};
  std::uint64_t s = 99;
  for (int i = 0; i < 60000; ++i) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    const unsigned digits = 1 + (s >> 40) % 15;
    std::string x;
    for (unsigned d = 0; d < digits; ++d) {
      s = s * 6364136223846793005u + 1442695040888963407u;
      x += static_cast<char>('0' + (s >> 33) % 10);
    }
    const std::size_t point = (s >> 20) % (digits + 1);
    const std::string sign = (s >> 10) % 3 == 0 ? "-" : (s >> 10) % 3 == 1 ? "+" : "";
    std::string short_form = sign;
    short_form.append(x, 0, point).append(point < digits || s % 2 ? "." : "").append(x, point);
    std::string padded = sign;
    padded.append(20, '0').append(short_form, sign.size());
    for (const Conversion& c : conversions) {
      const std::string a = converted(short_form, c);
      const std::string b = converted(padded, c);
      if (a != b) {
        ADD_FAILURE() << short_form << ": " << a << " but " << padded << ": " << b;
        return;
      }
    }
  }
}

// Long values with random digits, in both forms, both ways, judged by the string judge.
TEST(LongValues, ProductsAndQuotients) {
  std::uint64_t s = 12345;
  auto next = [&s] {
    s = s * 6364136223846793005u + 1442695040888963407u;
    return s >> 33;
  };
  for (int i = 0; i < 3000; ++i) {
    const unsigned digits = 1 + next() % units::kMaxDigits;
    std::string x;
    for (unsigned d = 0; d < digits; ++d)
      x += static_cast<char>('0' + (d == 0 ? 1 + next() % 9 : next() % 10));
    const unsigned point = next() % (digits + 1);
    std::string number = next() % 2 ? "-" : "";
    number.append(x, 0, point).append(".").append(x, point);
    if (next() % 3 == 0)
      number.append(next() % 2 ? "E-" : "e+").append(std::to_string(next() % 40));
    for (const Conversion& c : {kCmToG, kMToG, kInToG, kGToCm, kGToM}) {
      SCOPED_TRACE(number);
      const std::string got = converted(number, c);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(judged(number, c, got), "") << got;
    }
  }
}

}  // namespace
