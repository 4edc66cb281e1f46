#include "v1/reader.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "series/records.hpp"
#include "series/scan.hpp"
#include "v2/field.hpp"

namespace v1 {

namespace {

using namespace series::scan;

using series::Channel;
using series::Reading;
using series::Records;
using series::Refusal;
using series::Value;

constexpr std::size_t kHeaderRecords = 27;  // 13 text, 7 integer, 7 real records
constexpr std::size_t kChannelLineRecord = 7;
constexpr std::size_t kPointsRecord = 11;
constexpr std::size_t kUnitsRecord = 12;
constexpr unsigned kPairsPerRecord = 5;  // older records: (time, value) pairs in 10F7.3
constexpr unsigned kPairWidth = 7;
constexpr std::size_t kMaxRateDigits = 18;  // the rate's digits fit in 64 bits

// A count of points as written: digits, leading zeros allowed. Nullopt (with `why`) for zero or
// more than ten significant digits.
std::optional<std::uint64_t> point_count(std::string_view digits, std::string& why) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 10) {
    why = "too many points: " + std::string(digits);
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  if (n == 0) {
    why = "0 points";
    return std::nullopt;
  }
  return n;
}

// True when a record after the channel header begins as a descriptor does: a count, then the
// word "Accelerogram". Time-value pairs never hold a letter.
bool begins_descriptor(std::string_view record) {
  Scan s(record);
  s.skip_blanks();
  return !s.digits().empty() && s.blanks() && s.word("accelerogram");
}

// Header record 11: "No. of Points =  13200  Record Length = ...". The count, or nullopt.
std::optional<std::uint64_t> parse_points(std::string_view record, std::string& why) {
  Scan s(record);
  s.skip_blanks();
  why.clear();
  if (!s.word("no.")) return std::nullopt;
  s.skip_blanks();
  if (!s.word_then_blanks("of") || !s.word("points")) return std::nullopt;
  s.skip_blanks();
  if (!s.take('=')) return std::nullopt;
  s.skip_blanks();
  std::string_view digits = s.digits();
  if (digits.empty() || !(s.at_end() || is_blank(s.peek()))) return std::nullopt;
  return point_count(digits, why);
}

// Header record 12 of an older block: "UNITS OF UNCOR ACCEL ARE SEC AND G/10.  MAX = ...". The
// unit as written (without its closing period), or nullopt.
std::optional<std::string_view> parse_units(std::string_view record) {
  Scan s(record);
  s.skip_blanks();
  if (!s.word_then_blanks("units") || !s.word_then_blanks("of") || !s.word("uncor") ||
      !s.blanks() || s.token().empty() || !s.blanks() || !s.word_then_blanks("are") ||
      !s.word_then_blanks("sec") || !s.word_then_blanks("and")) {
    return std::nullopt;
  }
  std::string_view unit = s.token();
  if (!unit.empty() && unit.back() == '.') unit.remove_suffix(1);
  if (unit.empty()) return std::nullopt;
  return unit;
}

// A decimal number as digits, most significant first, multiplied in place by a small factor.
void multiply(std::string& digits, unsigned factor) {
  unsigned carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const unsigned d = static_cast<unsigned>(digits[i] - '0') * factor + carry;
    digits[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  while (carry != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

Reading refuse(std::size_t record, std::string what) {
  Reading r;
  r.refusal = Refusal{record, std::move(what)};
  return r;
}

// Where the values of fields go, one after another: all into one array, or (time-value pairs)
// alternately into the times and the values.
struct IntoValues {
  Value* out;
  void put(Value v) { *out++ = v; }
};
struct IntoPairs {
  Value* times;
  Value* values;
  bool time = true;
  void put(Value v) {
    *(time ? times++ : values++) = v;
    time = !time;
  }
};

// The data of a channel: `count` fields of `width` columns, `per_record` a record (the last
// record may hold fewer), each a number of the fixed form.
struct Data {
  std::uint64_t count;
  unsigned per_record;
  unsigned width;
  bool pairs;  // fields alternate time, value (for the messages)
};

// The name of field `f` (from 0) of a data record, for a message.
std::string field_name(const Data& d, unsigned f) {
  if (!d.pairs) return "field " + std::to_string(f + 1);
  return std::string(f % 2 == 0 ? "time" : "value") + " of pair " + std::to_string(f / 2 + 1);
}

// Reads the data records of a channel, checking every field, and hands each field's number to
// `sink` in order. Nullopt when all are read; otherwise the refusal.
template <class Sink>
std::optional<Refusal> read_data(Records& records, std::string_view bytes, const Data& d,
                                 Sink& sink) {
  const std::uint64_t data_records = (d.count + d.per_record - 1) / d.per_record;
  const std::size_t first_data_record = records.number() + 1;
  const std::size_t full = std::size_t{d.per_record} * d.width;
  const char* const end = bytes.data() + bytes.size();
  std::uint64_t left = d.count;
  std::string_view record;
#if defined(V2_HAVE_RECORD_CHECK)
  v2::RecordShape shape = v2::record_shape(d.per_record, d.width);
#endif
  for (std::uint64_t r = 0; r < data_records; ++r) {
    const unsigned fields = left < d.per_record ? static_cast<unsigned>(left) : d.per_record;
    // A full record on the fast path: all its columns are fields, so a LF among them fails a
    // field check, and the record is then read again on the careful path.
    if (fields == d.per_record) {
      const Records::Mark mark = records.mark();
      if (records.next_of_length(full, record)) {
        const char* p = record.data();
        const auto at = static_cast<std::uint32_t>(p - bytes.data());
#if defined(V2_HAVE_RECORD_CHECK)
        v2::ColumnMask starts;
        if (shape.fields != 0 && static_cast<std::size_t>(end - p) >= shape.chunks * 16u &&
            v2::record_number_starts(p, shape, starts)) {
          std::uint32_t field_end = d.width;  // each start bit is the next field's number
          auto lo = static_cast<std::uint64_t>(starts);
          auto hi = static_cast<std::uint64_t>(starts >> 64);
          for (; lo != 0; lo &= lo - 1, field_end += d.width) {
            const auto column = static_cast<std::uint32_t>(__builtin_ctzll(lo));
            sink.put(Value{at + column, field_end - column});
          }
          for (; hi != 0; hi &= hi - 1, field_end += d.width) {
            const auto column = 64u + static_cast<std::uint32_t>(__builtin_ctzll(hi));
            sink.put(Value{at + column, field_end - column});
          }
          left -= fields;
          continue;
        }
#endif
        // Checked one by one into a copy of the sink: kept only when every field is a number.
        Sink tried = sink;
        std::string_view number;
        unsigned f = 0;
        for (; f < fields; ++f, p += d.width) {
          if (!v2::check_field(p, d.width, static_cast<std::size_t>(end - p), number)) break;
          tried.put(Value{static_cast<std::uint32_t>(number.data() - bytes.data()),
                          static_cast<std::uint32_t>(number.size())});
        }
        if (f == fields) {
          sink = tried;
          left -= fields;
          continue;
        }
        records.back(mark);
      }
    }
    if (!records.next(record)) {
      return Refusal{records.number() + 1,
                     "file ends inside the data: expected " + std::to_string(data_records) +
                         " records from record " + std::to_string(first_data_record)};
    }
    if (record.substr(0, 2) == "/&") {
      return Refusal{records.number(), "end-of-channel record after " + std::to_string(r) +
                                           " of the " + std::to_string(data_records) +
                                           " data records the count needs"};
    }
    const std::size_t need = std::size_t{fields} * d.width;
    if (record.size() < need) {
      return Refusal{records.number(), "data record too short: " + std::to_string(fields) +
                                           " fields of " + std::to_string(d.width) +
                                           " columns need " + std::to_string(need) + ", found " +
                                           std::to_string(record.size())};
    }
    const char* p = record.data();
    for (unsigned f = 0; f < fields; ++f, p += d.width) {
      std::string_view number;
      if (!v2::check_field(p, d.width, static_cast<std::size_t>(end - p), number)) {
        return Refusal{records.number(),
                       field_name(d, f) + " is not a number: " + shown(trim_blanks({p, d.width}))};
      }
      sink.put(Value{static_cast<std::uint32_t>(number.data() - bytes.data()),
                     static_cast<std::uint32_t>(number.size())});
    }
    if (record.size() > need) {
      std::string_view tail = trim_blanks(record.substr(need));
      if (!tail.empty()) {
        return Refusal{records.number(), "data record has text after its " +
                                             std::to_string(fields) + " fields: " + shown(tail)};
      }
    }
    left -= fields;
  }
  return std::nullopt;
}

// Room for `count` entries, but never more than `left` bytes of text can fill when each takes
// `bytes_each`: a damaged count must not reserve memory the file cannot fill.
std::size_t room(std::uint64_t count, std::size_t left, std::size_t bytes_each) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, left / bytes_each + 1));
}

constexpr std::string_view kDescriptorForm =
    "\"<count> Accelerogram points at <rate> pts/sec in units of <unit>. Format: (<k>f<w>.<d>)\"";

}  // namespace

