// The checks of a COSMOS data line's fixed-width fields: one field at a time (the rule), and the
// fast forms the reader tries first on full lines (the same rule, on bit masks). Shared by the
// reader, its tests and its benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cosmos {

/// The three forms of a layout's fields: (rIw), (rFw.d), (rEw.d).
enum class FieldForm : std::uint8_t {
  integer,   ///< an optional sign and digits
  fixed,     ///< an optional sign and digits with exactly one point
  exponent,  ///< a mantissa with exactly one point, then optionally an exponent
};

/// Checks a field's columns against its form: blanks removed from both ends, the rest must be a
/// number of that form (an integer field holds no point: "123" in an F field would mean
/// .000123 to a Fortran reader, so a point is required where the form has one). True, with
/// `number` the text without the outer blanks, when it is one.
bool field_number(FieldForm form, std::string_view field, std::string_view& number);

#if defined(__SSE2__) && defined(__SIZEOF_INT128__)
#define COSMOS_HAVE_MASKS 1
__extension__ typedef unsigned __int128 Columns;  // bit i: column i of a line

/// The columns of a line of `fields` fields of `width` columns, for the checks of a whole line;
/// fields = 0 when the line is too wide for them (more than 128 columns).
struct LineShape {
  unsigned fields = 0;
  unsigned width = 0;
  unsigned chunks = 0;  ///< 16-byte blocks that cover the line
  Columns all = 0;      ///< the line's columns
  Columns starts = 0;   ///< the first column of each field
  Columns ends = 0;     ///< the last column of each field
  // For fixed fields: the point column of the last line checked, and its masks (the points,
  // the digits after them).
  unsigned point_column = ~0u;
  Columns points = 0;
  Columns after_points = 0;
};

/// The shape of a line of `fields` fields of `width` columns.
LineShape line_shape(unsigned fields, unsigned width);

/// What each column of a line is: a blank, a digit, a point, a sign.
struct ColumnClasses {
  Columns blank = 0;
  Columns digit = 0;
  Columns point = 0;
  Columns sign = 0;
};

/// The classes of the columns of `chunks` (1 to 8) blocks of 16 bytes at `p`. The masks are
/// gathered in registers, not stored and loaded again in pieces.
inline ColumnClasses classify(const char* p, unsigned chunks) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i digit_bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digit_limit = _mm_set1_epi8(-118);
  const auto bits = [](__m128i m) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
  };
  std::uint64_t blank[2] = {0, 0};
  std::uint64_t digit[2] = {0, 0};
  std::uint64_t point[2] = {0, 0};
  std::uint64_t sign[2] = {0, 0};
  const auto block = [&](unsigned j, unsigned half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    const unsigned shift = 16 * (j & 3);
    blank[half] |= bits(_mm_cmpeq_epi8(v, space)) << shift;
    point[half] |= bits(_mm_cmpeq_epi8(v, dot)) << shift;
    sign[half] |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, minus), _mm_cmpeq_epi8(v, plus))) << shift;
    digit[half] |= bits(_mm_cmplt_epi8(_mm_add_epi8(v, digit_bias), digit_limit)) << shift;
  };
  const unsigned low = chunks < 4 ? chunks : 4;
  for (unsigned j = 0; j < low; ++j) block(j, 0);
  for (unsigned j = 4; j < chunks; ++j) block(j, 1);
  const auto whole = [](const std::uint64_t* m) { return (Columns{m[1]} << 64) | m[0]; };
  return {whole(blank), whole(digit), whole(point), whole(sign)};
}

/// Checks every field of a line of integer fields at once: blanks, then an optional sign, then
/// digits up to the field's last column (fields may touch: "-2378638-2378638"). On success
/// `starts` has the bit of each number's first column. Reads shape.chunks * 16 bytes from `p`;
/// false means only that the fields must be checked one by one.
inline bool integer_starts(const char* p, const LineShape& shape, Columns& starts) {
  const ColumnClasses c = classify(p, shape.chunks);
  const Columns all = shape.all;
  const Columns blank = c.blank & all;
  const Columns sign = c.sign & all;
  const Columns digit = c.digit & all;
  if ((blank | sign | digit) != all) return false;
  // Every field ends with a digit; within a field no blank follows a character.
  if ((digit & shape.ends) != shape.ends) return false;
  const Columns nonblank = all & ~blank;
  if ((blank & (nonblank << 1) & ~shape.starts) != 0) return false;
  // A sign only as a number's first character.
  const Columns number_start = nonblank & ((blank << 1) | shape.starts);
  if ((sign & ~number_start) != 0) return false;
  starts = number_start;
  return true;
}

