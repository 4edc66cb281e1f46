// A value's text in another unit, computed on its decimal digits: never through floating point,
// so that what can be exact stays exact, digit for digit.
//
// Moving the point (cm to m) and multiplying by an exact decimal (980.665 for g to cm/s²) give
// the exact product, with as many decimals as the value and the factor have together: every value
// of a column keeps one count of decimals, trailing zeros included, as the file's column did.
// Dividing by standard gravity (to g) is not exact: the quotient is rounded correctly, half to
// even, to one significant digit more than the value has. A value written with an exponent is
// written with one again, in its own style (d.ddd or 0.ddd, the letter and the exponent's width
// as written); any other is written in plain decimals.
//
// Pure functions over the characters given: no state, safe from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace units {

/// What a conversion does to a value x: x · multiplier · 10^exponent, divided by standard gravity
/// (980665 · 10^-3 cm/s²) for `divide`.
enum class Operation : std::uint8_t {
  identity,  ///< the value as written (in the table's form)
  shift,     ///< the point moved by `exponent` places (multiplier 1)
  multiply,  ///< times the exact decimal multiplier · 10^exponent, e.g. 980665 · 10^-3
  divide,    ///< times multiplier · 10^exponent, over 980665: correctly rounded
};

/// One conversion from a file's unit to a table's unit; units::plan (unit.hpp) gives it.
struct Conversion {
  Operation operation = Operation::identity;
  std::uint32_t multiplier = 1;  ///< 1 to 9999999: the factor's digits, without trailing zeros
  int exponent = 0;              ///< -32 to 32: the factor's power of ten
};

/// The most significant digits a value may have (digits after leading zeros, trailing zeros
/// included); a longer value is not converted.
inline constexpr unsigned kMaxDigits = 40;

/// Room that `convert` needs at `out` for a number of `width` characters (blanks included).
std::size_t max_length(const Conversion& conversion, std::size_t width);

/// Writes `number` (a parse_number form of series/number.hpp: an optional sign, digits with at
/// most one point, optionally an exponent `e`/`E` with a sign or a blank, outer blanks allowed)
/// converted, in the table's form (no '+', a '0' before a bare point), at `out`, which has room
/// for max_length(conversion, number.size()) bytes. Returns the length written, or 0 (nothing
/// usable written) when `number` is no such number, has more than kMaxDigits significant digits
/// or an exponent beyond 9999, or `conversion` is outside its stated ranges.
std::size_t convert(std::string_view number, const Conversion& conversion, char* out);

}  // namespace units