bool looks_like(std::string_view bytes) {
  constexpr std::string_view kTitle = "uncorrected accelerogram data";
  if (bytes.size() < kTitle.size()) return false;
  for (std::size_t i = 0; i < kTitle.size(); ++i) {
    if (lower(bytes[i]) != kTitle[i]) return false;
  }
  return true;
}

std::optional<Descriptor> parse_descriptor(std::string_view record, std::string& why) {
  why.clear();
  Scan s(record);
  Descriptor d;
  s.skip_blanks();
  std::string_view count = s.digits();
  if (count.empty() || !s.blanks() || !s.word_then_blanks("accelerogram") ||
      !s.word_then_blanks("points")) {
    why = "not a descriptor: expected " + std::string(kDescriptorForm);
    return std::nullopt;
  }
  std::optional<std::uint64_t> n = point_count(count, why);
  if (!n) return std::nullopt;
  d.count = *n;
  if (!s.word_then_blanks("at")) {
    why = "expected \"at <rate> pts/sec\" after the count";
    return std::nullopt;
  }
  const std::string_view from_rate = s.rest();
  const std::size_t whole = s.digits().size();
  const bool point = s.take('.');
  const std::size_t fraction = point ? s.digits().size() : 0;
  d.rate = from_rate.substr(0, whole + (point ? 1 : 0) + fraction);
  if (whole + fraction == 0 || !s.blanks() || !s.word("pts/sec")) {
    why = "expected \"at <rate> pts/sec\" after the count";
    return std::nullopt;
  }
  if (!s.blanks() || !s.word_then_blanks("in") || !s.word_then_blanks("units") ||
      !s.word_then_blanks("of")) {
    why = "expected \"in units of <unit>\" after the rate";
    return std::nullopt;
  }
  d.unit = s.token();
  if (!d.unit.empty() && d.unit.back() == '.') d.unit.remove_suffix(1);
  if (d.unit.empty()) {
    why = "no unit after \"units of\"";
    return std::nullopt;
  }
  s.skip_blanks();
  s.take('.');  // "g ." : the unit's closing period after a blank
  s.skip_blanks();
  if (!s.word("format:")) {
    why = "expected \"Format: (<k>f<w>.<d>)\" after the unit";
    return std::nullopt;
  }
  std::string_view layout = trim_blanks(s.rest());
  if (!parse_layout(layout, d.per_record, d.width)) {
    why = "layout " + shown(layout) + " is not (kFw.d)";
    return std::nullopt;
  }
  return d;
}

