#include "recordio/free_format.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "recordio/free_format_scan.hpp"
#include "recordio/statements.hpp"
#include "recordio/units.hpp"

namespace recordio {

ListState f__list;

namespace detail {

double decimal_to_double(const char* digits, std::size_t nd, long exponent, bool negative) {
  while (nd > 1 && digits[nd - 1] == '0') {  // trailing zeros belong to the exponent
    --nd;
    ++exponent;
  }
  double v;
  if (nd <= 15 && exponent >= -22 && exponent <= 22) {
    // Mantissa and power of ten are both exact doubles: one correctly rounded operation.
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < nd; ++i) m = m * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    v = static_cast<double>(m);
    v = exponent < 0 ? v / kExact10[-exponent] : v * kExact10[exponent];
  } else {
    char text[kMaxDigits + 24];
    std::memcpy(text, digits, nd);
    std::size_t len = nd;
    text[len++] = 'e';
    len = static_cast<std::size_t>(std::to_chars(text + len, text + sizeof text, exponent).ptr -
                                   text);
    auto r = std::from_chars(text, text + len, v);
    if (r.ec != std::errc()) {
      // Beyond the range of a double: the C conversion gives infinity or the nearest tiny value.
      text[len] = '\0';
      v = std::strtod(text, nullptr);
    }
  }
  return negative ? -v : v;
}

std::int64_t repeat_count(const char* digits, std::size_t nd) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t n = 0;
  for (std::size_t i = 0; i < nd; ++i) {
    n = n * 10 + (digits[i] - '0');
    if (n > kMax) return kMax;
  }
  return n;
}

}  // namespace detail

namespace {

// The characters of the running statement's unit.
struct UnitSource {
  int getc() { return t_getc(); }
  void ungetc(int c) { t_ungetc(c); }
};

}  // namespace

void l_read(std::size_t count, float* items) {
  // Plain values straight from the unit's buffer; the general scan for any other item, and for
  // a value that the buffer does not hold up to its line end.
  Stream& s = *detail::f__cf;
  for (std::size_t k = 0; k < count;) {
    const char* p = s.in_buf + s.in_pos;
    k += detail::scan_plain_items(p, s.in_buf + s.in_len, f__list, items + k, count - k);
    s.in_pos = static_cast<std::size_t>(p - s.in_buf);
    if (k == count) break;
    UnitSource src;
    ScanStatus st = detail::read_items(src, f__list, 1, items + k);
    if (!st.ok()) f__fatal(st.code, st.context);
    ++k;
  }
}

void l_R(bool after_star) {
  UnitSource src;
  ScanStatus s = detail::scan_number(src, f__list, after_star);
  if (!s.ok()) f__fatal(s.code, s.context);
}

}  // namespace recordio
