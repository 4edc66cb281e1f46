// A second, independent editor of fixed-point fields, built directly on the C library's "%#.*f",
// against which the table's editor is checked over large sets of values.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>

namespace reference {

/// Edits `value` into out[0, w) as a fixed-point field of width w with d decimals: the "%#.*f"
/// text of the magnitude, '-' before it for a negative value unless the text shows only zeros,
/// right-justified; a text one too long loses its leading 0, a longer one gives w asterisks.
inline void fixed_field(float value, int w, int d, char* out) {
  double x = value;
  bool minus = x < 0;
  char text[400];
  int len = std::snprintf(text, sizeof text, "%#.*f", d, std::fabs(x));
  if (minus && std::strspn(text, "0.") == static_cast<std::size_t>(len)) minus = false;
  const char* t = text;
  int n = len + (minus ? 1 : 0);
  if (n == w + 1 && t[0] == '0') {
    ++t;
    --len;
    --n;
  }
  if (n > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  if (minus) out[w - n] = '-';
  std::memcpy(out + (w - len), t, static_cast<std::size_t>(len));
}

}  // namespace reference