std::optional<std::string> interval_of_rate(std::string_view rate, std::string& why) {
  why.clear();
  // rate = m / 10^k, so the interval is 10^k / m, a finite decimal exactly when m has no prime
  // factor but 2 and 5: m = 2^a 5^b gives 10^k / m = 2^(e-a) 5^(e-b) 10^(k-e), e = max(a, b).
  const std::size_t point = rate.find('.');
  std::string digits(rate.substr(0, point));
  std::uint64_t k = 0;
  if (point != std::string_view::npos) {
    digits += rate.substr(point + 1);
    k = rate.size() - point - 1;
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit) ||
      (point != std::string_view::npos && rate.find('.', point + 1) != std::string_view::npos)) {
    why = "rate " + shown(rate) + " is not a number";
    return std::nullopt;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) {
    why = "rate " + std::string(rate) + " pts/sec: zero";
    return std::nullopt;
  }
  if (digits.size() > kMaxRateDigits) {
    why = "rate " + std::string(rate) + " pts/sec: too many digits";
    return std::nullopt;
  }
  std::uint64_t m = 0;
  for (char c : digits) m = m * 10 + static_cast<std::uint64_t>(c - '0');
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  for (; m % 2 == 0; m /= 2) ++a;
  for (; m % 5 == 0; m /= 5) ++b;
  if (m != 1) {
    why = "rate " + std::string(rate) + " pts/sec: its interval has no exact decimal form";
    return std::nullopt;
  }
  const std::uint64_t e = std::max(a, b);
  std::string q = "1";
  for (std::uint64_t i = a; i < e; ++i) multiply(q, 2);
  for (std::uint64_t i = b; i < e; ++i) multiply(q, 5);
  // q times 10^(k - e): q ends in no zero (a power of 2 or of 5), so these are the fewest
  // decimals; then at least three.
  std::string whole_part;
  std::string fraction_part;
  if (k >= e) {
    whole_part = q + std::string(static_cast<std::size_t>(k - e), '0');
  } else {
    const auto decimals = static_cast<std::size_t>(e - k);
    if (q.size() <= decimals) q.insert(0, decimals - q.size() + 1, '0');
    whole_part = q.substr(0, q.size() - decimals);
    fraction_part = q.substr(q.size() - decimals);
  }
  if (fraction_part.size() < 3) fraction_part.append(3 - fraction_part.size(), '0');
  return whole_part + "." + fraction_part;
}