/// Checks every field of a line of fixed fields at once, in the form a written line has:
/// blanks, an optional sign, digits with one point in the same column of every field, digits
/// after it up to the field's last column. On success `starts` has the bit of each number's
/// first column. Reads shape.chunks * 16 bytes from `p`; false means only that the fields must
/// be checked one by one.
inline bool fixed_starts(const char* p, LineShape& shape, Columns& starts) {
  const ColumnClasses c = classify(p, shape.chunks);
  const Columns all = shape.all;
  const Columns blank = c.blank & all;
  const Columns point = c.point & all;
  const Columns sign = c.sign & all;
  const Columns digit = c.digit & all;
  if ((blank | point | sign | digit) != all) return false;
  const Columns field = (Columns{1} << shape.width) - 1;
  const auto first_point = static_cast<std::uint64_t>(point & field);
  if (first_point == 0) return false;
  const auto column = static_cast<unsigned>(__builtin_ctzll(first_point));
  if (column + 1 >= shape.width) return false;
  if (column != shape.point_column) {
    shape.point_column = column;
    shape.points = shape.starts << column;
    shape.after_points = (field & ~((Columns{2} << column) - 1)) * shape.starts;
  }
  if (point != shape.points || (digit & shape.after_points) != shape.after_points) return false;
  // Blanks only before the number, a sign only as its first character.
  const Columns nonblank = all & ~blank;
  if ((blank & (nonblank << 1) & ~shape.starts) != 0) return false;
  const Columns number_start = nonblank & ((blank << 1) | shape.starts);
  if ((sign & ~number_start) != 0) return false;
  starts = number_start;
  return true;
}
#endif

#if defined(__SSE2__)
/// The shape of the last number met in a field of at most 16 columns: its characters with every
/// digit made '0' and every sign '-'. A field with the same shape, a sign or a blank allowed just
/// before the number, is a number of the same form: the check of a one-value-a-line layout
/// ("(1E15.6)"), whose mantissas and exponents keep their columns from line to line.
class FieldShape {
 public:
  /// True when the shape is that of a number; then `number` is the field's number.
  bool matches(const char* p, std::string_view& number) const {
    if (valid_ == 0) return false;
    const __m128i n = normal(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(n, plain_)));
    const auto signed_ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(n, signed_form_)));
    if (((plain | (signed_ & lead_)) & valid_) != valid_) return false;
    const unsigned start = (plain & lead_) != 0 || lead_ == 0 ? begin_ : begin_ - 1;
    number = {p + start, end_ - start};
    return true;
  }
  /// Takes the shape of `number`, a number found in the `width` columns at `p` (16 bytes
  /// readable, width at most 16).
  void learn(const char* p, unsigned width, std::string_view number) {
    auto first = static_cast<unsigned>(number.data() - p);
    end_ = first + static_cast<unsigned>(number.size());
    begin_ = number[0] == '-' || number[0] == '+' ? first + 1 : first;
    lead_ = begin_ == 0 ? 0 : 1u << (begin_ - 1);
    valid_ = width >= 16 ? 0xffffu : (1u << width) - 1;
    alignas(16) char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                    normal(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (begin_ > 0) bytes[begin_ - 1] = ' ';
    plain_ = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    if (begin_ > 0) bytes[begin_ - 1] = '-';
    signed_form_ = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  }

 private:
  static __m128i normal(__m128i v) {
    const __m128i digit = _mm_cmplt_epi8(
        _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))), _mm_set1_epi8(-118));
    const __m128i sign =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
    const __m128i other = _mm_andnot_si128(_mm_or_si128(digit, sign), v);
    return _mm_or_si128(other, _mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8('0')),
                                            _mm_and_si128(sign, _mm_set1_epi8('-'))));
  }
  __m128i plain_ = _mm_setzero_si128();        // a blank before the number
  __m128i signed_form_ = _mm_setzero_si128();  // a sign before it
  unsigned valid_ = 0;                         // the field's columns; 0 before the first shape
  unsigned lead_ = 0;                          // the column that may hold the sign, 0 when none
  unsigned begin_ = 0;                         // first column after the sign
  unsigned end_ = 0;                           // column after the number
};
#endif

}  // namespace cosmos
