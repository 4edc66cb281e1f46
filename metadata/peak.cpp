#include "metadata/peak.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace metadata {

namespace {

// The size of a number's absolute value: the position of its first significant digit, so that
// numbers of a larger order are larger whatever their digits. Zero has the least order.
constexpr long kZeroOrder = LONG_MIN;
constexpr long kMaxExponent = 1L << 40;  // exponents saturate here: no number has that many digits

struct Magnitude {
  long order = kZeroOrder;  // floor(log10 |x|) + 1
  const char* sig;          // the first significant digit
  const char* end;          // the end of the mantissa (the exponent letter or the number's end)
};

bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// Reads a number of the `any` form (characters other than digits, one point and the exponent
// are never met in a checked number; anything else ends the mantissa).
Magnitude magnitude(const char* p, std::size_t n) {
  const char* const end = p + n;
  const char* q = p;
  if (q < end && (*q == '-' || *q == '+')) ++q;
  const char* point = nullptr;
  const char* sig = nullptr;
  const char* m = q;
  for (; m < end; ++m) {
    const char c = *m;
    if (c == '.') {
      if (point != nullptr) break;
      point = m;
    } else if (c >= '1' && c <= '9') {
      if (sig == nullptr) sig = m;
    } else if (c != '0') {
      break;
    }
  }
  long exponent = 0;
  if (m < end && (*m == 'e' || *m == 'E')) {
    const char* e = m + 1;
    bool negative = false;
    if (e < end && (*e == '-' || *e == '+' || *e == ' ')) negative = *e++ == '-';
    for (; e < end && is_digit(*e); ++e)
      exponent = std::min(exponent * 10 + (*e - '0'), kMaxExponent);
    if (negative) exponent = -exponent;
  }
  if (sig == nullptr) return {kZeroOrder, m, m};
  const char* pt = point != nullptr ? point : m;
  const long order = sig < pt ? static_cast<long>(pt - sig) : static_cast<long>(pt - sig) + 1;
  return {order + exponent, sig, m};
}

// Compares two digit sequences of the same order from their first significant digits, the point
// skipped, a missing digit read as 0.
int compare_digits(const char* a, const char* ae, const char* b, const char* be) {
  for (;;) {
    if (a < ae && *a == '.') ++a;
    if (b < be && *b == '.') ++b;
    if (a == ae || b == be) break;
    if (*a != *b) return *a < *b ? -1 : 1;
    ++a;
    ++b;
  }
  for (; a < ae; ++a) {
    if (*a >= '1' && *a <= '9') return 1;
  }
  for (; b < be; ++b) {
    if (*b >= '1' && *b <= '9') return -1;
  }
  return 0;
}

int compare(const Magnitude& a, const Magnitude& b) {
  if (a.order != b.order) return a.order < b.order ? -1 : 1;
  if (a.order == kZeroOrder) return 0;
  return compare_digits(a.sig, a.end, b.sig, b.end);
}

// --- exact decimals for the agreement check and the time ----------------------------------------

// A number as digits times a power of ten: |x| = digits * 10^exponent; digits without leading
// zeros ("" for zero).
struct Plain {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

Plain plain(std::string_view n) {
  Plain out;
  std::size_t i = 0;
  if (i < n.size() && (n[i] == '-' || n[i] == '+')) out.negative = n[i++] == '-';
  long decimals = 0;
  bool point = false;
  for (; i < n.size(); ++i) {
    if (is_digit(n[i])) {
      if (!(out.digits.empty() && n[i] == '0')) out.digits += n[i];
      if (point) ++decimals;
    } else if (n[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  long exponent = 0;
  if (i < n.size() && (n[i] == 'e' || n[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n.size() && (n[i] == '-' || n[i] == '+' || n[i] == ' ')) negative = n[i++] == '-';
    for (; i < n.size() && is_digit(n[i]); ++i) {
      exponent = std::min(exponent * 10 + (n[i] - '0'), kMaxExponent);
    }
    if (negative) exponent = -exponent;
  }
  out.exponent = exponent - decimals;
  return out;
}

// Decimals of a plain decimal as written.
long decimals_of(std::string_view n) {
  std::size_t point = n.find('.');
  if (point == std::string_view::npos) return 0;
  std::size_t end = point + 1;
  while (end < n.size() && is_digit(n[end])) ++end;
  return static_cast<long>(end - point - 1);
}

// Digits plus one.
std::string increment(std::string digits) {
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) return "1" + digits;
  ++digits[i - 1];
  return digits;
}

std::string strip_zeros(std::string digits) {
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  return digits.substr(i);
}

// Product of two digit strings.
std::string multiply(std::string_view a, std::string_view b) {
  std::vector<unsigned> r(a.size() + b.size(), 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    unsigned carry = 0;
    for (std::size_t j = b.size(); j-- > 0;) {
      unsigned t = r[i + j + 1] +
                   static_cast<unsigned>(a[i] - '0') * static_cast<unsigned>(b[j] - '0') + carry;
      r[i + j + 1] = t % 10;
      carry = t / 10;
    }
    r[i] += carry;
  }
  std::string out;
  for (unsigned d : r) out += static_cast<char>('0' + d);
  return out;
}

constexpr std::size_t kNoPoint = ~std::size_t{0};

// Where a channel's numbers keep their point and exponent, taken from its first value: most
// values of a channel share it, and those that do are sized without a pass over their digits.
struct Shape {
  std::size_t decimals = kNoPoint;  // digits after the mantissa's point
  std::size_t exponent = 0;         // characters of the exponent (letter, sign, digits); 0: none
};

Shape shape_of(std::string_view first) {
  Shape s;
  std::size_t letter = first.find_first_of("eE");
  std::string_view mantissa = first;
  if (letter != std::string_view::npos) {
    s.exponent = first.size() - letter;
    mantissa = first.substr(0, letter);
  }
  std::size_t point = mantissa.find('.');
  if (point != std::string_view::npos) s.decimals = mantissa.size() - 1 - point;
  if (s.exponent != 0 && (s.exponent < 3 || s.exponent > 8)) s.decimals = kNoPoint;
  return s;
}

// The exponent of `size` characters at `e` (a letter, a sign or a blank, 1 to 6 digits); false
// when the characters there are not one.
bool exponent_at(const char* e, std::size_t size, long& exponent) {
  if ((e[0] | 0x20) != 'e') return false;
  const char sign = e[1];
  if (sign != '-' && sign != '+' && sign != ' ') return false;
  long v = 0;
  for (std::size_t k = 2; k < size; ++k) {
    if (!is_digit(e[k])) return false;
    v = v * 10 + (e[k] - '0');
  }
  exponent = sign == '-' ? -v : v;
  return true;
}

// The peak by the general reading of every value: for channels whose first value has no point.
std::size_t scan_any(const series::Channel& channel) {
  const series::Value* const values = channel.values.data();
  const char* const base = channel.bytes.data();
  Magnitude best = magnitude(base + values[0].offset, values[0].length);
  std::size_t at = 0;
  for (std::size_t i = 1; i < channel.values.size(); ++i) {
    const Magnitude m = magnitude(base + values[i].offset, values[i].length);
    if (compare(m, best) > 0) {
      best = m;
      at = i;
    }
  }
  return at;
}

// The first `w` (1 to 8) characters at `p` as a number that orders texts of one length.
inline std::uint64_t prefix(const char* p, std::size_t w) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return __builtin_bswap64(x) & (~std::uint64_t{0} << (8 * (8 - w)));
}

// A best value of the shape: its text from its first digit that counts, its length (0 when the
// best is of another shape) and its first characters (at most 8) when they can be read at once.
struct Best {
  const char* text = nullptr;
  std::size_t width = 0;
  std::uint64_t prefix = 0;
  bool wide = false;
};

Best best_of(const char* p, std::size_t len, std::size_t tail, const char* wide_end) {
  Best b;
  if (len < tail || p[len - tail] != '.') return b;
  const char* const dot = p + len - tail;
  const char* q = p + (p[0] == '-' || p[0] == '+');
  while (q < dot && *q == '0') ++q;
  b.text = q;
  b.width = static_cast<std::size_t>(p + len - q);
  b.wide = q < wide_end;
  if (b.wide) b.prefix = prefix(q, std::min<std::size_t>(b.width, 8));
  return b;
}

// The peak of a channel without exponents whose values mostly have their point `decimals` from
// their end (the first value's). Such a value is compared by its text from its first digit that
// counts before the point (or from the point): a longer text is larger, texts of one length
// compare as text (their first eight characters at once). Most values are passed after reading
// their length and one or two characters; a value of another shape is read in full.
std::size_t scan_fixed(const series::Channel& channel, const std::size_t decimals) {
  const series::Value* const values = channel.values.data();
  const std::size_t n = channel.values.size();
  const char* const base = channel.bytes.data();
  // Eight bytes can be read from a text that starts before this.
  const char* const wide_end = base + (channel.bytes.size() >= 8 ? channel.bytes.size() - 7 : 0);
  const std::size_t tail = decimals + 1;  // the point and the decimals
  std::size_t at = 0;
  Best best = best_of(base + values[0].offset, values[0].length, tail, wide_end);
  for (std::size_t i = 1; i < n; ++i) {
    const series::Value v = values[i];
    const char* const p = base + v.offset;
    const std::size_t len = v.length;
    if (len >= tail && p[len - tail] == '.' && best.width != 0) {
      if (len < best.width) continue;
      const char* q = p + (p[0] == '-' || p[0] == '+');
      if (static_cast<std::size_t>(p + len - q) < best.width) continue;
      const char* const dot = p + len - tail;
      while (q < dot && *q == '0') ++q;
      const auto width = static_cast<std::size_t>(p + len - q);
      if (width < best.width) continue;
      if (width == best.width) {
        if (best.wide && q < wide_end) {
          const std::uint64_t x = prefix(q, std::min<std::size_t>(width, 8));
          if (x < best.prefix) continue;
          if (x == best.prefix &&
              (width <= 8 || std::memcmp(q + 8, best.text + 8, width - 8) <= 0)) {
            continue;
          }
        } else if (std::memcmp(q, best.text, width) <= 0) {
          continue;
        }
      }
      at = i;
      best = best_of(p, len, tail, wide_end);
      continue;
    }
    // Another shape, or a best of another shape: the general comparison.
    const series::Value b = values[at];
    if (compare(magnitude(p, len), magnitude(base + b.offset, b.length)) > 0) {
      at = i;
      best = best_of(p, len, tail, wide_end);
    }
  }
  return at;
}

// The peak of a channel with exponents whose values mostly have the shape `shape` (a point
// `decimals` from the mantissa's end, an exponent of `shape.exponent` characters). Such a value
// is first bounded by the digits before its point plus its exponent: values of a smaller order
// than the peak so far are passed after reading their length, their exponent and their first
// character; the others are sized exactly, and a value of another shape is read in full.
std::size_t scan_exponent(const series::Channel& channel, const Shape shape) {
  const series::Value* const values = channel.values.data();
  const std::size_t n = channel.values.size();
  const char* const base = channel.bytes.data();
  const std::size_t tail = shape.decimals + 1 + shape.exponent;  // the point and what follows it
  Magnitude best = magnitude(base + values[0].offset, values[0].length);
  std::size_t at = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const series::Value v = values[i];
    const char* const p = base + v.offset;
    const std::size_t len = v.length;
    long exponent = 0;
    if (len < tail || p[len - tail] != '.' ||
        !exponent_at(p + len - shape.exponent, shape.exponent, exponent)) {
      const Magnitude m = magnitude(p, len);  // another shape
      if (compare(m, best) > 0) {
        best = m;
        at = i;
      }
      continue;
    }
    const std::size_t sign = p[0] == '-' || p[0] == '+';
    const long bound = static_cast<long>(len - tail - sign) + exponent;
    if (bound < best.order) continue;
    // The exact order: from the first significant digit before the point, or after it.
    const char* const dot = p + len - tail;
    const char* const end = dot + 1 + shape.decimals;
    const char* q = p + sign;
    while (q < dot && *q == '0') ++q;
    long order = static_cast<long>(dot - q) + exponent;
    if (q == dot) {
      for (++q; q < end && *q == '0';) ++q;
      if (q == end) continue;  // zero: never above the first value
      order = -static_cast<long>(q - dot - 1) + exponent;
    }
    if (order < best.order) continue;
    if (order > best.order || compare_digits(q, end, best.sig, best.end) > 0) {
      best = Magnitude{order, q, end};
      at = i;
    }
  }
  return at;
}

}  // namespace

int compare_magnitude(std::string_view a, std::string_view b) {
  return compare(magnitude(a.data(), a.size()), magnitude(b.data(), b.size()));
}

std::optional<std::size_t> peak_index(const series::Channel& channel) {
  if (channel.values.empty()) return std::nullopt;
  const Shape shape = shape_of(channel.text(0));
  if (shape.decimals == kNoPoint) return scan_any(channel);
  if (shape.exponent != 0) return scan_exponent(channel, shape);
  // The fast path takes a point at the right place for the whole shape: only a channel whose
  // every value is of the fixed form (no exponent, ".0E0009" among them) may take it.
  return channel.form == series::Form::fixed ? scan_fixed(channel, shape.decimals)
                                             : scan_any(channel);
}

std::string time_at(std::string_view interval, std::size_t row) {
  std::string digits;
  std::size_t decimals = 0;
  bool point = false;
  for (char c : interval) {
    if (c == '.') {
      point = true;
    } else {
      digits += c;
      decimals += point;
    }
  }
  std::string product = multiply(digits, std::to_string(row));
  if (product.size() < decimals + 1) product.insert(0, decimals + 1 - product.size(), '0');
  std::string whole = product.substr(0, product.size() - decimals);
  const std::size_t lead = std::min(whole.find_first_not_of('0'), whole.size() - 1);
  whole.erase(0, lead);
  return decimals == 0 ? whole : whole + "." + product.substr(product.size() - decimals);
}

bool agrees_to_decimals(std::string_view stated, std::string_view value) {
  const Plain s = plain(stated);
  const Plain t = plain(value);
  const long d = decimals_of(stated);
  const std::string& want = s.digits;  // |stated| * 10^d, without leading zeros
  const long shift = t.exponent + d;   // |value| * 10^d = t.digits * 10^shift
  auto same = [&](const std::string& got) {
    const std::string g = strip_zeros(got);
    if (g != want) return false;
    return g.empty() || s.negative == t.negative;
  };
  if (t.digits.empty()) return want.empty();
  if (shift >= 0) {
    if (static_cast<long>(t.digits.size()) + shift != static_cast<long>(want.size())) return false;
    return same(t.digits + std::string(static_cast<std::size_t>(shift), '0'));
  }
  const auto drop = static_cast<std::size_t>(-shift);
  const std::size_t len = t.digits.size();
  if (drop > len + 1) return same("");  // the first dropped digit is a leading zero
  const std::string kept = drop >= len ? std::string() : t.digits.substr(0, len - drop);
  const char first = drop > len ? '0' : t.digits[len - drop];
  const std::string_view rest =
      drop > len ? std::string_view(t.digits) : std::string_view(t.digits).substr(len - drop + 1);
  if (first > '5') return same(increment(kept));
  if (first < '5') return same(kept);
  const bool above = rest.find_first_not_of('0') != std::string_view::npos;
  return above ? same(increment(kept)) : same(kept) || same(increment(kept));
}

Agreement stated_peak_agreement(std::string_view stated, const series::Channel& channel,
                                std::size_t peak) {
  const std::string_view value = channel.text(peak);
  if (agrees_to_decimals(stated, value)) return Agreement::agrees;
  auto unsigned_ = [](std::string_view n) {
    if (!n.empty() && (n.front() == '-' || n.front() == '+')) n.remove_prefix(1);
    return n;
  };
  if (!agrees_to_decimals(unsigned_(stated), unsigned_(value))) return Agreement::disagrees;
  for (std::size_t i = 0; i < channel.values.size(); ++i) {
    if (agrees_to_decimals(stated, channel.text(i))) return Agreement::agrees;
  }
  const bool sign_written = !stated.empty() && (stated.front() == '-' || stated.front() == '+');
  return sign_written ? Agreement::disagrees : Agreement::magnitude_only;
}

}  // namespace metadata