Reading read_v1(std::string_view bytes, series::Quantity wanted, series::Fallback fallback) {
  if (bytes.size() > series::kMaxFileBytes) {
    return refuse(1, "file larger than 4 GiB");
  }
  std::string_view text = bytes;
  while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);  // DOS end padding
  Records records(text);
  Reading reading;
  std::string why;
  std::string_view record;
  // The layout of the file's first block: every block must have it, for one table.
  enum class Layout : std::uint8_t { unknown, descriptor, pairs } layout = Layout::unknown;
  const bool other_quantity =
      wanted != series::Quantity::accel && fallback == series::Fallback::refuse;
  const std::string not_wanted =
      "holds acceleration, not " + std::string(series::quantity_word(wanted));
  do {
    Channel channel;
    channel.bytes = bytes;
    channel.quantity = series::Quantity::accel;
    channel.form = series::Form::fixed;
    channel.first_record = records.number() + 1;
    const std::size_t block = records.number();  // records before the block
    std::string_view units_record;
    std::string_view last_header;
    std::uint64_t points = 0;
    for (std::size_t i = 1; i <= kHeaderRecords; ++i) {
      if (!records.next(record)) {
        if (records.number() == 0) return refuse(1, "empty file: expected a channel block");
        return refuse(records.number() + 1, "file ends inside a channel header: expected " +
                                                std::to_string(kHeaderRecords) +
                                                " header records before the data");
      }
      if (i == 1 && !looks_like(record)) {
        return refuse(records.number(),
                      "not the first record of a V1 channel block (\"Uncorrected Accelerogram "
                      "Data ...\"): " +
                          shown(record));
      }
      if (i == kChannelLineRecord) channel.line = record;
      if (i == kPointsRecord) {
        std::optional<std::uint64_t> n = parse_points(record, why);
        if (!n) {
          if (!why.empty()) {
            return refuse(records.number(), "record 11 of the channel block says " + why);
          }
          return refuse(records.number(),
                        "expected \"No. of Points = <count>\" on record 11 of the channel "
                        "block: " +
                            shown(record));
        }
        points = *n;
      }
      if (i == kUnitsRecord) units_record = record;
      if (i == kHeaderRecords) last_header = record;
    }
    const Records::Mark data_mark = records.mark();
    if (!records.next(record)) {
      return refuse(records.number() + 1,
                    "file ends after the channel header: expected a descriptor or time-value "
                    "pairs");
    }
    if (begins_descriptor(record)) {
      if (layout == Layout::pairs) {
        return refuse(records.number(),
                      "a descriptor after channels of time-value pairs: a table needs one layout");
      }
      layout = Layout::descriptor;
      std::optional<Descriptor> d = parse_descriptor(record, why);
      if (!d) return refuse(records.number(), "descriptor: " + why);
      if (d->count != points) {
        return refuse(records.number(), "descriptor: " + std::to_string(d->count) +
                                            " points, record 11 of the channel block says " +
                                            std::to_string(points));
      }
      std::optional<std::string> interval = interval_of_rate(d->rate, why);
      if (!interval) return refuse(records.number(), why);
      if (other_quantity) return refuse(records.number(), not_wanted);
      channel.unit = d->unit;
      channel.interval = *interval;
      channel.descriptor_record = records.number();
      channel.width = d->width;
      channel.values.resize(room(d->count, records.left(), d->width));
      IntoValues sink{channel.values.data()};
      const Data data{d->count, d->per_record, d->width, false};
      if (auto refusal = read_data(records, bytes, data, sink)) {
        return refuse(refusal->record, std::move(refusal->what));
      }
      channel.values.resize(static_cast<std::size_t>(sink.out - channel.values.data()));
    } else {
      if (std::any_of(record.begin(), record.end(), is_letter)) {
        return refuse(records.number(), "expected a descriptor (" + std::string(kDescriptorForm) +
                                            ") or time-value pairs: " + shown(record));
      }
      // A descriptor one record early or late: the header lost or gained a record, which the
      // values of the integer and real records cannot show.
      if (begins_descriptor(last_header)) {
        return refuse(records.number() - 1,
                      "a descriptor on record 27 of the channel block, expected on record 28: a "
                      "header record is missing");
      }
      const Records::Mark after = records.mark();
      std::string_view following;
      if (records.next(following) && begins_descriptor(following)) {
        return refuse(records.number(),
                      "a descriptor on record 29 of the channel block, expected on record 28: a "
                      "header record too many");
      }
      records.back(after);
      if (layout == Layout::descriptor) {
        return refuse(records.number(),
                      "time-value pairs after channels with a descriptor: a table needs one "
                      "layout");
      }
      layout = Layout::pairs;
      std::optional<std::string_view> unit = parse_units(units_record);
      if (!unit) {
        return refuse(block + kUnitsRecord,
                      "expected \"UNITS OF UNCOR ACCEL ARE SEC AND <unit>.\" on record 12 of "
                      "the channel block: " +
                          shown(units_record));
      }
      if (other_quantity) return refuse(block + kPointsRecord, not_wanted);
      records.back(data_mark);
      channel.unit = *unit;
      channel.descriptor_record = block + kPointsRecord;
      channel.width = kPairWidth;
      const std::size_t n = room(points, records.left(), 2 * kPairWidth);
      channel.times.resize(n);
      channel.values.resize(n);
      IntoPairs sink{channel.times.data(), channel.values.data()};
      const Data data{2 * points, 2 * kPairsPerRecord, kPairWidth, true};
      if (auto refusal = read_data(records, bytes, data, sink)) {
        return refuse(refusal->record, std::move(refusal->what));
      }
      channel.times.resize(static_cast<std::size_t>(sink.times - channel.times.data()));
      channel.values.resize(static_cast<std::size_t>(sink.values - channel.values.data()));
    }
    if (!records.next(record)) {
      return refuse(records.number() + 1, "file ends before the end-of-channel record (\"/&\")");
    }
    if (record.substr(0, 2) != "/&") {
      return refuse(records.number(), "not the end-of-channel record (\"/&\"): " + shown(record));
    }
    reading.channels.push_back(std::move(channel));
  } while (!records.only_blank_left());
  return reading;
}

}  // namespace v1
