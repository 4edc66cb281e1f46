#include "cosmos/reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "series/number.hpp"
#include "series/records.hpp"
#include "series/scan.hpp"

namespace cosmos {

namespace {

using series::scan::equal_nocase;
using series::scan::find_nocase;
using series::scan::is_blank;
using series::scan::is_digit;
using series::scan::kMaxLayoutNumber;
using series::scan::lower;
using series::scan::shown;
using series::scan::starts_nocase;
using series::scan::trim_blanks;

using series::Channel;
using series::Quantity;
using series::Reading;
using series::Records;
using series::Refusal;
using series::Value;

// Text lines that hold what a channel's name and its interval need (counting from 1).
constexpr std::size_t kStationLine = 5;
constexpr std::size_t kOrientationLine = 9;
constexpr std::size_t kCodesLine = 13;
// The real-header value (from 1) that gives the interval, in milliseconds. Value 34 looks like an
// interval in seconds but is wrong in real files (0.020 for data at 0.005 s): never used.
constexpr std::uint64_t kIntervalValue = 62;
constexpr std::string_view kVersion = "01.20";
constexpr std::string_view kEndLine = "end-of-data for";

// The words of `s` with one blank between them.
std::string collapse(std::string_view s) {
  std::string out;
  bool gap = false;
  for (char c : s) {
    if (is_blank(c)) {
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out += c;
    }
  }
  return out;
}

std::string number(std::uint64_t n) {
  return std::to_string(n);
}

Reading refuse(Refusal refusal) {
  Reading r;
  r.refusal = std::move(refusal);
  return r;
}

// A scan over a header line: words compared without regard to letter case, runs of blanks.
class Scan {
 public:
  explicit Scan(std::string_view s, std::size_t at = 0) : s_(s), i_(std::min(at, s.size())) {}
  bool at_end() const { return i_ >= s_.size(); }
  std::size_t pos() const { return i_; }
  void skip_blanks() {
    while (!at_end() && is_blank(s_[i_])) ++i_;
  }
  /// One or more blanks.
  bool blanks() {
    const std::size_t start = i_;
    skip_blanks();
    return i_ > start;
  }
  /// `word` (lower case) in any letter case.
  bool word(std::string_view w) {
    if (!starts_nocase(s_.substr(i_), w)) return false;
    i_ += w.size();
    return true;
  }
  /// A word, then one or more blanks.
  bool word_then_blanks(std::string_view w) { return word(w) && blanks(); }
  bool take(char c) {
    if (at_end() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  std::string_view digits() {
    const std::size_t start = i_;
    while (!at_end() && is_digit(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  /// Characters up to (not including) the next blank or the end.
  std::string_view token() {
    const std::size_t start = i_;
    while (!at_end() && !is_blank(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  std::string_view rest() const { return s_.substr(i_); }

 private:
  std::string_view s_;
  std::size_t i_;
};

// The value of a count of at most `max_digits` digits (leading zeros aside); nullopt when there
// are no digits or too many.
std::optional<std::uint64_t> count_of(std::string_view digits, std::size_t max_digits) {
  if (digits.empty()) return std::nullopt;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > max_digits) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

// --- The first line: "<kind> (Format v01.20 with 13 text lines)" -------------------------------

struct FirstLine {
  std::string_view version;
  std::uint64_t text_lines = 0;
};

std::optional<FirstLine> parse_first_line(std::string_view record) {
  const std::size_t at = find_nocase(record, "(format");
  if (at == std::string_view::npos) return std::nullopt;
  Scan s(record, at + 7);
  s.skip_blanks();
  if (!s.word("v")) return std::nullopt;
  const std::size_t version_at = s.pos();
  if (s.digits().empty() || !s.take('.') || s.digits().empty()) return std::nullopt;
  FirstLine first;
  first.version = record.substr(version_at, s.pos() - version_at);
  if (!s.blanks() || !s.word_then_blanks("with")) return std::nullopt;
  const std::optional<std::uint64_t> n = count_of(s.digits(), 9);
  if (!n || !s.blanks() || !s.word_then_blanks("text") || !s.word("lines")) return std::nullopt;
  s.skip_blanks();
  if (!s.take(')')) return std::nullopt;
  first.text_lines = *n;
  return first;
}

// --- Header count lines: "100 Integer-header values follow on 10 lines, Format= (10I8)" -------

struct HeaderLine {
  std::uint64_t values = 0;
  std::uint64_t lines = 0;
  Layout layout;
  std::string_view layout_text;
};

std::optional<HeaderLine> parse_header_line(std::string_view record, std::string_view name) {
  Scan s(record);
  s.skip_blanks();
  HeaderLine h;
  const std::optional<std::uint64_t> values = count_of(s.digits(), 9);
  if (!values || !s.blanks() || !s.word_then_blanks(name) || !s.word_then_blanks("values") ||
      !s.word_then_blanks("follow") || !s.word_then_blanks("on")) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> lines = count_of(s.digits(), 9);
  if (!lines || !s.blanks() || !s.word("lines")) return std::nullopt;
  s.skip_blanks();
  s.take(',');
  s.skip_blanks();
  if (!s.word("format")) return std::nullopt;
  s.skip_blanks();
  if (!s.take('=')) return std::nullopt;
  h.layout_text = trim_blanks(s.rest());
  const std::optional<Layout> layout = parse_layout(h.layout_text);
  if (!layout) return std::nullopt;
  h.values = *values;
  h.lines = *lines;
  h.layout = *layout;
  return h;
}

// --- Exact decimals, for the interval and the code of an unknown value -------------------------

// digits (no leading or trailing zeros; none for zero) times ten to `exponent`.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
  bool operator==(const Decimal&) const = default;
};

// The exact value of a number parse_number accepted; nullopt when its exponent is out of reach.
std::optional<Decimal> decimal_of(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    d.negative = text[0] == '-';
    ++i;
  }
  std::int64_t shift = 0;
  bool fraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      fraction = true;
    } else {
      d.digits += text[i];
      shift -= fraction ? 1 : 0;
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size()) {
    ++i;
    const bool minus = text[i] == '-';
    if (!is_digit(text[i])) ++i;
    const std::optional<std::uint64_t> e = count_of(text.substr(i), 6);
    if (!e) return std::nullopt;
    exponent = minus ? -static_cast<std::int64_t>(*e) : static_cast<std::int64_t>(*e);
  }
  d.exponent = exponent + shift;
  const std::size_t lead = d.digits.find_first_not_of('0');
  if (lead == std::string::npos) return Decimal{};
  d.digits.erase(0, lead);
  while (d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

// The interval in seconds for `ms` milliseconds (positive), with the fewest decimals, at least
// three, that hold it exactly: 5 ms gives "0.005", 0.25 ms "0.00025". Nullopt beyond 10^9 s or
// 18 decimals.
std::optional<std::string> seconds_text(const Decimal& ms) {
  const std::int64_t e = ms.exponent - 3;
  const std::int64_t decimals = std::max<std::int64_t>(3, -e);
  if (decimals > 18 || static_cast<std::int64_t>(ms.digits.size()) + e > 9) return std::nullopt;
  std::string text = ms.digits + std::string(static_cast<std::size_t>(e + decimals), '0');
  const auto places = static_cast<std::size_t>(decimals);
  if (text.size() <= places) text.insert(0, places + 1 - text.size(), '0');
  text.insert(text.size() - places, ".");
  return text;
}

// --- Layouts and data lines ----------------------------------------------------------------

std::optional<unsigned> small_number(std::string_view digits) {
  const std::optional<std::uint64_t> n = count_of(digits, 4);
  if (!n || *n == 0 || *n > kMaxLayoutNumber) return std::nullopt;
  return static_cast<unsigned>(*n);
}

bool is_end_line(std::string_view record) {
  return starts_nocase(record, kEndLine);
}

// The channel an end line names: the words after "End-of-data for" up to the quantity word or
// the line's end, one blank between them ("Chan  1 acceleration" gives "Chan 1").
std::string end_line_channel(std::string_view record) {
  Scan s(record, kEndLine.size());
  std::string channel;
  for (s.skip_blanks(); !s.at_end(); s.skip_blanks()) {
    const std::string_view word = s.token();
    if (equal_nocase(word, "acceleration") || equal_nocase(word, "velocity") ||
        equal_nocase(word, "displacement") || equal_nocase(word, "raw")) {
      break;
    }
    if (!channel.empty()) channel += ' ';
    channel += word;
  }
  return channel;
}

// --- Values -------------------------------------------------------------------------------

// The check of a data line's fields, fast where the lines allow it.
class LineCheck {
 public:
  LineCheck(std::string_view bytes, const Layout& layout)
      : base_(bytes.data()), end_(bytes.data() + bytes.size()), layout_(layout) {
#if defined(COSMOS_HAVE_MASKS)
    shape_of_line_ = line_shape(layout.per_line, layout.width);
#endif
  }

  /// Checks the first `fields` fields of the line at `p` and writes their values at `out`; false
  /// when one is not a number of its form.
  bool fields(const char* p, unsigned fields, Value* out) {
    switch (layout_.form) {
      case FieldForm::integer:
        return line<FieldForm::integer>(p, fields, out);
      case FieldForm::fixed:
        return line<FieldForm::fixed>(p, fields, out);
      case FieldForm::exponent:
        return line<FieldForm::exponent>(p, fields, out);
    }
    return false;
  }

  /// Checks up to `most` full lines of `length` columns one after another from `p`, each ended
  /// by a line end of `eol` bytes (1: LF, 2: CR LF), its columns past the fields blank, and
  /// writes their values at `out`. Returns how many lines passed: the first that does not (a
  /// shorter line, the end line, a field that is no number) is left for the careful path.
  std::size_t lines(const char* p, std::size_t length, unsigned eol, std::uint64_t most,
                    Value* out) {
    switch (layout_.form) {
      case FieldForm::integer:
        return run<FieldForm::integer>(p, length, eol, most, out);
      case FieldForm::fixed:
        return run<FieldForm::fixed>(p, length, eol, most, out);
      case FieldForm::exponent:
        return run<FieldForm::exponent>(p, length, eol, most, out);
    }
    return 0;
  }

 private:
  // The whole line at once when the form has a check of bit masks, else field by field: first
  // against the shape of the last number met, then by the rule.
  template <FieldForm form>
  inline bool line(const char* p, unsigned fields, Value* out) {
#if defined(COSMOS_HAVE_MASKS)
    if constexpr (form != FieldForm::exponent) {
      if (fields == layout_.per_line) {
        Columns starts = 0;
        bool whole = false;
        if (shape_of_line_.fields != 0 &&
            static_cast<std::size_t>(end_ - p) >= shape_of_line_.chunks * 16u) {
          if constexpr (form == FieldForm::integer) {
            whole = integer_starts(p, shape_of_line_, starts);
          } else {
            whole = fixed_starts(p, shape_of_line_, starts);
          }
        }
        if (whole) {
          put_starts(p, starts, out);
          return true;
        }
      }
    }
#endif
    const unsigned width = layout_.width;
    for (unsigned f = 0; f < fields; ++f, p += width) {
      std::string_view number;
#if defined(__SSE2__)
      if (width <= 16 && static_cast<std::size_t>(end_ - p) >= 16) {
        if (!shape_.matches(p, number)) {
          if (!field_number(form, {p, width}, number)) return false;
          shape_.learn(p, width, number);
        }
        out[f] = value_of(number);
        continue;
      }
#endif
      if (!field_number(form, {p, width}, number)) return false;
      out[f] = value_of(number);
    }
    return true;
  }

  template <FieldForm form>
  __attribute__((flatten)) std::size_t run(const char* p, std::size_t length, unsigned eol,
                                           std::uint64_t most, Value* out) {
    const std::size_t stride = length + eol;
    const std::size_t full = std::size_t{layout_.per_line} * layout_.width;
    const unsigned per_line = layout_.per_line;
    std::size_t n = 0;
#if defined(__SSE2__)
    // One value a line ("(1E15.6)"): the line's shape alone, most often that of the line before.
    if (per_line == 1 && length == layout_.width && length <= 16) {
      const std::size_t readable = std::max<std::size_t>(stride, 16);
      for (; n < most; ++n, p += stride) {
        if (static_cast<std::size_t>(end_ - p) < readable) break;
        if (eol == 1 ? p[length] != '\n' : (p[length] != '\r' || p[length + 1] != '\n')) break;
        std::string_view number;
        if (!shape_.matches(p, number)) {
          if (!field_number(form, {p, length}, number)) break;
          shape_.learn(p, static_cast<unsigned>(length), number);
        }
        *out++ = value_of(number);
      }
      return n;
    }
#endif
    for (; n < most; ++n, p += stride, out += per_line) {
      if (static_cast<std::size_t>(end_ - p) < stride) break;
      if (eol == 1 ? p[length] != '\n' : (p[length] != '\r' || p[length + 1] != '\n')) break;
      if (!all_blank(p + full, length - full) || !line<form>(p, per_line, out)) break;
    }
    return n;
  }

  // True when the `n` bytes at `p` are blanks: eight at a time, then one by one.
  static bool all_blank(const char* p, std::size_t n) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020u;
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      if (x != kBlanks) return false;
    }
    for (; n > 0; --n, ++p) {
      if (*p != ' ') return false;
    }
    return true;
  }

  Value value_of(std::string_view number) const {
    return Value{static_cast<std::uint32_t>(number.data() - base_),
                 static_cast<std::uint32_t>(number.size())};
  }
#if defined(COSMOS_HAVE_MASKS)
  // Each start bit is the first column of the next field's number, which ends with its field.
  void put_starts(const char* p, Columns starts, Value* out) const {
    const auto at = static_cast<std::uint32_t>(p - base_);
    const std::uint32_t width = layout_.width;
    std::uint32_t field_end = width;
    auto lo = static_cast<std::uint64_t>(starts);
    auto hi = static_cast<std::uint64_t>(starts >> 64);
    for (; lo != 0; lo &= lo - 1, field_end += width) {
      const auto column = static_cast<std::uint32_t>(__builtin_ctzll(lo));
      *out++ = Value{at + column, field_end - column};
    }
    for (; hi != 0; hi &= hi - 1, field_end += width) {
      const auto column = 64u + static_cast<std::uint32_t>(__builtin_ctzll(hi));
      *out++ = Value{at + column, field_end - column};
    }
  }
  LineShape shape_of_line_;
#endif
#if defined(__SSE2__)
  FieldShape shape_;
#endif
  const char* base_;
  const char* end_;
  Layout layout_;
};

// What a record's values need: where they start and how they are laid out.
struct Data {
  DataLine line;
  std::size_t record = 0;  // of the data line
  Records::Mark values{};  // just after the data line
  std::uint64_t lines() const {
    return (line.count + line.layout.per_line - 1) / line.layout.per_line;
  }
};

// Reads the values of `data` from the record after its data line on, into `values`; nullopt
// when every one is a number of its field and there are exactly as many as the data line says.
std::optional<Refusal> read_values(Records& records, std::string_view bytes, const Data& data,
                                   std::vector<Value>& values) {
  const Layout& layout = data.line.layout;
  const std::uint64_t count = data.line.count;
  const std::uint64_t lines = data.lines();
  const std::uint64_t full_lines = count / layout.per_line;
  // Room for every value the rest of the file can hold (each takes `width` columns), but never
  // more: a damaged count must not reserve memory the file cannot fill.
  values.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(count, records.left() / layout.width + 1)));
  Value* const first = values.data();
  Value* out = first;
  LineCheck check(bytes, layout);
  std::size_t line_length = 0;  // of the last full line read on the careful path
  unsigned eol = 0;             // its line end: 1 LF, 2 CR LF, 0 none (the file's end)
  std::string_view record;
  const auto found = [&] { return number(static_cast<std::uint64_t>(out - first)); };
  for (std::uint64_t l = 0; l < lines;) {
    // Full lines as long as the last one read carefully, checked in a run without looking for
    // their line ends: a line end among the columns fails a check.
    if (eol != 0 && l < full_lines) {
      const std::size_t done =
          check.lines(bytes.data() + records.position(), line_length, eol, full_lines - l, out);
      if (done != 0) {
        records.back({records.position() + done * (line_length + eol), records.number() + done});
        out += done * layout.per_line;
        l += done;
        continue;
      }
    }
    const unsigned fields =
        l < full_lines ? layout.per_line : static_cast<unsigned>(count - l * layout.per_line);
    if (!records.next(record)) {
      return Refusal{records.number() + 1, "file ends inside the data: " + number(count) +
                                               " values expected after the data line of record " +
                                               number(data.record) + ", " + found() + " found"};
    }
    if (is_end_line(record)) {
      return Refusal{records.number(), "end line after " + found() +
                                           " values: the data line of record " +
                                           number(data.record) + " says " + number(count)};
    }
    const std::size_t need = std::size_t{fields} * layout.width;
    if (record.size() < need) {
      return Refusal{records.number(), "data line too short: " + number(fields) + " fields of " +
                                           number(layout.width) + " columns need " + number(need) +
                                           ", found " + number(record.size())};
    }
    if (!check.fields(record.data(), fields, out)) {
      for (unsigned f = 0; f < fields; ++f) {
        const std::string_view field = record.substr(std::size_t{f} * layout.width, layout.width);
        std::string_view n;
        if (!field_number(layout.form, field, n)) {
          return Refusal{records.number(),
                         "value " + number(static_cast<std::uint64_t>(out - first) + f + 1) +
                             " (field " + number(f + 1) + ") is not a number of " +
                             std::string(data.line.layout_text) + ": " + shown(trim_blanks(field))};
        }
      }
    }
    const std::string_view tail = trim_blanks(record.substr(need));
    out += fields;
    ++l;
    if (!tail.empty()) {
      return Refusal{
          records.number(),
          l < lines
              ? "data line has text after its " + number(fields) + " fields: " + shown(tail)
              : "text after the last of the " + number(count) + " values the data line of record " +
                    number(data.record) + " says: " + shown(tail)};
    }
    if (fields == layout.per_line) {
      line_length = record.size();
      const std::size_t after =
          static_cast<std::size_t>(record.data() - bytes.data()) + record.size();
      eol = after < bytes.size() && bytes[after] == '\r' ? 2 : after < bytes.size() ? 1 : 0;
    }
  }
  values.resize(static_cast<std::size_t>(out - first));
  return std::nullopt;
}

// --- Records ------------------------------------------------------------------------------

// A record read up to its values.
struct Record {
  Channel channel;  // all but its values and its name
  std::string station;
  std::string orientation;
  Data data;
};

// The text of a header's value `index` (from 1) and its record, when the header has it.
struct Picked {
  std::uint64_t index = 0;
  std::string_view text;
  std::size_t record = 0;
};

// Reads the lines of a header whose count line `h` is the last record taken: each holds its
// fields, each field a number of the header's layout, nothing after them.
std::optional<Refusal> read_header_values(Records& records, const HeaderLine& h,
                                          std::string_view name, Picked& picked) {
  const std::size_t count_record = records.number();
  const Layout& layout = h.layout;
  std::string_view record;
  for (std::uint64_t l = 0; l < h.lines; ++l) {
    if (!records.next(record)) {
      return Refusal{records.number() + 1, "file ends inside the " + std::string(name) +
                                               ": the line of record " + number(count_record) +
                                               " says " + number(h.lines) + " lines"};
    }
    const auto fields = static_cast<unsigned>(
        std::min<std::uint64_t>(layout.per_line, h.values - l * layout.per_line));
    const std::size_t need = std::size_t{fields} * layout.width;
    if (record.size() < need) {
      return Refusal{records.number(), std::string(name) + " line too short: " + number(fields) +
                                           " fields of " + number(layout.width) + " columns need " +
                                           number(need) + ", found " + number(record.size())};
    }
    for (unsigned f = 0; f < fields; ++f) {
      const std::string_view field = record.substr(std::size_t{f} * layout.width, layout.width);
      const std::uint64_t index = l * layout.per_line + f + 1;
      std::string_view n;
      if (!field_number(layout.form, field, n)) {
        return Refusal{records.number(), std::string(name) + " value " + number(index) +
                                             " is not a number of " + std::string(h.layout_text) +
                                             ": " + shown(trim_blanks(field))};
      }
      if (index == picked.index) {
        picked.text = n;
        picked.record = records.number();
      }
    }
    const std::string_view tail = trim_blanks(record.substr(need));
    if (!tail.empty()) {
      return Refusal{records.number(), std::string(name) + " line has text after its " +
                                           number(fields) + " values: " + shown(tail) +
                                           " (the line of record " + number(count_record) +
                                           " says " + number(h.values) + " values on " +
                                           number(h.lines) + " lines)"};
    }
  }
  return std::nullopt;
}

// Reads a header's count line (the next record) and its lines.
std::optional<Refusal> read_header(Records& records, std::string_view name, std::string_view word,
                                   Picked& picked) {
  std::string_view record;
  if (!records.next(record)) {
    return Refusal{records.number() + 1, "file ends before the " + std::string(name) + " line"};
  }
  const std::optional<HeaderLine> h = parse_header_line(record, word);
  if (!h) {
    return Refusal{records.number(),
                   "expected \"<n> " + std::string(word) +
                       " values follow on <k> lines, Format=(<layout>)\": " + shown(record)};
  }
  const std::uint64_t lines = (h->values + h->layout.per_line - 1) / h->layout.per_line;
  if (lines != h->lines) {
    return Refusal{records.number(), std::string(name) + ": " + number(h->values) + " values in " +
                                         std::string(h->layout_text) + " take " + number(lines) +
                                         " lines, not " + number(h->lines)};
  }
  if (picked.index > h->values) {
    return Refusal{records.number(), std::string(name) + " of " + number(h->values) +
                                         " values: no value " + number(picked.index) +
                                         " (the interval)"};
  }
  return read_header_values(records, *h, name, picked);
}

// Reads a record from its first line (the last record taken) to its data line.
std::optional<Refusal> read_record_header(Records& records, std::string_view bytes,
                                          std::string_view first_line, Record& r) {
  const std::size_t first_record = records.number();
  const std::optional<FirstLine> first = parse_first_line(first_line);
  if (!first) {
    return Refusal{first_record,
                   "not the first line of a COSMOS record (\"<kind> (Format v01.20 with <n> "
                   "text lines)\"): " +
                       shown(first_line)};
  }
  if (first->version != kVersion) {
    return Refusal{first_record, "COSMOS format v" + std::string(first->version) + ": only v" +
                                     std::string(kVersion) + " is read"};
  }
  if (first->text_lines < kCodesLine) {
    return Refusal{first_record, number(first->text_lines) + " text lines: the station (line " +
                                     number(kStationLine) + "), the orientation (line " +
                                     number(kOrientationLine) + ") and the codes of unknown " +
                                     "values (line " + number(kCodesLine) + ") need at least " +
                                     number(kCodesLine)};
  }
  std::string_view station_line;
  std::string_view orientation_line;
  std::string_view codes_line;
  std::string_view record;
  for (std::uint64_t i = 2; i <= first->text_lines; ++i) {
    if (!records.next(record)) {
      return Refusal{records.number() + 1, "file ends inside the text header: the first line " +
                                               std::string("(record ") + number(first_record) +
                                               ") says " + number(first->text_lines) + " lines"};
    }
    if (i == kStationLine) station_line = record;
    if (i == kOrientationLine) orientation_line = record;
    if (i == kCodesLine) codes_line = record;
  }
  const std::size_t line_of = first_record - 1;  // record of text line i: line_of + i

  // The station code: "Code:CE-23837".
  const std::size_t code = find_nocase(station_line, "code:");
  if (code == std::string_view::npos) {
    return Refusal{
        line_of + kStationLine,
        "text line 5: expected the station code (\"Code:<station>\"): " + shown(station_line)};
  }
  Scan station(station_line, code + 5);
  station.skip_blanks();
  r.station = station.token();
  if (r.station.empty()) {
    return Refusal{line_of + kStationLine, "text line 5: no station code after \"Code:\""};
  }
  // The orientation: "Sta Chan  1: 360 deg (Rcrdr Chan  1)".
  const std::size_t colon = orientation_line.find(':');
  if (colon == std::string_view::npos) {
    return Refusal{line_of + kOrientationLine,
                   "text line 9: expected the channel's orientation (\"Sta Chan <n>: "
                   "<orientation>\"): " +
                       shown(orientation_line)};
  }
  std::string_view orientation = orientation_line.substr(colon + 1);
  orientation = orientation.substr(0, find_nocase(orientation, "(rcrdr"));
  r.orientation = collapse(orientation);
  // The codes of an unknown value: "...unknown/unspecified:   -999, -999.00".
  std::optional<Decimal> unknown;
  std::string_view unknown_text;
  if (const std::size_t at = codes_line.rfind(':'); at != std::string_view::npos) {
    Scan s(codes_line, at + 1);
    s.skip_blanks();
    if (!s.take('-')) s.take('+');
    if (!s.digits().empty()) {
      s.skip_blanks();
      const bool comma = s.take(',');
      s.skip_blanks();
      if (comma && series::parse_number(s.token(), unknown_text) && trim_blanks(s.rest()).empty()) {
        unknown = decimal_of(unknown_text);
      }
    }
  }
  if (!unknown) {
    return Refusal{line_of + kCodesLine,
                   "text line 13: expected the codes of an unknown value (\"...: -999, "
                   "-999.00\"): " +
                       shown(codes_line)};
  }

  Picked none;
  if (auto refusal = read_header(records, "integer header", "integer-header", none)) {
    return refusal;
  }
  Picked interval{kIntervalValue, {}, 0};
  if (auto refusal = read_header(records, "real header", "real-header", interval)) {
    return refusal;
  }
  // Comments: "4 Comment line(s) follow, each starting with a "|":".
  if (!records.next(record)) {
    return Refusal{records.number() + 1, "file ends before the comment line"};
  }
  Scan comments(record);
  comments.skip_blanks();
  const std::optional<std::uint64_t> c = count_of(comments.digits(), 9);
  if (!c || !comments.blanks() || !comments.word("comment")) {
    return Refusal{
        records.number(),
        "expected \"<n> Comment line(s) follow, each starting with a \"|\"\": " + shown(record)};
  }
  const std::size_t comment_record = records.number();
  for (std::uint64_t i = 1; i <= *c; ++i) {
    if (!records.next(record)) {
      return Refusal{records.number() + 1, "file ends inside the comments: the line of record " +
                                               number(comment_record) + " says " + number(*c)};
    }
    if (record.empty() || record[0] != '|') {
      return Refusal{records.number(), "comment " + number(i) + " of the " + number(*c) +
                                           " the line of record " + number(comment_record) +
                                           " says does not start with \"|\": " + shown(record)};
    }
  }

  // The data line.
  if (!records.next(record)) {
    return Refusal{records.number() + 1, "file ends before the data line"};
  }
  std::string why;
  const std::optional<DataLine> data = parse_data_line(record, why);
  if (!data) return Refusal{records.number(), "data line: " + why};
  r.data.line = *data;
  r.data.record = records.number();
  r.data.values = records.mark();

  // The interval, in milliseconds.
  const std::optional<Decimal> ms = decimal_of(interval.text);
  if (ms && *ms == *unknown) {
    return Refusal{interval.record, "interval unknown: real-header value 62 is " +
                                        std::string(interval.text) +
                                        ", the code of an unknown value"};
  }
  if (ms && (ms->negative || ms->digits.empty())) {
    return Refusal{interval.record, "interval not positive: real-header value 62 is " +
                                        std::string(interval.text) + " ms"};
  }
  const std::optional<std::string> seconds = ms ? seconds_text(*ms) : std::nullopt;
  if (!seconds) {
    return Refusal{interval.record, "interval out of range: real-header value 62 is " +
                                        std::string(interval.text) + " ms"};
  }

  Channel& channel = r.channel;
  channel.bytes = bytes;
  channel.quantity = data->quantity;
  channel.unit = data->unit;
  channel.interval = *seconds;
  channel.first_record = first_record;
  channel.descriptor_record = interval.record;
  channel.width = data->layout.width;
  channel.form = data->layout.form == FieldForm::fixed ? series::Form::fixed : series::Form::any;
  return std::nullopt;
}

std::string held_words(unsigned held) {
  std::vector<std::string_view> words;
  for (Quantity q : {Quantity::accel, Quantity::veloc, Quantity::displ}) {
    if (held & (1u << static_cast<unsigned>(q))) words.push_back(series::quantity_word(q));
  }
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace

std::optional<Layout> parse_layout(std::string_view text) {
  Scan s(text);
  if (!s.take('(')) return std::nullopt;
  const std::optional<unsigned> per_line = small_number(s.digits());
  if (!per_line || s.at_end()) return std::nullopt;
  Layout layout;
  const char letter = lower(s.rest()[0]);
  if (letter == 'i') {
    layout.form = FieldForm::integer;
  } else if (letter == 'f') {
    layout.form = FieldForm::fixed;
  } else if (letter == 'e') {
    layout.form = FieldForm::exponent;
  } else {
    return std::nullopt;
  }
  s.word(std::string_view(&letter, 1));
  const std::optional<unsigned> width = small_number(s.digits());
  if (!width) return std::nullopt;
  if (layout.form != FieldForm::integer && (!s.take('.') || s.digits().empty())) {
    return std::nullopt;
  }
  if (!s.take(')') || !s.at_end()) return std::nullopt;
  layout.per_line = *per_line;
  layout.width = *width;
  return layout;
}

std::optional<DataLine> parse_data_line(std::string_view record, std::string& why) {
  why.clear();
  DataLine d;
  Scan s(record);
  s.skip_blanks();
  const std::string_view count = s.digits();
  const std::size_t pts = find_nocase(record, " pts", s.pos());
  if (count.empty() || !s.blanks() || pts == std::string_view::npos || pts < s.pos()) {
    why =
        "expected \"<npts> <quantity> pts, approx <s> secs, units=<unit>(<code>),"
        "Format=(<layout>)\": " +
        shown(record);
    return std::nullopt;
  }
  const std::string_view quantity = trim_blanks(record.substr(s.pos(), pts - s.pos()));
  if (equal_nocase(quantity, "acceleration") || equal_nocase(quantity, "raw accel.")) {
    d.quantity = Quantity::accel;
  } else if (equal_nocase(quantity, "velocity")) {
    d.quantity = Quantity::veloc;
  } else if (equal_nocase(quantity, "displacement")) {
    d.quantity = Quantity::displ;
  } else {
    why = "quantity " + shown(quantity) +
          " is not acceleration, raw accel., velocity or displacement";
    return std::nullopt;
  }
  const std::optional<std::uint64_t> n = count_of(count, 10);
  if (!n) {
    why = "too many values: " + std::string(count);
    return std::nullopt;
  }
  if (*n == 0) {
    why = "0 values";
    return std::nullopt;
  }
  d.count = *n;
  const std::size_t units = find_nocase(record, "units", pts + 4);
  if (units == std::string_view::npos) {
    why = "no \"units=\" after \"pts\": " + shown(record);
    return std::nullopt;
  }
  s = Scan(record, units + 5);
  s.skip_blanks();
  const std::size_t open = record.find('(', s.pos());
  if (!s.take('=') || open == std::string_view::npos) {
    why = "expected \"units=<unit>(<code>)\": " + shown(record.substr(units));
    return std::nullopt;
  }
  d.unit = trim_blanks(record.substr(s.pos(), open - s.pos()));
  if (!d.unit.empty() && d.unit.back() == '.')
    d.unit = trim_blanks(d.unit.substr(0, d.unit.size() - 1));
  if (d.unit.empty()) {
    why = "no unit after \"units=\"";
    return std::nullopt;
  }
  s = Scan(record, open + 1);
  if (s.digits().empty() || !s.take(')')) {
    why = "expected the unit's code in parentheses after " + shown(d.unit) + ": " +
          shown(record.substr(open));
    return std::nullopt;
  }
  s.skip_blanks();
  s.take(',');
  s.skip_blanks();
  if (!s.word("format")) {
    why = "expected \"Format=(<layout>)\" after the unit: " + shown(s.rest());
    return std::nullopt;
  }
  s.skip_blanks();
  if (!s.take('=')) {
    why = "expected \"=\" after \"Format\": " + shown(s.rest());
    return std::nullopt;
  }
  const std::string_view layout_text = trim_blanks(s.rest());
  const std::optional<Layout> layout = parse_layout(layout_text);
  if (!layout) {
    why = "layout " + shown(layout_text) + " is not (rIw), (rFw.d) or (rEw.d)";
    return std::nullopt;
  }
  d.layout = *layout;
  d.layout_text = layout_text;
  return d;
}

bool looks_like(std::string_view bytes) {
  // A first line is short: one longer than the looked-at part is none.
  bytes = bytes.substr(0, 64 * 1024);
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  return parse_first_line(first).has_value();
}

Reading read_cosmos(std::string_view bytes, Quantity wanted, series::Fallback fallback) {
  if (bytes.size() > series::kMaxFileBytes) return refuse({1, "file larger than 4 GiB"});
  Records records(bytes);
  std::string_view line;
  if (!records.next(line)) return refuse({1, "empty file: expected a COSMOS record"});
  Reading reading;
  std::vector<Record> others;  // records of other quantities: their values not yet checked
  unsigned held = 0;           // bit q: a record of quantity q
  std::size_t first_data_record = 0;
  std::vector<Value> scratch;
  for (;;) {
    Record r;
    if (auto refusal = read_record_header(records, bytes, line, r)) return refuse(*refusal);
    const Data& data = r.data;
    held |= 1u << static_cast<unsigned>(data.line.quantity);
    if (first_data_record == 0) first_data_record = data.record;
    const bool keep = data.line.quantity == wanted;
    // A record of another quantity is passed by its number of lines; when its end line is not
    // where they end, its values are read to say what is wrong.
    bool passed = !keep && records.skip(data.lines()) && records.next(line) && is_end_line(line);
    if (!passed) {
      records.back(data.values);
      if (auto refusal = read_values(records, bytes, data, keep ? r.channel.values : scratch)) {
        return refuse(*refusal);
      }
      if (!records.next(line)) {
        return refuse({records.number() + 1,
                       "file ends before the end line (\"End-of-data for "
                       "...\") of the record of record " +
                           number(r.channel.first_record)});
      }
      if (!is_end_line(line)) {
        return refuse({records.number(),
                       "expected the end line (\"End-of-data for ...\") after "
                       "the " +
                           number(data.line.count) + " values the data line of record " +
                           number(data.record) + " says: found " + shown(line)});
      }
    }
    const std::string channel = end_line_channel(line);
    std::string name = r.station;
    if (!channel.empty()) name += " " + channel;
    if (!r.orientation.empty()) name += ": " + r.orientation;
    r.channel.line = std::move(name);
    if (keep) {
      reading.channels.push_back(std::move(r.channel));
    } else {
      others.push_back(std::move(r));
    }
    if (records.only_blank_left()) break;
    records.next(line);
    if (!parse_first_line(line)) {
      return refuse({records.number(),
                     "expected the first line of a record (\"<kind> (Format v01.20 with <n> "
                     "text lines)\") or the end of the file: " +
                         shown(line)});
    }
  }
  if (!reading.channels.empty()) return reading;
  const bool one_quantity = (held & (held - 1)) == 0;
  if (!one_quantity || fallback == series::Fallback::refuse) {
    return refuse({first_data_record, "holds " + held_words(held) + ", not " +
                                          std::string(series::quantity_word(wanted))});
  }
  for (Record& r : others) {
    records.back(r.data.values);
    if (auto refusal = read_values(records, bytes, r.data, r.channel.values)) {
      return refuse(*refusal);
    }
    reading.channels.push_back(std::move(r.channel));
  }
  return reading;
}

}  // namespace cosmos
