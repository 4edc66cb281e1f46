/*
 * Turns channels into CSV text. value_text rewrites one number as written in the file, and
 * column_name builds a header cell from the channel line and unit, quoted when needed. TimeColumn
 * keeps each row's time as decimal text and adds the interval digit by digit, so times never
 * drift. TableWriter joins them: its first append writes the header, and each call appends whole
 * rows until the output reaches the chunk size, with row_ keeping the next row between calls.
 */
#include "v2/table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace v2 {

namespace {

// Integer digits the time may need beyond those of the interval: rows are fewer than 10^20.
constexpr std::size_t kRowDigits = 20;

bool is_name_blank(char c) {
  return c == ' ' || c == '\t';
}

// Copies `n` bytes (n <= 24 typically, any n allowed) with few instructions for short spans.
inline void copy_short(char* out, const char* in, std::size_t n) {
  // Two overlapping loads cover any n from 8 to 16: for n = 11, bytes 0-7 and 3-10 are copied,
  // some twice but none outside [in, in+n).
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
  } else {
    std::memcpy(out, in, n);
  }
}

// The significant part of an interval: no leading zeros before the point, no trailing zeros
// after it, the point dropped when nothing follows.
std::pair<std::string_view, std::string_view> decimal_parts(std::string_view s) {
  // E.g. "0.0500" and ".05" both give ("", "05"), and "5.0" and "5" both give ("5", ""), so
  // same_interval finds each pair equal.
  std::size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  return {whole, fraction};
}

}  // namespace

// A '+' is dropped, a '-' kept, and a point at either end gets a 0: "+3." gives "3.0" and "-.5"
// gives "-0.5". The output is never more than two bytes longer than the input, which TableWriter's
// row size allows for. `number` must not be empty, as its first byte is read unchecked.
std::size_t value_text(std::string_view number, char* out) {
  const char* p = number.data();
  const char* e = p + number.size();
  char* o = out;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  if (*p == '.') *o++ = '0';
  const auto n = static_cast<std::size_t>(e - p);
  copy_short(o, p, n);
  o += n;
  if (e[-1] == '.') *o++ = '0';
  return static_cast<std::size_t>(o - out);
}

bool same_interval(std::string_view a, std::string_view b) {
  return decimal_parts(a) == decimal_parts(b);
}

std::string column_name(const Channel& channel) {
  std::string name;
  bool blank = false;
  // Runs of blanks and tabs become one space, blanks at either end are dropped, and " (unit)" is
  // appended; a comma, quote or line break makes the cell quoted with quotes doubled, e.g. "Sta 1,
  // N (cm/sec2)" with its quotes.
  for (char c : channel.line) {
    if (is_name_blank(c)) {
      blank = true;
      continue;
    }
    if (blank && !name.empty()) name += ' ';
    blank = false;
    name += c;
  }
  if (!name.empty()) name += ' ';
  name += '(';
  name += channel.unit;
  name += ')';
  if (name.find_first_of(",\"\r\n") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

TimeColumn::TimeColumn(std::string_view interval) {
  std::size_t point = interval.find('.');
  std::string_view whole = interval.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : interval.substr(point + 1);
  decimals_ = fraction.size();
  // digits_ holds the time as characters with kRowDigits spare integer digits; addend_ holds the
  // interval's digit values on the same point. For "0.005": 21 integer digits, 3 decimals, 5 in
  // the last place.
  const std::size_t whole_digits = std::max<std::size_t>(whole.size(), 1) + kRowDigits;
  digits_.assign(whole_digits + decimals_, '0');
  addend_.assign(digits_.size(), 0);
  std::size_t at = whole_digits - whole.size();
  for (char c : whole) addend_[at++] = static_cast<char>(c - '0');
  for (char c : fraction) addend_[at++] = static_cast<char>(c - '0');
  // Ends as the index of the leftmost nonzero addend digit (the last index when all are zero); the
  // adding loop stops at or left of it once no carry remains.
  lowest_addend_digit_ = digits_.size() - 1;
  for (std::size_t i = 0; i < addend_.size(); ++i) {
    if (addend_[i] != 0) {
      lowest_addend_digit_ = i;
      break;
    }
  }
  top_ = whole_digits - 1;  // the units digit is always shown
}

// Writes the time from top_, the leftmost nonzero integer digit or the units digit, then adds the
// interval for the next call. With "0.005" after "0.995": 5 carries through three digits to
// "1.000", and the loop stops at the units digit.
std::size_t TimeColumn::next(char* out) {
  const std::size_t whole_end = digits_.size() - decimals_;
  char* o = out;
  const std::size_t whole_len = whole_end - top_;
  std::memcpy(o, digits_.data() + top_, whole_len);
  o += whole_len;
  if (decimals_ > 0) {
    *o++ = '.';
    std::memcpy(o, digits_.data() + whole_end, decimals_);
    o += decimals_;
  }
  // Add the interval, digit by digit from the right, until no carry is left.
  unsigned carry = 0;
  for (std::size_t i = digits_.size(); i-- > 0;) {
    unsigned d =
        static_cast<unsigned>(digits_[i] - '0') + static_cast<unsigned char>(addend_[i]) + carry;
    carry = d >= 10;
    digits_[i] = static_cast<char>('0' + (carry ? d - 10 : d));
    if (i <= lowest_addend_digit_ && carry == 0) {
      if (i < top_ && digits_[i] != '0') top_ = i;
      break;
    }
    if (i < top_ && digits_[i] != '0') top_ = i;
  }
  return static_cast<std::size_t>(o - out);
}

TableWriter::TableWriter(std::vector<const Channel*> columns)
    : columns_(std::move(columns)), time_(columns_.front()->interval) {
  // Per row: the time's max_length() and the newline, then per column a comma, its longest value
  // and the two bytes value_text may add; append sizes each batch by this.
  row_max_ = time_.max_length() + 1;
  for (const Channel* c : columns_) {
    rows_ = std::max(rows_, c->values.size());
    std::uint32_t longest = 0;
    for (const Value& v : c->values) longest = std::max(longest, v.length);
    row_max_ += 1 + longest + 2;
  }
}

bool TableWriter::append(std::string& out, std::size_t chunk) {
  if (!header_done_) {
    out += "time (s)";
    for (const Channel* c : columns_) {
      out += ',';
      out += column_name(*c);
    }
    out += '\n';
    header_done_ = true;
  }
  // A call may pass chunk by up to one batch. The header alone can pass it too, and then the rows
  // wait for the next call.
  while (row_ < rows_ && out.size() < chunk) {
    // E.g. chunk 65536, out empty, row_max_ 40: 1639 rows, the +1 making the batch cross the
    // chunk.
    const std::size_t batch =
        std::min(rows_ - row_, std::max<std::size_t>(1, (chunk - out.size()) / row_max_ + 1));
    const std::size_t old = out.size();
    // Room for the worst case of every row, cut back to what was written once the batch is done.
    out.resize(old + batch * row_max_);
    char* o = out.data() + old;
    for (const std::size_t end = row_ + batch; row_ < end; ++row_) {
      o += time_.next(o);
      for (const Channel* c : columns_) {
        *o++ = ',';
        // A channel with fewer values leaves its cell empty, only the comma.
        if (row_ < c->values.size()) {
          const Value v = c->values[row_];
          o += value_text({c->bytes.data() + v.offset, v.length}, o);
        }
      }
      *o++ = '\n';
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
  }
  // True once every row is written; until then each call adds more.
  return row_ == rows_;
}

}  // namespace v2
