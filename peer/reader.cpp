#include "peer/reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "series/scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace peer {

namespace {

using namespace series::scan;

using series::Quantity;
using series::Reading;
using series::Refusal;
using series::Value;

constexpr std::size_t kNameRecord = 2;
constexpr std::size_t kQuantityRecord = 3;
constexpr std::size_t kCountRecord = 4;
constexpr int kMaxExponent = 40;  // of a DT with an exponent: keeps its decimal text short

Reading refuse(std::size_t record, std::string what) {
  Reading r;
  r.refusal = Refusal{record, std::move(what)};
  return r;
}

// The records of a file: a line feed ends one, and any carriage returns directly before it (or
// before the end of the file) belong to the line end.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& record) {
    if (pos_ >= text_.size()) return false;
    const std::size_t lf = text_.find('\n', pos_);
    const std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
    record = text_.substr(pos_, end - pos_);
    while (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// Record `i` (from 1) of the first ones, or nullopt past the end of the file.
std::optional<std::string_view> head_record(std::string_view bytes, std::size_t i) {
  Lines lines(bytes);
  std::string_view record;
  while (lines.next(record)) {
    if (lines.number() == i) return record;
  }
  return std::nullopt;
}

// Where `w` (lower case) first stands in `s` from `from` on, in any letter case; npos if nowhere.
std::size_t find_word(std::string_view s, std::string_view w, std::size_t from) {
  for (std::size_t i = from; i < s.size() && s.size() - i >= w.size(); ++i) {
    Scan at(s.substr(i));
    if (at.word(w)) return i;
  }
  return std::string_view::npos;
}

constexpr std::string_view kQuantityWords[] = {"acceleration", "velocity", "displacement"};

// The quantity word at the scan's place, followed by a blank or the end.
std::optional<Quantity> quantity_word(Scan& s) {
  for (Quantity q : {Quantity::accel, Quantity::veloc, Quantity::displ}) {
    Scan t = s;
    if (t.word(kQuantityWords[static_cast<std::size_t>(q)]) && (t.at_end() || t.peek() == ' ')) {
      s = t;
      return q;
    }
  }
  return std::nullopt;
}

// The text of a DT with an exponent, in decimals: exactly the same number, with the fewest
// decimals that hold it but at least three. `whole` and `fraction` are the mantissa's digits
// before and after its point.
std::string decimal_text(std::string_view whole, std::string_view fraction, int exponent) {
  std::string digits = std::string(whole) + std::string(fraction);
  long point = static_cast<long>(whole.size()) + exponent;  // of the point, within `digits`
  std::string integer;
  std::string decimals;
  if (point <= 0) {
    decimals = std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    integer = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    integer = digits.substr(0, static_cast<std::size_t>(point));
    decimals = digits.substr(static_cast<std::size_t>(point));
  }
  const std::size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "0" : integer.substr(first);
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  if (decimals.size() < 3) decimals.append(3 - decimals.size(), '0');
  return integer + "." + decimals;
}

// DT as written: digits with at most one point and at least one digit, then optionally an
// exponent.
struct Dt {
  std::string_view text;
  std::string_view whole;
  std::string_view fraction;
  std::string_view exponent;  ///< its digits, empty without one
  bool minus = false;         ///< of the exponent
};

// DT at the scan's place, its form only.
bool dt_number(Scan& s, std::string_view record, Dt& dt) {
  const std::size_t start = s.position();
  dt.whole = s.digits();
  const bool point = s.take('.');
  dt.fraction = point ? s.digits() : std::string_view{};
  if (dt.whole.empty() && dt.fraction.empty()) return false;
  if (lower(s.peek()) == 'e') {
    s.take(s.peek());
    dt.minus = s.take('-');
    if (!dt.minus) s.take('+');
    dt.exponent = s.digits();
    if (dt.exponent.empty()) return false;
  }
  dt.text = record.substr(start, s.position() - start);
  return true;
}

// The interval DT gives, or nullopt with `why`: a zero, or an exponent out of range.
std::optional<std::string> dt_interval(const Dt& dt, std::string& why) {
  const auto zero = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c == '0'; });
  };
  if (zero(dt.whole) && zero(dt.fraction)) {
    why = "DT is zero: " + shown(dt.text);
    return std::nullopt;
  }
  if (dt.exponent.empty()) return std::string(dt.text);
  std::string_view e = dt.exponent;
  while (e.size() > 1 && e.front() == '0') e.remove_prefix(1);
  int exponent = 0;
  if (e.size() <= 2) {
    for (char c : e) exponent = exponent * 10 + (c - '0');
  }
  if (e.size() > 2 || exponent > kMaxExponent) {
    why = "DT out of range: " + shown(dt.text);
    return std::nullopt;
  }
  return decimal_text(dt.whole, dt.fraction, dt.minus ? -exponent : exponent);
}

