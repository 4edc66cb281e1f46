// The check of one fixed-width field, shared by the reader and its benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace v2 {

/// True when the `width` columns at `p`, blanks removed from both ends, are an optional sign and
/// digits with exactly one decimal point and at least one digit; `number` is then that text.
/// Reads exactly the `width` columns.
inline bool check_field_scalar(const char* p, std::size_t width, std::string_view& number) {
  const char* b = p;
  const char* e = p + width;
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  const char* q = b;
  if (q < e && (*q == '-' || *q == '+')) ++q;
  unsigned points = 0;
  unsigned digits = 0;
  for (; q < e; ++q) {
    unsigned c = static_cast<unsigned char>(*q);
    if (c - '0' < 10u) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  if (points != 1 || digits == 0) return false;
  number = {b, static_cast<std::size_t>(e - b)};
  return true;
}

#if defined(__SSE2__)
/// The same check for a field of 1 to 16 columns, all sixteen bytes at `p` readable: every
/// column classified at once (blank, digit, point, sign), then the pattern checked on bit masks.
inline bool check_field16(const char* p, unsigned width, std::string_view& number) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned valid = (1u << width) - 1;
  const auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  const unsigned blank = mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  const unsigned nonblank = valid & ~blank;
  if (nonblank == 0) return false;
  const unsigned first = static_cast<unsigned>(__builtin_ctz(nonblank));
  const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(nonblank));
  const unsigned span = (2u << last) - (1u << first);
  if (nonblank != span) return false;  // a blank inside the number
  // Digits map to -128..-119 as signed bytes after adding 0x80 - '0'.
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
  const unsigned digit = mask(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-118))) & span;
  const unsigned point = mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))) & span;
  const unsigned other = span & ~(digit | point);
  if (other != 0) {
    if (other != (1u << first) || (p[first] != '-' && p[first] != '+')) return false;
  }
  if (digit == 0 || (point & (point - 1)) != 0 || point == 0) return false;
  number = {p + first, last + 1 - first};
  return true;
}
#endif

/// The check on the fastest path the field allows: `readable` bytes from `p` may be read.
inline bool check_field(const char* p, std::size_t width, std::size_t readable,
                        std::string_view& number) {
#if defined(__SSE2__)
  if (width <= 16 && readable >= 16) return check_field16(p, static_cast<unsigned>(width), number);
#else
  (void)readable;
#endif
  return check_field_scalar(p, width, number);
}

#if defined(__SSE2__) && defined(__SIZEOF_INT128__)
#define V2_HAVE_RECORD_CHECK 1
__extension__ typedef unsigned __int128 ColumnMask;  // bit i: column i of a record

/// A record layout for check_record: `fields` fields of at most 64 columns, at most 128 columns
/// in all.
struct RecordShape {
  unsigned fields = 0;
  unsigned width = 0;
  unsigned chunks = 0;    ///< 16-byte blocks that cover the record
  ColumnMask all = 0;     ///< the record's columns
  ColumnMask starts = 0;  ///< the first column of each field
  // The point column of the last record checked, and its masks: points, digits after them.
  unsigned point_column = ~0u;
  ColumnMask points = 0;
  ColumnMask after_points = 0;
};

/// The shape of a record of `fields` fields of `width` columns; fields = 0 when the record is
/// too wide for check_record.
inline RecordShape record_shape(unsigned fields, unsigned width) {
  RecordShape shape;
  const unsigned columns = fields * width;
  if (fields == 0 || width == 0 || width > 64 || columns > 128) return shape;
  shape.fields = fields;
  shape.width = width;
  shape.chunks = (columns + 15) / 16;
  shape.all = columns == 128 ? ~ColumnMask{0} : (ColumnMask{1} << columns) - 1;
  for (unsigned f = 0; f < fields; ++f) shape.starts |= ColumnMask{1} << (f * width);
  return shape;
}

/// Checks a whole record at once in the form every field of a written record has: blanks, an
/// optional sign, digits, one point in the same column of every field, and at least one digit
/// after it in the last column. On success writes the column of the first character of each
/// field's number to `first[0..fields)` and returns true; false means only that the fields must
/// be checked one by one. Reads shape.chunks * 16 bytes from `p`.
/// check_record's test alone: on success `starts` has the bit of the first column of each
/// field's number.
inline bool record_number_starts(const char* p, RecordShape& shape, ColumnMask& starts) {
  // Four masks of the record's columns, sixteen at a time.
  std::uint16_t blanks[8] = {};
  std::uint16_t points[8] = {};
  std::uint16_t signs[8] = {};
  std::uint16_t digits[8] = {};
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i minus = _mm_set1_epi8('-');
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i digit_bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digit_limit = _mm_set1_epi8(-118);
  const auto bits = [](__m128i m) { return static_cast<std::uint16_t>(_mm_movemask_epi8(m)); };
  for (unsigned j = 0; j < shape.chunks; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    blanks[j] = bits(_mm_cmpeq_epi8(v, space));
    points[j] = bits(_mm_cmpeq_epi8(v, dot));
    signs[j] = bits(_mm_or_si128(_mm_cmpeq_epi8(v, minus), _mm_cmpeq_epi8(v, plus)));
    digits[j] = bits(_mm_cmplt_epi8(_mm_add_epi8(v, digit_bias), digit_limit));
  }
  const auto whole = [](const std::uint16_t* m) {
    std::uint64_t lo;
    std::uint64_t hi;
    std::memcpy(&lo, m, 8);
    std::memcpy(&hi, m + 4, 8);
    return (ColumnMask{hi} << 64) | lo;
  };
  ColumnMask blank = whole(blanks);
  ColumnMask point = whole(points);
  ColumnMask sign = whole(signs);
  ColumnMask digit = whole(digits);
  const ColumnMask all = shape.all;
  blank &= all;
  point &= all;
  sign &= all;
  digit &= all;
  if ((blank | point | sign | digit) != all) return false;
  // One point per field, in the column the first field has it, with digits after it up to the
  // field's end.
  const ColumnMask field_mask = (ColumnMask{1} << shape.width) - 1;
  const ColumnMask first_point = point & field_mask;
  if (first_point == 0) return false;
  const auto column =
      static_cast<unsigned>(__builtin_ctzll(static_cast<unsigned long long>(first_point)));
  if (column + 1 >= shape.width) return false;
  if (column != shape.point_column) {
    shape.point_column = column;
    shape.points = shape.starts << column;
    shape.after_points = (field_mask & ~((ColumnMask{2} << column) - 1)) * shape.starts;
  }
  if (point != shape.points) return false;
  const ColumnMask after = shape.after_points;
  if ((digit & after) != after) return false;
  // Blanks only before the number, a sign only as its first character.
  const ColumnMask nonblank = all & ~blank;
  if ((blank & (nonblank << 1) & ~shape.starts) != 0) return false;
  const ColumnMask number_start = nonblank & ((blank << 1) | shape.starts);
  if ((sign & ~number_start) != 0) return false;
  starts = number_start;
  return true;
}

inline bool check_record(const char* p, RecordShape& shape, unsigned* first) {
  ColumnMask starts;
  if (!record_number_starts(p, shape, starts)) return false;
  auto lo = static_cast<std::uint64_t>(starts);
  auto hi = static_cast<std::uint64_t>(starts >> 64);
  unsigned f = 0;
  for (; lo != 0; lo &= lo - 1) first[f++] = static_cast<unsigned>(__builtin_ctzll(lo));
  for (; hi != 0; hi &= hi - 1) first[f++] = 64 + static_cast<unsigned>(__builtin_ctzll(hi));
  return true;
}
#endif

}  // namespace v2
