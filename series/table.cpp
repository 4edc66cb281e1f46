#include "series/table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "series/number.hpp"

namespace series {

namespace {

// Integer digits the time may need beyond those of the interval: rows are fewer than 10^20.
constexpr std::size_t kRowDigits = 20;

// Copies `n` bytes, with few instructions for the short spans of values and times.
inline void copy_short(char* out, const char* in, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, in, 8);
    std::memcpy(&b, in + n - 8, 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a;
    std::uint32_t b;
    std::memcpy(&a, in, 4);
    std::memcpy(&b, in + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else if (n > 0 && n < 4) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  } else if (n > 16) {
    std::memcpy(out, in, n);
  }
}

// Writes a value's table text at `o` and returns its end. Branch-free around the copy: the
// optional characters are written in any case and kept only when due, so `o` must have room for
// number length + 2 characters, and for 16 bytes from the copy's start when `wide`.
template <bool wide>
inline char* put_value(char* o, const char* p, std::size_t n) {
  const char c = p[0];
  const bool minus = c == '-';
  const bool sign = minus || c == '+';
  *o = '-';
  o += minus;
  p += sign;
  n -= sign;
  *o = '0';
  o += p[0] == '.';
  if (wide && n <= 16) {
    std::memcpy(o, p, 16);
  } else {
    copy_short(o, p, n);
  }
  o += n;
  *o = '0';
  o += p[n - 1] == '.';
  return o;
}

// The significant part of an interval: no leading zeros before the point, no trailing zeros
// after it, the point dropped when nothing follows.
std::pair<std::string_view, std::string_view> decimal_parts(std::string_view s) {
  std::size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  return {whole, fraction};
}

}  // namespace

std::size_t value_text(std::string_view number, char* out) {
  return static_cast<std::size_t>(put_value<false>(out, number.data(), number.size()) - out);
}

bool same_interval(std::string_view a, std::string_view b) {
  return decimal_parts(a) == decimal_parts(b);
}

std::size_t first_other_interval(const std::vector<const Channel*>& columns) {
  for (std::size_t i = 1; i < columns.size(); ++i) {
    if (!same_interval(columns[i]->interval, columns.front()->interval)) return i;
  }
  return columns.size();
}

std::size_t utf8_sequence(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  }
  return n;
}

std::string header_cell(std::string_view text) {
  std::string cell;
  cell.reserve(text.size() + 2);
  bool blank = false;
  auto put = [&](std::string_view piece) {
    if (blank && !cell.empty()) cell += ' ';
    blank = false;
    cell += piece;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c < 0x20 || c == 0x7f) {
      blank = true;
      ++i;
    } else if (c < 0x80) {
      if (blank && !cell.empty()) cell += ' ';
      blank = false;
      cell += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = utf8_sequence(text.substr(i)); n != 0) {
      put(text.substr(i, n));
      i += n;
    } else {  // Latin-1
      const char latin[2] = {static_cast<char>(0xc0 | (c >> 6)),
                             static_cast<char>(0x80 | (c & 0x3f))};
      put({latin, 2});
      ++i;
    }
  }
  const bool formula = !cell.empty() && std::strchr("=+-@", cell.front()) != nullptr;
  if (!formula && cell.find_first_of(",\"") == std::string::npos) return cell;
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string column_name(const Channel& channel) {
  std::string text = channel.line;
  text += " (";
  text += channel.unit;
  text += ')';
  return header_cell(text);
}

TimeColumn::TimeColumn(std::string_view interval) {
  std::size_t point = interval.find('.');
  std::string_view whole = interval.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : interval.substr(point + 1);
  const std::size_t whole_digits = std::max<std::size_t>(whole.size(), 1) + kRowDigits;
  point_ = whole_digits;
  end_ = fraction.empty() ? whole_digits : whole_digits + 1 + fraction.size();
  text_.assign(end_ + kPad, '0');
  if (!fraction.empty()) text_[point_] = '.';
  addend_.assign(end_, 0);
  std::size_t at = whole_digits - whole.size();
  for (char c : whole) addend_[at++] = static_cast<char>(c - '0');
  if (!fraction.empty()) ++at;
  for (char c : fraction) addend_[at++] = static_cast<char>(c - '0');
  lowest_ = end_ - 1;
  for (std::size_t i = 0; i < end_; ++i) {
    if (addend_[i] != 0) {
      lowest_ = i;
      break;
    }
  }
  top_ = whole_digits - 1;  // the units digit is always shown
}