// The shape of a data record that was read and found good, to take the records after it that
// have the same shape at a glance: sixteen bytes at a time, each byte compared with what the
// shape allows at its place. A record has the same shape when its line end is in the same place
// and each byte is of the same kind: a digit where a digit was, a sign ('+' or '-') where a
// sign was, the exponent letter in either case, the same point, blank or line-end character
// elsewhere. So its values are numbers of the same form in the same columns. One freedom: a
// leading sign may come or go before a value (its place blank or a sign, the place before it
// blank), which keeps the value a number and the values apart: this is how the records of a
// real file differ most.
class Shape {
 public:
  static constexpr std::size_t kBlocks = 8;  // records of up to 128 bytes, line end included
  static constexpr std::size_t kMaxValues = kBlocks * 16 / 2;

  /// Takes the shape of a good record of `values` numbers: `record` its bytes, `line_end` the
  /// length of its line end, which follows them. False when it is too long to be taken.
  bool take(const char* record, std::size_t content, std::size_t line_end, std::size_t values) {
    length_ = content + line_end;
    if (length_ > kBlocks * 16 || values > kMaxValues) return false;
    blocks_ = (length_ + 15) / 16;
    values_ = 0;
    for (std::size_t i = 0; i < blocks_ * 16; ++i) {
      const char c = i < length_ ? record[i] : '\0';
      chars_[i] = static_cast<unsigned char>(c);
      digit_[i] = i < length_ && is_digit(c) ? 0xff : 0;
      sign_[i] = i < length_ && (c == '+' || c == '-') ? 0xff : 0;
      letter_[i] = i < length_ && lower(c) == 'e' ? 0x20 : 0;
      if (letter_[i] != 0) chars_[i] = 'e';
      free_[i] = i < length_ ? 0 : 0xff;
    }
    for (std::size_t i = 0; i < content;) {
      if (record[i] == ' ') {
        ++i;
        continue;
      }
      const std::size_t start = i;
      while (i < content && record[i] != ' ') ++i;
      if (values_ == values) return false;
      const bool signed_value = record[start] == '+' || record[start] == '-';
      const std::size_t core = start + (signed_value ? 1 : 0);
      // The place before the digits may hold a sign or a blank when the place before that is
      // blank (or there is none): the value then neither touches nor joins the one before.
      const bool free_sign =
          signed_value || (start >= 1 && (start == 1 || record[start - 2] == ' '));
      if (free_sign) {
        sign_[core - 1] = 0xff;
        chars_[core - 1] = ' ';
      }
      core_[values_] = static_cast<std::uint16_t>(core);
      end_[values_] = static_cast<std::uint16_t>(i);
      free_sign_[values_] = free_sign ? 1 : 0;
      ++values_;
    }
    return values_ == values;
  }

  std::size_t length() const { return length_; }
  std::size_t values() const { return values_; }

#if defined(__SSE2__)
  /// True when the record at `p` has this shape; `p` must have blocks() * 16 readable bytes.
  bool matches(const char* p) const {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i minus = _mm_set1_epi8('-');
    __m128i all = _mm_set1_epi8(-1);
    for (std::size_t b = 0; b < blocks_; ++b) {
      const auto at = [&](const unsigned char* a) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(a + 16 * b));
      };
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * b));
      const __m128i t = _mm_sub_epi8(v, zero);
      const __m128i digit = _mm_cmpeq_epi8(_mm_max_epu8(t, nine), nine);
      const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(v, plus), _mm_cmpeq_epi8(v, minus));
      const __m128i same = _mm_cmpeq_epi8(_mm_or_si128(v, at(letter_)), at(chars_));
      const __m128i good = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(digit, at(digit_)), _mm_and_si128(sign, at(sign_))),
          _mm_or_si128(same, at(free_)));
      all = _mm_and_si128(all, good);
    }
    return _mm_movemask_epi8(all) == 0xffff;
  }
