#include "recordio/scan.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace recordio::scan {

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
    v = exponent < 0 ? v / detail::kExact10[-exponent] : v * detail::kExact10[exponent];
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

}  // namespace recordio::scan
