// The check of a run of spectral values at once, shared by the reader, its tests and its
// benchmark: the fast path for the records every V3 writer makes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace v3 {

#if defined(__SSE2__)
#define V3_HAVE_QUARTET_CHECK 1

/// Columns of a quartet: four fields of ten columns, the half of a full record of eight (and the
/// whole last record of a list).
inline constexpr unsigned kQuartetColumns = 40;
/// Bytes read from the start of a quartet: three blocks of sixteen.
inline constexpr unsigned kQuartetRead = 48;

/// The masks of the last letter and point columns seen, kept between quartets (bit c: column c).
struct QuartetShape {
  unsigned letter_column = ~0u;
  unsigned point_column = ~0u;
  std::uint64_t letters = 0;    ///< the exponent letter of each field
  std::uint64_t points = 0;     ///< the point of each field
  std::uint64_t fraction = 0;   ///< between the point and the letter: digits
  std::uint64_t signs = 0;      ///< after the letter: the exponent's sign or a blank
  std::uint64_t powers = 0;     ///< after that up to the field's end: digits
  std::uint64_t mantissas = 0;  ///< before the letter
};

/// Checks four fields of ten columns in the form `[blanks][sign]digits.digits E sign-or-blank
/// digits`, the point and the letter in the same columns of every field, at least one digit
/// after the point and after the exponent's sign, the last digit in the field's last column.
/// Every such field is a number of the any form (series::parse_number) whose mantissa ends in a
/// digit. On success sets bit c of `starts` for the first column c of each field's number, and
/// (when `kNonzero`) `nonzero` when a mantissa has a digit other than 0, and returns true; false
/// means only that the fields must be checked one by one. Reads kQuartetRead bytes from `p`.
template <bool kNonzero>
inline bool quartet(const char* p, QuartetShape& shape, std::uint64_t& starts, bool& nonzero) {
  constexpr std::uint64_t kAll = (std::uint64_t{1} << kQuartetColumns) - 1;
  constexpr std::uint64_t kStarts = 1 | 1 << 10 | 1 << 20 | std::uint64_t{1} << 30;
  constexpr std::uint64_t kField = (1 << 10) - 1;
  // Each class of character as a mask of columns, sixteen columns at a time.
  std::uint64_t blank = 0;
  std::uint64_t digit = 0;
  std::uint64_t point = 0;
  std::uint64_t sign = 0;
  std::uint64_t letter = 0;
  std::uint64_t zero = 0;
  const auto bits = [](__m128i m) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
  };
  const __m128i digit_bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digit_limit = _mm_set1_epi8(-118);
  for (unsigned j = 0; j < kQuartetRead / 16; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    const unsigned at = 16 * j;
    blank |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))) << at;
    digit |= bits(_mm_cmplt_epi8(_mm_add_epi8(v, digit_bias), digit_limit)) << at;
    point |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))) << at;
    sign |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')),
                              _mm_cmpeq_epi8(v, _mm_set1_epi8('+'))))
            << at;
    // 'E' and 'e' alike.
    letter |= bits(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'))) << at;
    if constexpr (kNonzero) zero |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))) << at;
  }
  if (((blank | digit | point | sign | letter) & kAll) != kAll) return false;
  letter &= kAll;
  point &= kAll;
  const std::uint64_t first_letter = letter & kField;
  const std::uint64_t first_point = point & kField;
  if (first_letter == 0 || first_point == 0) return false;
  const auto e = static_cast<unsigned>(__builtin_ctzll(first_letter));
  const auto d = static_cast<unsigned>(__builtin_ctzll(first_point));
  if (d + 1 >= e || e + 2 >= 10) return false;  // a digit after the point and after the sign
  if (e != shape.letter_column || d != shape.point_column) {
    shape.letter_column = e;
    shape.point_column = d;
    shape.letters = kStarts << e;
    shape.points = kStarts << d;
    shape.fraction = (((std::uint64_t{1} << e) - 1) & ~((std::uint64_t{2} << d) - 1)) * kStarts;
    shape.signs = kStarts << (e + 1);
    shape.powers = (kField & ~((std::uint64_t{4} << e) - 1)) * kStarts;
    shape.mantissas = ((std::uint64_t{1} << e) - 1) * kStarts;
  }
  if (letter != shape.letters || point != shape.points) return false;
  const std::uint64_t digits = shape.fraction | shape.powers;
  if ((digit & digits) != digits || ((sign | blank) & shape.signs) != shape.signs) return false;
  // Before the letter: blanks, then an optional sign, then digits up to the point.
  const std::uint64_t lead = blank & shape.mantissas;
  const std::uint64_t body = shape.mantissas & ~lead;
  if ((lead & (body << 1)) != 0) return false;  // a blank after a character of the number
  const std::uint64_t begin = body & ((lead << 1) | kStarts);
  if ((sign & shape.mantissas & ~begin) != 0) return false;
  starts = begin;
  if constexpr (kNonzero) nonzero = (digit & shape.mantissas & ~zero) != 0;
  return true;
}

/// True when the kQuartetColumns columns at `a` and `b` are the same; reads kQuartetRead bytes
/// from each.
inline bool same_quartet(const char* a, const char* b) {
  const auto load = [](const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i first =
      _mm_and_si128(_mm_cmpeq_epi8(load(a), load(b)), _mm_cmpeq_epi8(load(a + 16), load(b + 16)));
  const __m128i last = _mm_cmpeq_epi8(load(a + 32), load(b + 32));  // columns 32-39 count
  return _mm_movemask_epi8(first) == 0xffff && (_mm_movemask_epi8(last) & 0xff) == 0xff;
}
#endif

}  // namespace v3