#endif

  std::size_t blocks() const {
    return blocks_;
  }

  /// Writes the values of a record of this shape at `p` (`offset` from the file's start) to
  /// `out`; returns the longest.
  std::size_t values_of(const char* p, std::uint32_t offset, Value* out) const {
    std::size_t longest = 0;
    for (std::size_t k = 0; k < values_; ++k) {
      const std::size_t core = core_[k];
      const std::size_t f = free_sign_[k];
      const std::size_t start = core - (f & static_cast<std::size_t>(p[core - f] != ' '));
      const std::size_t length = end_[k] - start;
      longest = std::max(longest, length);
      out[k] =
          Value{offset + static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)};
    }
    return longest;
  }

 private:
  std::size_t length_ = 0;  // bytes compared: the record and its line end
  std::size_t blocks_ = 0;
  std::size_t values_ = 0;
  alignas(16) unsigned char chars_[kBlocks * 16];   // the byte due, where no kind is tested
  alignas(16) unsigned char digit_[kBlocks * 16];   // 0xff: any digit
  alignas(16) unsigned char sign_[kBlocks * 16];    // 0xff: '+' or '-'
  alignas(16) unsigned char letter_[kBlocks * 16];  // 0x20: the exponent letter, either case
  alignas(16) unsigned char free_[kBlocks * 16];    // 0xff: past the record, not compared
  std::uint16_t core_[kMaxValues];                  // where each value's digits start
  std::uint16_t end_[kMaxValues];                   // where each value ends
  unsigned char free_sign_[kMaxValues];             // 1: a sign may come or go before it
};

