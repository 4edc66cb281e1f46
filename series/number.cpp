/*
 * Checks number fields character by character and rewrites an accepted one in the table's form,
 * never converting it to a value. number_text indexes without bounds checks, so it must only get
 * text that parse_number or parse_fixed accepted.
 */
#include "series/number.hpp"

#include <cstring>

#include "series/scan.hpp"

namespace series {

namespace {

using series::scan::is_digit;
using series::scan::trim_blanks;

// Length of the mantissa of a checked number: up to its exponent letter or its end.
std::size_t mantissa_end(std::string_view number) {
  std::size_t i = 0;
  while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
  return i;
}

}  // namespace

bool parse_number(std::string_view field, std::string_view& number) {
  std::string_view s = trim_blanks(field);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  unsigned digits = 0;
  unsigned points = 0;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.') {
      if (++points > 1) return false;
    } else {
      // Any other character ends the mantissa; only an exponent may follow it.
      break;
    }
  }
  if (digits == 0) return false;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+' || s[i] == ' ')) ++i;
    const std::size_t first = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // The exponent needs digits that reach the end: "1E" and "1E2x" are refused.
    if (i == first || i != s.size()) return false;
  }
  number = s;
  return true;
}

bool parse_fixed(std::string_view field, std::string_view& number) {
  std::string_view s = trim_blanks(field);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  unsigned digits = 0;
  unsigned points = 0;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.') {
      ++points;
    } else {
      // No exponent here: a letter anywhere refuses the field.
      return false;
    }
  }
  if (digits == 0 || points != 1) return false;
  number = s;
  return true;
}

std::size_t number_text(std::string_view number, char* out) {
  char* o = out;
  std::size_t i = 0;
  if (number[0] == '-') *o++ = '-';
  if (number[0] == '-' || number[0] == '+') ++i;
  const std::size_t end = mantissa_end(number);
  // ".5" becomes "0.5", and "-5." becomes "-5.0" through the check after the copy.
  if (i < end && number[i] == '.') *o++ = '0';
  std::memcpy(o, number.data() + i, end - i);
  o += end - i;
  if (end > i && number[end - 1] == '.') *o++ = '0';
  if (end < number.size()) {
    *o++ = number[end];  // the exponent letter as written
    std::size_t j = end + 1;
    // An accepted exponent has a character after its letter, so this read stays inside the text:
    // ".102E 01" ends as "0.102E+01".
    if (number[j] == ' ') {
      *o++ = '+';
      ++j;
    }
    std::memcpy(o, number.data() + j, number.size() - j);
    o += number.size() - j;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace series
