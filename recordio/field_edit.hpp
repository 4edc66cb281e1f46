// Editing of output fields: pure functions over a caller's buffer, no I/O, no failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recordio {

/// The fixed-point fields the editor takes, and so the largest a layout may name.
struct FieldLimits {
  int max_width;
  int max_decimals;
};
inline constexpr FieldLimits kFieldLimits{64, 30};

/// Longest text l_g renders.
inline constexpr std::size_t kRealItemMax = 32;
/// Longest digit string f__icvt renders.
inline constexpr std::size_t kIntDigitsMax = 20;

/// Edits `value` as a fixed-point field of width `w` (1..kFieldLimits.max_width) with `d` decimals
/// (0..kFieldLimits.max_decimals) into
/// out[0, w): right-justified with blanks, '-' for a negative value unless every digit shown is 0
/// (an infinity keeps its sign), the leading 0 of a magnitude below 1 dropped only when the field
/// is one short, otherwise w asterisks when the text does not fit. Digits are those of "%#.*f" on
/// the value widened to double, rounded to nearest with ties to even.
void wrt_F(float value, int w, int d, char* out);

/// Writes the "%#.*f" text of the non-negative double `magnitude` (finite or not) with `d`
/// decimals (0..kFieldLimits.max_decimals) into out, which has room for 350 + d bytes. Returns its
/// length.
std::size_t fixed_text(double magnitude, int d, char* out);

/// Renders a real list item into out (room for kRealItemMax): one blank, '-' or a blank, the
/// magnitude in nine-digit general form ("%.9G") with a '.' inserted before the exponent or
/// appended when the form has none. Returns its length.
std::size_t l_g(double value, char* out);

/// Writes the decimal digits of |value| into out (room for kIntDigitsMax). Returns their number.
std::size_t f__icvt(std::int64_t value, char* out);

}  // namespace recordio