#if defined(__SSE2__)
unsigned mask_of(__m128i m) {
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// Reads the value at `p` sixteen bytes at once: `length` up to the first blank, line feed or
// carriage return, and whether those characters are a number, by masks of their kinds. False
// when the value is 16 characters or longer (then it is read character by character). `p` must
// have 16 readable bytes.
bool quick_number(const char* p, std::size_t& length, bool& number) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const unsigned stop = mask_of(_mm_or_si128(_mm_or_si128(is(' '), is('\n')), is('\r')));
  if (stop == 0) return false;
  length = static_cast<std::size_t>(__builtin_ctz(stop));
  const unsigned within = (1u << length) - 1;
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const unsigned digit = mask_of(_mm_cmpeq_epi8(_mm_max_epu8(t, nine), nine)) & within;
  const unsigned point = mask_of(is('.')) & within;
  const unsigned sign = mask_of(_mm_or_si128(is('+'), is('-'))) & within;
  const unsigned e =
      mask_of(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'))) & within;
  // Before the exponent letter (all when there is none), and after it.
  const unsigned mantissa = within & (e - 1u);
  const unsigned exponent = within & ~mantissa & ~e;
  const unsigned points = point & mantissa;
  const unsigned bad = (within & ~(digit | point | sign | e)) | (e & (e - 1u)) |
                       (sign & mantissa & ~1u) | (sign & exponent & ~(e << 1)) |
                       (point & exponent) | (points & (points - 1u));
  number = bad == 0 && (digit & mantissa) != 0 && (e == 0 || (digit & exponent) != 0);
  return true;
}
#endif

// The values after record 4, one record after another: each record read by the rule, or, when
// it has the shape of the last good full record, at a glance.
class ValueScan {
 public:
  ValueScan(std::string_view bytes, const char* from, const char* end, std::uint64_t npts,
            Value* out)
      : base_(bytes.data()),
        readable_(bytes.data() + bytes.size()),
        p_(from),
        end_(end),
        npts_(npts),
        out_(out) {}

  /// Reads to the end of the file; a refusal when the values are not NPTS numbers.
  std::optional<Refusal> run() {
    while (p_ < end_) {
#if defined(__SSE2__)
      if (shaped_ && npts_ - n_ >= shape_.values() &&
          static_cast<std::size_t>(readable_ - p_) >= shape_.blocks() * 16 &&
          shape_.length() <= static_cast<std::size_t>(end_ - p_) && shape_.matches(p_)) {
        ++number_;
        width_ = std::max(width_,
                          shape_.values_of(p_, static_cast<std::uint32_t>(p_ - base_), out_ + n_));
        n_ += shape_.values();
        p_ += shape_.length();
        ++hits_;
        continue;
      }
#endif
      if (std::optional<Refusal> refusal = record()) return refusal;
    }
    if (n_ < npts_) {
      return Refusal{number_ + 1, "file ends after " + std::to_string(n_) + " of the " +
                                      std::to_string(npts_) + " values (NPTS)"};
    }
    return std::nullopt;
  }

  unsigned width() const {
    return static_cast<unsigned>(width_);
  }

 private:
  // True when the carriage returns at `p` end the record: a line feed or the end of the text
  // follows them.
  bool line_end(const char* p) const {
    while (p < end_ && *p == '\r') ++p;
    return p == end_ || *p == '\n';
  }

  // Reads a number at `p` character by character, moving `p` past the characters taken: an
  // optional sign, digits with at most one point, an optional exponent. True when they are one
  // and a blank or the line end follows them.
  bool scalar_number(const char*& p) const {
    if (*p == '-' || *p == '+') ++p;
    const char* const d = p;
    while (p < end_ && is_digit(*p)) ++p;
    bool ok = p > d;
    if (p < end_ && *p == '.') {
      const char* const f = ++p;
      while (p < end_ && is_digit(*p)) ++p;
      ok = ok || p > f;
    }
    if (ok && p < end_ && lower(*p) == 'e') {
      ++p;
      if (p < end_ && (*p == '-' || *p == '+')) ++p;
      const char* const e = p;
      while (p < end_ && is_digit(*p)) ++p;
      ok = p > e;
    }
    return ok && (p == end_ || *p == ' ' || *p == '\n' || (*p == '\r' && line_end(p)));
  }

  // Reads one record by the rule: numbers separated by blanks up to the line end.
  std::optional<Refusal> record() {
    ++number_;
    if (shaped_) {
      // A shape that no record after it had: wait longer before taking the next one, so that a
      // file whose records all differ costs little more than reading them by the rule.
      backoff_ = hits_ == 0 ? std::min<std::size_t>(backoff_ * 2 + 1, kMaxBackoff) : 0;
      wait_ = backoff_;
      shaped_ = false;
    }
    const char* const start = p_;
    const char* content_end = nullptr;  // where the line end starts, when there is one
    std::size_t in_record = 0;
    const char* p = p_;
    for (;;) {
#if defined(__SSE2__)
      for (; readable_ - p >= 16; p += 16) {  // blanks, sixteen at a time
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned other = ~mask_of(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))) & 0xffffu;
        if (other != 0) {
          p = std::min(p + __builtin_ctz(other), end_);
          break;
        }
      }
#endif
      while (p < end_ && *p == ' ') ++p;
      if (p >= end_) {
        p = end_;
        break;
      }
      if (*p == '\n') {
        content_end = p;
        ++p;
        break;
      }
      if (*p == '\r' && line_end(p)) {
        const char* q = p;
        while (q < end_ && *q == '\r') ++q;
        if (q < end_) content_end = p;
        p = q < end_ ? q + 1 : q;
        break;
      }
      // A number: an optional sign, digits with at most one point, an optional exponent, then
      // a blank or the line end.
      const char* const t = p;
      bool ok = false;
      std::size_t quick = 0;
#if defined(__SSE2__)
      if (readable_ - p >= 16 && quick_number(p, quick, ok) && p + quick < end_) {
        p += quick;
        ok = ok && (*p != '\r' || line_end(p));
      } else {
        quick = 0;
      }
#endif
      if (quick == 0) ok = scalar_number(p);
      if (!ok) {
        while (p < end_ && *p != ' ' && *p != '\n') {
          if (*p != '\r') {
            ++p;
            continue;
          }
          const char* q = p;  // a run of carriage returns: the line end, or of the value
          while (q < end_ && *q == '\r') ++q;
          if (q == end_ || *q == '\n') break;
          p = q;
        }
        const std::string_view token(t, static_cast<std::size_t>(p - t));
        if (n_ == npts_) {
          return Refusal{number_, "text after the last of the " + std::to_string(npts_) +
                                      " values (NPTS): " + shown(token)};
        }
        return Refusal{number_, "value " + std::to_string(in_record + 1) +
                                    " of the record is not a number: " + shown(token)};
      }
      if (n_ == npts_) {
        return Refusal{number_, "more values than NPTS (" + std::to_string(npts_) + ")"};
      }
      if (short_record_ != 0) {
        if (short_count_ == 0) return Refusal{short_record_, "a blank record among the values"};
        return Refusal{short_record_, std::to_string(short_count_) +
                                          " values where each record before holds " +
                                          std::to_string(per_record_)};
      }
      ++in_record;
      if (per_record_ != 0 && in_record > per_record_) {
        return Refusal{number_, "more than " + std::to_string(per_record_) +
                                    " values: each record before holds " +
                                    std::to_string(per_record_)};
      }
      const auto length = static_cast<std::size_t>(p - t);
      width_ = std::max(width_, length);
      out_[n_++] = Value{static_cast<std::uint32_t>(t - base_), static_cast<std::uint32_t>(length)};
    }
    p_ = p;
    if (n_ < npts_ && short_record_ == 0) {
      if (in_record == 0) {
        short_record_ = number_;
        short_count_ = 0;
      } else if (per_record_ == 0) {
        per_record_ = in_record;
      } else if (in_record < per_record_) {
        short_record_ = number_;
        short_count_ = in_record;
      }
    }
    // A full record with a line end gives the shape for the records after it.
    if (content_end != nullptr && in_record != 0 && in_record == per_record_ &&
        short_record_ == 0 && n_ < npts_) {
      if (wait_ > 0) {
        --wait_;
      } else {
        shaped_ = shape_.take(start, static_cast<std::size_t>(content_end - start),
                              static_cast<std::size_t>(p - content_end), in_record);
        hits_ = 0;
      }
    }
    return std::nullopt;
  }

  const char* const base_;      // the file's first byte: offsets count from it
  const char* const readable_;  // the end of the file's bytes, padding included
  const char* p_;               // the next record
  const char* const end_;       // the end of the text
  const std::uint64_t npts_;
  Value* const out_;
  std::uint64_t n_ = 0;                // values read
  std::size_t number_ = kCountRecord;  // of the last record read
  std::size_t per_record_ = 0;         // values in each record but the last, from the first
  std::size_t short_record_ = 0;       // a record with fewer values, before the end
  std::size_t short_count_ = 0;        // and how many it holds
  std::size_t width_ = 0;              // the longest value
  static constexpr std::size_t kMaxBackoff = 64;
  Shape shape_;
  bool shaped_ = false;      // shape_ holds the shape of a good full record
  std::size_t hits_ = 0;     // records of that shape since
  std::size_t backoff_ = 0;  // records to wait before taking a shape again, after a useless one
  std::size_t wait_ = 0;
};

}  // namespace

