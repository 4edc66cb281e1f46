// Arithmetic on the decimal digits of values, for the conversions: products by an exact decimal
// and quotients by standard gravity, in 64 bits while the digits fit and digit by digit beyond.
// Internal to the units library (namespace detail).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "units/convert.hpp"

namespace units::detail {

/// Standard gravity, 980.665 cm/s², as the integer the division uses (the point is in the
/// conversion's exponent).
inline constexpr std::uint64_t kGravity = 980665;

/// Up to this many significant digits a value's product by a multiplier below 10^7 and its
/// dividend of count + 7 digits fit 64 bits.
inline constexpr unsigned kFast = 12;

/// Room for the digits of a product or a quotient: the value's and the multiplier's.
inline constexpr std::size_t kRoom = kMaxDigits + 16;

/// 10^i for i from 0 to 19.
inline constexpr std::uint64_t kPow10[20] = {1u,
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

/// Number of decimal digits of v >= 1 (the bit length gives the count or one less).
inline unsigned digit_count(std::uint64_t v) {
  const unsigned guess = (static_cast<unsigned>(std::bit_width(v)) * 1233) >> 12;
  return guess + (v >= kPow10[guess] ? 1 : 0);
}

/// Writes v < 10^20 as 24 digits, leading zeros included, at `out`.
void padded_digits(std::uint64_t v, char* out);

/// Writes the digits of v >= 1 at `out`, which has room for 24 (more than the digits may be
/// written); returns how many digits v has.
unsigned integer_digits(std::uint64_t v, char* out);

/// `count` digits (the first not 0) times a multiplier below 10^7, at `out` (room for kRoom);
/// returns how many digits the product has.
unsigned multiply_digits(const char* digits, unsigned count, std::uint32_t multiplier, char* out);

/// A quotient by gravity, correctly rounded: count + 1 digits at `scale` (digits · 10^scale).
struct Quotient {
  std::uint64_t value = 0;  ///< the digits, when the value had at most kFast digits
  char text[kRoom];         ///< the digits as characters, when it had more
  std::int64_t scale = 0;
};

/// value · multiplier · 10^exponent / 980665 for a value of `count` <= kFast digits (not zero)
/// at `scale`, rounded half to even to count + 1 significant digits: sets q.value and q.scale.
void quotient(std::uint64_t value, unsigned count, std::int64_t scale, const Conversion& c,
              Quotient& q);

/// The same for a value of more digits, given as characters: sets q.text (count + 1 digits)
/// and q.scale.
void long_quotient(const char* digits, unsigned count, std::int64_t scale, const Conversion& c,
                   Quotient& q);

}  // namespace units::detail