std::size_t TimeColumn::next(char* out) {
  const std::size_t len = end_ - top_;
  if (len <= 16) {
    std::memcpy(out, text_.data() + top_, 16);
  } else {
    std::memcpy(out, text_.data() + top_, len);
  }
  // Add the interval, digit by digit from the right, until no carry is left.
  char* const digits = text_.data();
  unsigned carry = 0;
  for (std::size_t i = end_; i-- > 0;) {
    if (i == point_) continue;
    const unsigned d =
        static_cast<unsigned>(digits[i] - '0') + static_cast<unsigned char>(addend_[i]) + carry;
    carry = d >= 10;
    digits[i] = static_cast<char>('0' + (carry ? d - 10 : d));
    if (i <= lowest_ && carry == 0) {
      if (i < top_ && digits[i] != '0') top_ = i;
      break;
    }
    if (i < top_ && digits[i] != '0') top_ = i;
  }
  return len;
}

namespace {

bool same_times(const Channel& a, const Channel& b) {
  if (a.times.size() != b.times.size()) return false;
  std::string x;
  std::string y;
  const auto normal = [](std::string_view t, std::string& out) -> std::string_view {
    out.resize(t.size() + 2);
    return {out.data(), number_text(t, out.data())};
  };
  for (std::size_t i = 0; i < a.times.size(); ++i) {
    const std::string_view ta = a.bytes.substr(a.times[i].offset, a.times[i].length);
    const std::string_view tb = b.bytes.substr(b.times[i].offset, b.times[i].length);
    if (ta != tb && normal(ta, x) != normal(tb, y)) return false;
  }
  return true;
}

// A number of the fixed form (an optional sign, digits, at most one point) as its digits before
// the point without leading zeros and its digits after it.
std::pair<std::string_view, std::string_view> magnitude_parts(std::string_view n) {
  if (!n.empty() && (n.front() == '-' || n.front() == '+')) n.remove_prefix(1);
  const std::size_t point = n.find('.');
  std::string_view whole = n.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : n.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  return {whole, fraction};
}

// Compares the absolute values of two numbers of the fixed form by their digits, exactly:
// negative, zero or positive.
int compare_fixed_magnitude(std::string_view a, std::string_view b) {
  const auto [aw, af] = magnitude_parts(a);
  const auto [bw, bf] = magnitude_parts(b);
  if (aw.size() != bw.size()) return aw.size() < bw.size() ? -1 : 1;
  if (int c = aw.compare(bw); c != 0) return c;
  for (std::size_t i = 0; i < std::max(af.size(), bf.size()); ++i) {
    const char x = i < af.size() ? af[i] : '0';
    const char y = i < bf.size() ? bf[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// True when the fixed-form number `n` has its point `tail` characters from its end (and digits
// only after it), the shape the fast comparison of peaks takes.
bool has_shape(std::string_view n, std::size_t tail) {
  return tail != 0 && n.size() >= tail && n[n.size() - tail] == '.' &&
         magnitude_parts(n).second.size() + 1 == tail;
}

// The eight bytes that end at `end`, as a big-endian number.
inline std::uint64_t tail_key(const char* end) {
  std::uint64_t w;
  std::memcpy(&w, end - 8, 8);
  return __builtin_bswap64(w);
}

// Writes a value (or a time) of a column at `o` and returns its end.
inline char* put_cell(char* o, const char* p, std::size_t n, bool fixed, bool wide) {
  if (!fixed) return o + number_text({p, n}, o);
  return wide ? put_value<true>(o, p, n) : put_value<false>(o, p, n);
}

}  // namespace

TableWriter::TableWriter(std::vector<const Channel*> columns, const std::optional<Instant>& start)
    : columns_(std::move(columns)),
      time_(columns_.front()->interval.empty() ? std::string_view("0")
                                               : std::string_view(columns_.front()->interval)) {
  if (!columns_.front()->times.empty()) {
    times_ = Times::shared;
    for (const Channel* c : columns_) {
      if (!same_times(*c, *columns_.front())) times_ = Times::own;
    }
  }
  // Times in UTC: the longest instant follows from the most decimals of a time.
  std::size_t time_max = columns_.front()->width + 2;
  const char* time_unit = " time (s)";
  if (start && times_ == Times::interval) {
    times_ = Times::utc;
    utc_.emplace(*start, read_offset(columns_.front()->interval).value_or(Offset{}));
    time_unit = " time (UTC)";
  } else if (start) {
    start_ = start;
    std::size_t decimals = start->fraction.size();
    for (const Channel* c : columns_) {
      for (const Value& t : c->times) {
        const auto offset = read_offset(c->bytes.substr(t.offset, t.length));
        if (offset) decimals = std::max(decimals, offset->fraction.size());
      }
    }
    time_max = utc_length(decimals);
    time_unit = " time (UTC)";
  }
  header_ = times_ == Times::own ? "" : std::string(time_unit + 1);
  row_max_ = times_ == Times::interval ? time_.max_length() + 1
             : times_ == Times::utc    ? utc_->max_length() + 1
                                       : time_max + 1;
  for (const Channel* c : columns_) {
    if (times_ == Times::own) {
      if (!header_.empty()) header_ += ',';
      header_ += header_cell(c->line + time_unit);
      row_max_ += 1 + (start_ ? time_max : c->width + 2);
    }
    if (!header_.empty()) header_ += ',';
    header_ += column_name(*c);
    // 16 bytes from the character after a sign still within the bytes.
    const char* wide_end =
        c->bytes.size() >= 17 ? c->bytes.data() + c->bytes.size() - 16 : c->bytes.data();
    flat_.push_back(Column{c->values.data(), times_ == Times::own ? c->times.data() : nullptr,
                           c->values.size(), c->bytes.data(), wide_end, c->form == Form::fixed});
    rows_ = std::max(rows_, c->values.size());
    row_max_ += 1 + c->width + 2;
  }
  header_ += '\n';
}

char* TableWriter::utc_cell(char* o, const char* p, std::size_t n) const {
  const auto offset = read_offset({p, n});
  return offset ? o + utc_text(*start_, *offset, o) : o;  // the caller has checked every time
}

// Flattened: the rows' loops with the time column and the cells inlined, as one loop each.
[[gnu::flatten]] std::size_t TableWriter::write(char* out, std::size_t capacity) {
  char* o = out;
  char* const end = out + capacity;
  if (!header_done_) {
    std::memcpy(o, header_.data(), header_.size());
    o += header_.size();
    header_done_ = true;
  }
  const auto room = static_cast<std::size_t>(end - o);
  const std::size_t fit = room > kSlack ? (room - kSlack) / row_max_ : 0;
  const std::size_t stop = row_ + std::min(fit, rows_ - row_);
  if (times_ == Times::interval) {
    o = peaks_ ? write_rows<true>(o, stop, time_) : write_rows<false>(o, stop, time_);
    return static_cast<std::size_t>(o - out);
  }
  if (times_ == Times::utc) {
    o = peaks_ ? write_rows<true>(o, stop, *utc_) : write_rows<false>(o, stop, *utc_);
    return static_cast<std::size_t>(o - out);
  }
  // Time-value pairs: the file's own times.
  const Channel& first = *columns_.front();
  for (; row_ < stop; ++row_) {
    bool comma = false;
    if (times_ == Times::shared) {
      const Value t = first.times[row_];
      const char* p = first.bytes.data() + t.offset;
      o = start_ ? utc_cell(o, p, t.length) : put_cell(o, p, t.length, false, false);
      comma = true;
    }
    for (const Column& c : flat_) {
      if (c.times != nullptr) {
        if (comma) *o++ = ',';
        comma = true;
        if (row_ < c.count) {
          const Value t = c.times[row_];
          o = start_ ? utc_cell(o, c.base + t.offset, t.length)
                     : put_cell(o, c.base + t.offset, t.length, false, false);
        }
      }
      if (comma) *o++ = ',';
      comma = true;
      if (row_ < c.count) {
        const Value v = c.values[row_];
        o = put_cell(o, c.base + v.offset, v.length, c.fixed, false);
      }
    }
    *o++ = '\n';
  }
  return static_cast<std::size_t>(o - out);
}

// True when the value at `p` (`n` characters, `before` of them before its point, a minus not
// counted) is not larger than a peak with `whole` digits before its point from its first
// significant one, whose digits from there, point and decimals (`whole` + `tail` bytes, at most
// 16) make `key` (no mask: no such key). A value with as many digits before its point (or, for a
// peak below one, with a single zero there) differs from the peak in those bytes alone, which
// compare as bytes; equal is not larger, as the first largest value is the peak.
inline bool TableWriter::within_peak(const PeakKey& key, const char* p, std::size_t n,
                                     std::size_t tail, std::size_t before, std::size_t whole,
                                     const char* base) {
  if (key.mask_low == 0 || p[n - tail] != '.' ||
      !(before == whole || (whole == 0 && before == 1 && p[n - tail - 1] == '0')) ||
      p + n < base + 16) {
    return false;
  }
  const std::uint64_t high = tail_key(p + n - 8) & key.mask_high;
  const std::uint64_t low = tail_key(p + n) & key.mask_low;
  return high < key.high || (high == key.high && low <= key.low);
}

template <bool peaks, typename Clock>
char* TableWriter::write_rows(char* o, std::size_t stop, Clock& clock) {
  for (; row_ < stop; ++row_) {
    o += clock.next(o);
    for (Column& c : flat_) {
      *o++ = ',';
      if (row_ < c.count) {
        const Value v = c.values[row_];
        const char* p = c.base + v.offset;
        o = put_cell(o, p, v.length, c.fixed, p < c.wide_end);
        if constexpr (peaks) {
          // Where the reader promises the point's place, most values are passed on one
          // comparison, of their characters before the point (a minus not counted) and their
          // first one against the peak's; the branch is rarely taken, even on values at random.
          // Else on two characters: with the point in the usual place, fewer digits before it
          // than the largest so far has from its first significant digit. Most others are
          // passed on one comparison of their bytes. A value shorter than the tail wraps around
          // and is compared.
          const bool minus = p[0] == '-';
          const std::size_t before = v.length - c.tail - minus;
          if (((before << 8) | static_cast<unsigned char>(p[minus])) >= c.coarse &&
              (before >= c.whole || p[v.length - c.tail] != '.') &&
              !within_peak(c.key, p, v.length, c.tail, before, c.whole, c.base)) {
            consider(c, row_);
          }
        }
      }
    }
    *o++ = '\n';
  }
  return o;
}

[[gnu::noinline]] void TableWriter::consider(Column& c, std::size_t row) {
  const Value v = c.values[row];
  const Value b = c.values[c.at];
  const std::string_view value(c.base + v.offset, v.length);
  const std::string_view best(c.base + b.offset, b.length);
  if (c.shaped && v.length >= c.tail && value[v.length - c.tail] == '.') {
    // Both of the usual shape: compared by their digits from the first significant one.
    std::size_t i = value[0] == '-' || value[0] == '+';
    while (value[i] == '0') ++i;
    const std::size_t width = v.length - i;
    const std::size_t best_width = c.whole + c.tail;
    if (width < best_width ||
        (width == best_width &&
         std::memcmp(value.data() + i, best.data() + best.size() - best_width, width) <= 0)) {
      return;
    }
  } else if (compare_fixed_magnitude(value, best) <= 0) {
    return;
  }
  c.at = row;
  c.shaped = has_shape(value, c.tail);
  c.whole = c.shaped ? magnitude_parts(value).first.size() : 0;
  keep_key(c);
}

void TableWriter::keep_key(Column& c) {
  c.key = PeakKey{};
  const Value b = c.values[c.at];
  // A peak of one or more written with a digit of 1 to 9 first: a value with fewer characters
  // before its point, or as many and a smaller first one (a digit, a zero or a sign taking a
  // digit's place), is smaller. Other peaks pass nothing on this test.
  const bool minus = c.base[b.offset] == '-';
  const char first = c.base[b.offset + minus];
  c.coarse = c.uniform && b.length >= c.tail + minus && first >= '1' && first <= '9'
                 ? ((b.length - c.tail - minus) << 8) | static_cast<unsigned char>(first)
                 : 0;
  const char* const end = c.base + b.offset + b.length;
  const std::size_t bytes = c.whole + c.tail;  // from its first significant digit
  if (!c.shaped || c.tail == 0 || bytes > 16 || b.length < bytes || end < c.base + 16) return;
  auto mask = [](std::size_t n) {
    return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  };
  c.key.mask_low = mask(bytes);
  c.key.mask_high = bytes > 8 ? mask(bytes - 8) : 0;
  c.key.low = tail_key(end) & c.key.mask_low;
  c.key.high = tail_key(end - 8) & c.key.mask_high;
}

void TableWriter::find_peaks() {
  if (times_ != Times::interval && times_ != Times::utc) return;
  peaks_ = true;
  for (std::size_t k = 0; k < flat_.size(); ++k) {
    Column& c = flat_[k];
    if (!c.fixed || c.count == 0) continue;
    const std::string_view first(c.base + c.values[0].offset, c.values[0].length);
    const std::size_t point = first.find('.');
    c.tracked = true;
    c.tail = point == std::string_view::npos ? 0 : first.size() - point;
    c.uniform = c.tail != 0 && columns_[k]->point_from_end == c.tail;
    c.at = 0;
    c.shaped = has_shape(first, c.tail);
    c.whole = c.shaped ? magnitude_parts(first).first.size() : 0;
    keep_key(c);
  }
}

std::optional<std::size_t> TableWriter::peak(std::size_t column) const {
  if (column >= flat_.size() || !flat_[column].tracked) return std::nullopt;
  return flat_[column].at;
}

void TableWriter::append(std::string& out, std::size_t chunk) {
  const std::size_t old = out.size();
  out.resize(old + std::max(chunk, min_capacity()));
  out.resize(old + write(out.data() + old, out.size() - old));
}

}  // namespace series