std::optional<QuantityLine> parse_quantity_line(std::string_view record, std::string& why) {
  why.clear();
  Scan s(record);
  s.skip_blanks();
  QuantityLine line;
  const std::optional<Quantity> q = quantity_word(s);
  if (!q) {
    why = "no quantity: expected ACCELERATION, VELOCITY or DISPLACEMENT first, found " +
          shown(record);
    return std::nullopt;
  }
  line.quantity = *q;
  // "IN UNITS OF" as words anywhere after the quantity.
  for (std::size_t at = s.position(); at < record.size(); ++at) {
    if (record[at - 1] != ' ') continue;
    Scan u(record.substr(at));
    if (!u.word("in") || !u.blanks() || !u.word("units") || !u.blanks() || !u.whole_word("of")) {
      continue;
    }
    u.skip_blanks();
    std::string_view unit = u.token();
    if (!unit.empty() && (unit.back() == '.' || unit.back() == ',')) unit.remove_suffix(1);
    if (unit.empty()) {
      why = "no unit after \"IN UNITS OF\": " + shown(record);
      return std::nullopt;
    }
    line.unit = unit;
    return line;
  }
  why = "no unit: expected \"IN UNITS OF <unit>\" after the quantity, found " + shown(record);
  return std::nullopt;
}

