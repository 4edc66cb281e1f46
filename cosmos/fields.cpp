/*
 * Checks one fixed-width COSMOS field at a time. field_number applies its form's rule and returns
 * the number without its outer blanks. line_shape, built only where SSE2 and 128-bit integers
 * exist, precomputes the column masks that the whole-line checks in the header compare against.
 */
#include "cosmos/fields.hpp"

#include "series/number.hpp"
#include "series/scan.hpp"

namespace cosmos {

namespace {

using series::scan::is_digit;
using series::scan::trim_blanks;

}  // namespace

bool field_number(FieldForm form, std::string_view field, std::string_view& number) {
  switch (form) {
    case FieldForm::integer: {
      const std::string_view s = trim_blanks(field);
      // A leading sign is skipped. Reaching the end right after it means the field was empty or
      // held only a sign: "", "  " and "+" are all refused.
      std::size_t i = s.empty() || (s[0] != '-' && s[0] != '+') ? 0 : 1;
      if (i == s.size()) return false;
      for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) return false;
      }
      number = s;
      return true;
    }
    case FieldForm::fixed:
      return series::parse_fixed(field, number);
    case FieldForm::exponent: {
      std::string_view s;
      if (!series::parse_number(field, s)) return false;
      // The mantissa has its point: without one a Fortran reader would place it by the layout.
      std::size_t points = 0;
      for (char c : s) {
        // Points are counted only in the mantissa, before e or E: "1.5E+02" has one and passes,
        // "15E2" has none and is refused.
        if (c == 'e' || c == 'E') break;
        points += c == '.';
      }
      if (points != 1) return false;
      number = s;
      return true;
    }
  }
  return false;
}

#if defined(COSMOS_HAVE_MASKS)
LineShape line_shape(unsigned fields, unsigned width) {
  LineShape shape;
  const unsigned columns = fields * width;
  // Widths above 64 or more than 128 columns return fields = 0. Example: 8 fields of 15 columns
  // make 120 columns in 8 chunks.
  if (fields == 0 || width == 0 || width > 64 || columns > 128) return shape;
  shape.fields = fields;
  shape.width = width;
  shape.chunks = (columns + 15) / 16;
  // 128 columns take the all-ones mask, since shifting a 128-bit value by 128 is undefined.
  shape.all = columns == 128 ? ~Columns{0} : (Columns{1} << columns) - 1;
  for (unsigned f = 0; f < fields; ++f) {
    // With width 10, starts has bits 0, 10, 20 and so on, and ends has bits 9, 19, 29 and so on.
    shape.starts |= Columns{1} << (f * width);
    shape.ends |= Columns{1} << (f * width + width - 1);
  }
  return shape;
}
#endif

}  // namespace cosmos