std::optional<CountLine> parse_count_line(std::string_view record, std::string& why) {
  why.clear();
  Scan s(record);
  s.skip_blanks();
  std::string_view count;
  Dt dt;
  bool spelled = false;
  if (s.word("npts")) {  // NPTS= 7999, DT= .0050 SEC
    s.skip_blanks();
    if (s.take('=')) {
      s.skip_blanks();
      count = s.digits();
      const bool blank = s.blanks();
      const bool comma = s.take(',');
      s.skip_blanks();
      if (!count.empty() && (blank || comma) && s.word("dt")) {
        s.skip_blanks();
        if (s.take('=')) {
          s.skip_blanks();
          spelled = dt_number(s, record, dt) && (s.at_end() || s.peek() == ' ' || s.peek() == ',');
        }
      }
    }
  } else {  // 4096 0.0100 NPTS, DT
    count = s.digits();
    if (!count.empty() && s.blanks() && dt_number(s, record, dt) && s.blanks() &&
        s.whole_word("npts")) {
      s.skip_blanks();
      s.take(',');
      s.skip_blanks();
      spelled = s.whole_word("dt");
    }
  }
  if (!spelled) {
    why =
        "no NPTS and DT: expected \"NPTS= <count>, DT= <seconds>\" or \"<count> <seconds> NPTS, "
        "DT\", found " +
        shown(record);
    return std::nullopt;
  }
  CountLine line;
  while (count.size() > 1 && count.front() == '0') count.remove_prefix(1);
  if (count.size() > 18) {
    why = "NPTS too large: " + shown(count);
    return std::nullopt;
  }
  for (char c : count) line.count = line.count * 10 + static_cast<std::uint64_t>(c - '0');
  if (line.count == 0) {
    why = "NPTS is 0: no values";
    return std::nullopt;
  }
  std::optional<std::string> interval = dt_interval(dt, why);
  if (!interval) return std::nullopt;
  line.interval = std::move(*interval);
  return line;
}

bool looks_like(std::string_view bytes) {
  if (const auto r4 = head_record(bytes, kCountRecord)) {
    const std::size_t npts = find_word(*r4, "npts", 0);
    if (npts != std::string_view::npos &&
        find_word(*r4, "dt", npts + 4) != std::string_view::npos) {
      return true;
    }
  }
  if (const auto r3 = head_record(bytes, kQuantityRecord)) {
    Scan s(*r3);
    s.skip_blanks();
    if (quantity_word(s) && s.blanks() && s.word("time") && s.blanks() &&
        (s.whole_word("series") || s.whole_word("history"))) {
      return true;
    }
  }
  return false;
}

Reading read_peer(std::string_view bytes, Quantity wanted, series::Fallback fallback) {
  if (bytes.size() > series::kMaxFileBytes) return refuse(1, "file larger than 4 GiB");
  std::string_view text = bytes;
  while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);  // DOS end padding

  Lines lines(text);
  std::string_view record;
  std::string why;
  series::Channel channel;
  channel.bytes = bytes;
  channel.first_record = 1;
  channel.descriptor_record = kCountRecord;
  channel.form = series::Form::any;
  constexpr std::string_view kExpected[] = {"", "a title", "the record's name",
                                            "the quantity and unit", "NPTS and DT"};
  QuantityLine quantity;
  CountLine count;
  for (std::size_t i = 1; i <= kCountRecord; ++i) {
    if (!lines.next(record)) {
      if (i == kCountRecord) return refuse(i, "no NPTS and DT: the file ends after record 3");
      return refuse(i, "file ends before record " + std::to_string(i) + " (" +
                           std::string(kExpected[i]) + ")");
    }
    if (i == kNameRecord) channel.line = record;
    if (i == kQuantityRecord) {
      std::optional<QuantityLine> q = parse_quantity_line(record, why);
      if (!q) return refuse(i, why);
      quantity = *q;
      if (quantity.quantity != wanted && fallback == series::Fallback::refuse) {
        return refuse(i, "holds " + std::string(series::quantity_word(quantity.quantity)) +
                             ", not " + std::string(series::quantity_word(wanted)));
      }
    }
    if (i == kCountRecord) {
      std::optional<CountLine> c = parse_count_line(record, why);
      if (!c) return refuse(i, why);
      count = std::move(*c);
    }
  }
  channel.quantity = quantity.quantity;
  channel.unit = quantity.unit;
  channel.interval = std::move(count.interval);

  // The values: one pass over the rest of the file. Each value takes a character and a
  // separator, so a damaged NPTS cannot reserve more than the file can fill.
  const char* const from = text.data() + lines.position();
  const char* const end = text.data() + text.size();
  channel.values.resize(static_cast<std::size_t>(
      std::min<std::uint64_t>(count.count, static_cast<std::uint64_t>(end - from) / 2 + 1)));
  ValueScan scan(bytes, from, end, count.count, channel.values.data());
  if (std::optional<Refusal> refusal = scan.run()) return refuse(refusal->record, refusal->what);
  channel.values.resize(static_cast<std::size_t>(count.count));
  channel.width = scan.width();
  Reading reading;
  reading.channels.push_back(std::move(channel));
  return reading;
}

}  // namespace peer
