#include "v3/reader.hpp"

#include <algorithm>
#include <cstring>

#include "series/number.hpp"
#include "series/records.hpp"
#include "series/scan.hpp"
#include "v2/field.hpp"
#include "v3/field.hpp"

namespace v3 {

namespace {

using series::scan::shown;

using series::Records;

// The layout of a channel block: 50 header records (30 text, 7 integer in 16I5, 13 real in
// 8F10.3), the damping record, the period list, the FAS title and list, per damping a title and
// seven lists, the end record. Every list is 100 slots of 10 columns, eight to a record.
constexpr std::size_t kHeaderRecords = 50;
constexpr std::size_t kChannelLineRecord = 9;
constexpr std::size_t kUnitsRecord = 29;
// Values 68 (periods) and 69 (dampings) of the integer header: fields 4 and 5 of its fifth
// record (values 65-80), five columns each.
constexpr std::size_t kCountsRecord = 35;
constexpr std::size_t kPeriodsColumn = 15;
constexpr std::size_t kDampingsColumn = 20;
constexpr std::size_t kIntegerWidth = 5;
constexpr std::size_t kWidth = 10;
constexpr std::uint32_t kFieldWidth = 10;  // the same, as an offset
constexpr unsigned kPerRecord = 8;
constexpr std::size_t kListRecords = (kSlots + kPerRecord - 1) / kPerRecord;

// Texts compared after normal(): lower case, runs of blanks made one, ends trimmed.
constexpr std::string_view kTitle = "response and fourier amplitude spectra";
constexpr std::string_view kUnits =
    "units for spectra are inches and sec, except sa is in fraction of g.";
constexpr std::string_view kFasWords = "fourier amplitude spectra";
constexpr std::string_view kFasTitle = "fourier amplitude spectra in in/sec.";
// The rest of a damping title after its value, compared without any blank.
constexpr std::string_view kDampingTail = "dataofsd,sv,sa,pssv,ttsd,ttsv,ttsa:";

constexpr std::string_view kSpectrumNames[kSpectra] = {"Sd",   "Sv",   "Sa",  "PSSV",
                                                       "ttSd", "ttSv", "ttSa"};

bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A header record as compared with the layout's words: lower case, blanks collapsed, trimmed.
void normal(std::string_view s, std::string& out) {
  out.clear();
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += lower(c);
  }
}

std::string normal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  normal(s, out);
  return out;
}

// "1 value", "2 values".
std::string counted(std::size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The any-form check of one field (see check_number), inline for the lists' hot loop.
inline bool number_at(const char* p, std::size_t width, std::string_view& number, bool& nonzero) {
  const char* b = p;
  const char* e = p + width;
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  const char* q = b;
  if (q < e && (*q == '-' || *q == '+')) ++q;
  unsigned digits = 0;
  unsigned points = 0;
  unsigned any = 0;  // the digits' bits above '0': non-zero when a digit is not 0
  for (; q < e; ++q) {
    const unsigned c = static_cast<unsigned char>(*q);
    if (c - '0' < 10u) {
      ++digits;
      any |= c - '0';
    } else if (c == '.') {
      ++points;
    } else {
      break;
    }
  }
  if (digits == 0 || points > 1) return false;
  if (q < e) {
    if (*q != 'E' && *q != 'e') return false;
    ++q;
    if (q < e && (*q == '-' || *q == '+' || *q == ' ')) ++q;
    const char* const first = q;
    while (q < e && is_digit(*q)) ++q;
    if (q == first || q != e) return false;
  }
  number = {b, static_cast<std::size_t>(e - b)};
  nonzero = any != 0;
  return true;
}

// An I5 field of the integer header: blanks, an optional minus, one to four digits.
std::optional<long> integer_field(std::string_view record, std::size_t column) {
  if (record.size() < column + kIntegerWidth) return std::nullopt;
  std::string_view f = trim(record.substr(column, kIntegerWidth));
  bool minus = false;
  if (!f.empty() && f.front() == '-') {
    minus = true;
    f.remove_prefix(1);
  }
  if (f.empty() || !std::all_of(f.begin(), f.end(), is_digit)) return std::nullopt;
  long v = 0;
  for (char c : f) v = v * 10 + (c - '0');
  return minus ? -v : v;
}

// What a list is called in messages: "period", "FAS", "Sd at damping .050".
struct ListName {
  std::string_view name;
  std::string_view damping;  // empty for lists that do not depend on damping
  std::string text() const {
    return damping.empty() ? std::string(name)
                           : std::string(name) + " at damping " + std::string(damping);
  }
};

enum class Form : std::uint8_t { fixed, any };

// A decimal of at most 18 digits as an integer scaled to `decimals` decimals; nullopt when it
// has more decimals than that or too many digits.
std::optional<long long> scaled(std::string_view number, std::size_t decimals) {
  bool minus = false;
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
    minus = number.front() == '-';
    number.remove_prefix(1);
  }
  const std::size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
  if (fraction.size() > decimals || whole.size() + decimals > 18) return std::nullopt;
  long long v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  for (std::size_t i = 0; i < decimals; ++i) {
    v = v * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  return minus ? -v : v;
}

std::size_t decimals_of(std::string_view number) {
  const std::size_t point = number.find('.');
  return point == std::string_view::npos ? 0 : number.size() - point - 1;
}

// True when `title` (a damping title's value, k decimals) is `value` rounded to k decimals: the
// two differ by half a unit of the title's last decimal at most. Exact, in integers.
bool same_damping(std::string_view title, std::string_view value) {
  const std::size_t k = decimals_of(title);
  const std::size_t decimals = std::max(decimals_of(value), k + 1);
  const auto t = scaled(title, decimals);
  const auto v = scaled(value, decimals);
  if (!t || !v) return false;
  long long half = 5;
  for (std::size_t i = k + 1; i < decimals; ++i) half *= 10;
  const long long d = *t > *v ? *t - *v : *v - *t;
  return d <= half;
}

// Reads a channel's blocks one after another from `records`.
class Reader {
 public:
  Reader(std::string_view bytes, std::string_view text) : bytes_(bytes), records_(text) {}

  // The whole file: its channels or a refusal.
  Spectra read() {
    Spectra spectra;
    spectra.bytes = bytes_;
    do {
      Channel channel;
      if (!read_channel(channel)) {
        spectra.channels.clear();
        spectra.refusal = std::move(refusal_);
        return spectra;
      }
      spectra.channels.push_back(std::move(channel));
    } while (!records_.only_blank_left());
    return spectra;
  }

 private:
  bool refuse(std::size_t record, std::string what) {
    refusal_ = Refusal{record, std::move(what)};
    return false;
  }
  // The record after the last one taken is missing.
  bool refuse_end(std::string what) { return refuse(records_.number() + 1, std::move(what)); }

  bool read_channel(Channel& channel) {
    channel.first_record = records_.number() + 1;
    std::string_view record;
    std::string title;
    std::string_view counts;
    // Only four header records are looked at; the others are counted.
    constexpr std::size_t kLookedAt[] = {1, kChannelLineRecord, kUnitsRecord, kCountsRecord};
    std::size_t taken = 0;
    const auto cut = [&] {
      if (records_.number() == 0) return refuse(1, "empty file: expected a channel block");
      return refuse_end(
          "file ends inside a channel header: expected 50 header records (30 text, 7 "
          "integer, 13 real) from record " +
          std::to_string(channel.first_record));
    };
    for (const std::size_t i : kLookedAt) {
      if (!records_.skip(i - 1 - taken) || !records_.next(record)) return cut();
      taken = i;
      if (i == 1) {
        title = normal(record);
        if (!starts_with(title, kTitle)) {
          return refuse(records_.number(),
                        "not the title of a V3 channel block (\"Response and Fourier amplitude "
                        "spectra ...\"): " +
                            shown(record));
        }
      } else if (i == kChannelLineRecord) {
        channel.line = record;
      } else if (i == kUnitsRecord) {
        if (normal(record, scratch_), scratch_ != kUnits) {
          return refuse(records_.number(),
                        "units sentence is not \"Units for spectra are inches and sec, except Sa "
                        "is in fraction of g.\": " +
                            shown(trim(record)));
        }
      } else {
        counts = record;
      }
    }
    if (!records_.skip(kHeaderRecords - taken)) return cut();
    const std::size_t counts_record = channel.first_record + kCountsRecord - 1;
    const std::string where = " of record " + std::to_string(counts_record) + ")";
    const auto periods = integer_field(counts, kPeriodsColumn);
    const auto dampings = integer_field(counts, kDampingsColumn);
    if (!periods) {
      return refuse(
          counts_record,
          "integer header value 68 (number of periods) is not an I5 "
          "integer: " +
              shown(counts.substr(std::min(counts.size(), kPeriodsColumn), kIntegerWidth)));
    }
    if (!dampings) {
      return refuse(
          counts_record,
          "integer header value 69 (number of dampings) is not an I5 integer: " +
              shown(counts.substr(std::min(counts.size(), kDampingsColumn), kIntegerWidth)));
    }
    if (*periods < 1 || *periods > static_cast<long>(kSlots)) {
      return refuse(counts_record, "integer header value 68 (number of periods) is " +
                                       std::to_string(*periods) + ": expected 1 to 100");
    }
    if (*dampings < 1) {
      return refuse(counts_record, "integer header value 69 (number of dampings) is " +
                                       std::to_string(*dampings) + ": expected 1 or more");
    }
    channel.periods = static_cast<std::size_t>(*periods);
    if (const auto said = title_periods(title); said && *said != channel.periods) {
      return refuse(channel.first_record,
                    "the title says " + std::to_string(*said) + " periods, the integer header " +
                        std::to_string(channel.periods) + " (value 68" + where);
    }

    if (!records_.next(record)) return refuse_end("file ends before the damping record");
    if (!read_dampings(record, channel.dampings)) return false;
    if (channel.dampings.size() != static_cast<std::size_t>(*dampings)) {
      return refuse(records_.number(), "the damping record holds " +
                                           counted(channel.dampings.size(), "value") +
                                           ", the integer header " +
                                           counted(static_cast<std::size_t>(*dampings), "damping") +
                                           " (value 69" + where);
    }

    // Room for every damping's values, but never more than the rest of the file can hold (each
    // takes ten columns): a damaged count must not reserve memory the file cannot fill.
    channel.values.reserve(
        std::min(channel.dampings.size() * kSpectra * channel.periods, records_.left() / kWidth));
    channel.period_values.resize(channel.periods);
    if (!read_list(ListName{"period", {}}, Form::fixed, channel.periods,
                   channel.period_values.data(), nullptr, channel.plain)) {
      return false;
    }

    if (!records_.next(record)) {
      return refuse_end("file ends before the Fourier amplitude spectra title");
    }
    if (normal(record, scratch_), scratch_ != kFasTitle) {
      if (starts_with(scratch_, kFasWords)) {
        return refuse(records_.number(),
                      "Fourier amplitude spectra not in in/sec: " + shown(trim(record)));
      }
      return refuse(records_.number(),
                    "not the Fourier amplitude spectra title (\"Fourier amplitude spectra in "
                    "in/sec.\"): " +
                        shown(record));
    }
    channel.fas.resize(channel.periods);
    bool nonzero = false;
    if (!read_list(ListName{"FAS", {}}, Form::any, channel.periods, channel.fas.data(), &nonzero,
                   channel.plain)) {
      return false;
    }
    if (!nonzero) channel.fas.clear();  // not computed: no values to show

    for (std::size_t d = 0; d < channel.dampings.size(); ++d) {
      const Value dv = channel.dampings[d];
      const std::string_view damping = bytes_.substr(dv.offset, dv.length);
      if (!records_.next(record)) {
        return refuse_end("file ends before the title of damping " + std::string(damping));
      }
      if (!check_damping_title(record, damping, d, channel.dampings.size())) return false;
      const std::size_t at = channel.values.size();
      channel.values.resize(at + kSpectra * channel.periods);
      for (std::size_t s = 0; s < kSpectra; ++s) {
        if (!read_list(ListName{kSpectrumNames[s], damping}, Form::any, channel.periods,
                       channel.values.data() + at + s * channel.periods, nullptr, channel.plain)) {
          return false;
        }
      }
    }

    if (!records_.next(record)) {
      return refuse_end("file ends before the end-of-channel record (\"/&\")");
    }
    if (record.substr(0, 2) != "/&") {
      return refuse(records_.number(), "not the end-of-channel record (\"/&\"): " + shown(record));
    }
    return true;
  }

  // The number of periods the title (after normal()) states: "(78 periods"; nothing when it states
  // none (a count too wide for its field is written "(** periods").
  static std::optional<std::size_t> title_periods(std::string_view t) {
    const std::size_t open = t.find('(');
    if (open == std::string::npos) return std::nullopt;
    std::size_t i = open + 1;
    if (i < t.size() && t[i] == ' ') ++i;
    const std::size_t first = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == first || i - first > 6) return std::nullopt;
    const std::string_view rest = std::string_view(t).substr(i);
    if (!starts_with(rest, " periods") && !starts_with(rest, "periods")) return std::nullopt;
    std::size_t n = 0;
    for (std::size_t k = first; k < i; ++k) n = n * 10 + static_cast<std::size_t>(t[k] - '0');
    return n;
  }

  // The damping record: one to eight (or more) fixed-point fields of ten columns.
  bool read_dampings(std::string_view record, std::vector<Value>& dampings) {
    std::string_view r = record;
    while (!r.empty() && r.back() == ' ') r.remove_suffix(1);
    if (r.empty()) return refuse(records_.number(), "not the damping record: a blank record");
    for (std::size_t at = 0; at < r.size(); at += kWidth) {
      std::string_view number;
      const std::string_view field = r.substr(at, kWidth);
      if (!series::parse_fixed(field, number)) {
        return refuse(records_.number(),
                      "not the damping record (values in fields of 10 "
                      "columns): field " +
                          std::to_string(at / kWidth + 1) + " is " + shown(trim(field)));
      }
      dampings.push_back(offset_of(number));
    }
    return true;
  }

  // "Damping =  .05. Data of Sd,Sv,Sa,Pssv,ttSd,ttSv,ttSa :", its value agreeing with the
  // damping record's.
  bool check_damping_title(std::string_view record, std::string_view damping, std::size_t d,
                           std::size_t count) {
    normal(record, scratch_);
    std::string_view s = scratch_;
    const auto not_title = [&] {
      return refuse(records_.number(), "not the title of damping " + std::to_string(d + 1) +
                                           " of " + std::to_string(count) + " (" +
                                           std::string(damping) +
                                           ", \"Damping = ... Data of Sd,Sv,Sa,Pssv,ttSd,ttSv,"
                                           "ttSa :\"): " +
                                           shown(record));
    };
    constexpr std::string_view kWord = "damping";
    if (!starts_with(s, kWord)) return not_title();
    s.remove_prefix(kWord.size());
    if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty() || s.front() != '=') return not_title();
    s.remove_prefix(1);
    if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const std::size_t end = std::min(s.find(' '), s.size());
    std::string_view value = s.substr(0, end);
    std::string& rest = scratch_rest_;
    rest.clear();
    for (char c : s.substr(end)) {
      if (c != ' ') rest += c;
    }
    if (!value.empty() && value.back() == '.') value.remove_suffix(1);  // the sentence's stop
    std::string_view number;
    if (rest != kDampingTail || !series::parse_fixed(value, number)) return not_title();
    if (!same_damping(number, damping)) {
      return refuse(records_.number(), "the title of damping " + std::to_string(d + 1) + " says " +
                                           std::string(number) + ", the damping record " +
                                           std::string(damping));
    }
    return true;
  }

  // A list of 100 slots in 13 records of eight ten-column fields (four in the last). Every slot
  // must be a number of `form`; the first `keep` are written to `out`. `*nonzero` (when asked
  // for: the FAS list) is set when a slot's mantissa has a digit other than 0; `plain` is
  // cleared when a kept slot's digits end with its point.
  bool read_list(ListName name, Form form, std::size_t keep, Value* out, bool* nonzero,
                 bool& plain) {
    const bool fas = nonzero != nullptr;
    std::string_view record;
    const char* const base = bytes_.data();
    const char* const end = base + bytes_.size();
    std::size_t slot = 0;
    bool any = false;
#if defined(V3_HAVE_QUARTET_CHECK) && defined(V2_HAVE_RECORD_CHECK)
    const char* seen = nullptr;  // the last quartet of this list that passed the check
    std::uint64_t seen_starts = 0;
    bool seen_nonzero = false;
#endif
    for (std::size_t r = 0; r < kListRecords; ++r) {
      const std::size_t fields = std::min<std::size_t>(kPerRecord, kSlots - slot);
      const std::size_t need = fields * kWidth;
#if defined(V3_HAVE_QUARTET_CHECK) && defined(V2_HAVE_RECORD_CHECK)
      // A record of full length on the fast path: all its columns are fields, so a line end
      // among them fails the check, and the record is then read again on the careful path.
      {
        const Records::Mark mark = records_.mark();
        if (records_.next_of_length(need, record)) {
          const char* const p = record.data();
          const auto at = static_cast<std::uint32_t>(p - base);
          const auto readable = static_cast<std::size_t>(end - p);
          const std::size_t stop = std::min(slot + fields, std::max(slot, keep));
          bool fast;
          if (form == Form::fixed) {
            v2::RecordShape& shape = fields == kPerRecord ? fixed_full_ : fixed_last_;
            v2::ColumnMask starts;
            fast = readable >= shape.chunks * 16u && v2::record_number_starts(p, shape, starts);
            if (fast) {
              auto lo = static_cast<std::uint64_t>(starts);
              auto hi = static_cast<std::uint64_t>(starts >> 64);
              std::uint32_t field_end = kWidth;
              for (std::size_t k = slot; k < stop; ++k, field_end += kWidth) {
                std::uint32_t column;
                if (lo != 0) {
                  column = static_cast<std::uint32_t>(__builtin_ctzll(lo));
                  lo &= lo - 1;
                } else {
                  column = 64u + static_cast<std::uint32_t>(__builtin_ctzll(hi));
                  hi &= hi - 1;
                }
                out[k] = Value{at + column, field_end - column};
              }
            }
          } else {
            // Quartets of four fields: two in a full record, one in the last.
            const bool two = fields == kPerRecord;
            std::uint64_t first = 0;
            std::uint64_t second = 0;
            bool nz = false;
            bool nz2 = false;
            // A quartet that repeats the last one checked (the zeros that pad a list) is as
            // good as it, with its numbers in the same columns.
            const auto check = [&](const char* q, std::uint64_t& starts, bool& nonzero) {
              if (seen != nullptr && same_quartet(q, seen)) {
                starts = seen_starts;
                nonzero = seen_nonzero;
                return true;
              }
              const bool ok = fas ? quartet<true>(q, shape_, starts, nonzero)
                                  : quartet<false>(q, shape_, starts, nonzero);
              if (ok) {
                seen = q;
                seen_starts = starts;
                seen_nonzero = nonzero;
              }
              return ok;
            };
            fast = readable >= (two ? kQuartetColumns : 0) + kQuartetRead && check(p, first, nz) &&
                   (!two || check(p + kQuartetColumns, second, nz2));
            if (fast) {
              // Each field's value from the first column of its number to the field's end.
              const auto emit = [&](std::uint64_t starts, std::size_t k, std::size_t end_k,
                                    std::uint32_t base) {
                for (std::uint32_t field_end = base + kFieldWidth; k < end_k;
                     ++k, field_end += kFieldWidth) {
                  const auto column = base + static_cast<std::uint32_t>(__builtin_ctzll(starts));
                  starts &= starts - 1;
                  out[k] = Value{at + column, field_end - column};
                }
              };
              if (stop == slot + fields) {  // every field kept: loops of known length
                emit(first, slot, slot + 4, 0);
                if (two) emit(second, slot + 4, slot + 8, kQuartetColumns);
              } else {
                emit(first, slot, std::min(stop, slot + 4), 0);
                if (two) emit(second, slot + 4, std::max(stop, slot + 4), kQuartetColumns);
              }
              any = any || nz || nz2;
            }
          }
          if (fast) {
            slot += fields;
            continue;
          }
          records_.back(mark);
        }
      }
#endif
      if (!records_.next(record)) {
        return refuse_end("file ends inside the " + name.text() +
                          " list: expected 13 records of 100 slots");
      }
      if (record.size() < need) {
        return refuse(records_.number(),
                      name.text() + " record too short: " + std::to_string(fields) +
                          " fields of 10 columns need " + std::to_string(need) + ", found " +
                          std::to_string(record.size()) + " (fewer than 100 slots)");
      }
      const char* p = record.data();
      for (std::size_t f = 0; f < fields; ++f, ++slot, p += kWidth) {
        std::string_view number;
        bool nz = false;
        const bool ok = form == Form::any ? number_at(p, kWidth, number, nz)
                                          : series::parse_fixed({p, kWidth}, number);
        if (!ok) {
          return refuse(records_.number(), name.text() + " field " + std::to_string(f + 1) +
                                               " is not a number: " + shown(trim({p, kWidth})));
        }
        any |= nz;
        if (slot < keep) {
          out[slot] = Value{static_cast<std::uint32_t>(number.data() - base),
                            static_cast<std::uint32_t>(number.size())};
          const std::size_t e = std::min(number.find_first_of("Ee"), number.size());
          if (number[e - 1] == '.') plain = false;
        }
      }
      if (record.size() > need) {
        const std::string_view tail = trim(record.substr(need));
        if (!tail.empty()) {
          return refuse(records_.number(), name.text() + " record has text after its " +
                                               std::to_string(fields) + " fields: " + shown(tail));
        }
      }
    }
    if (fas) *nonzero = any;
    return true;
  }

  Value offset_of(std::string_view number) const {
    return Value{static_cast<std::uint32_t>(number.data() - bytes_.data()),
                 static_cast<std::uint32_t>(number.size())};
  }

  std::string_view bytes_;
  Records records_;
  std::optional<Refusal> refusal_;
  std::string scratch_;       // a header record after normal(), its room kept
  std::string scratch_rest_;  // the rest of a damping title without blanks
#if defined(V3_HAVE_QUARTET_CHECK) && defined(V2_HAVE_RECORD_CHECK)
  QuartetShape shape_;  // of every quartet of spectral values
  v2::RecordShape fixed_full_ = v2::record_shape(kPerRecord, kWidth);
  v2::RecordShape fixed_last_ = v2::record_shape(kSlots % kPerRecord, kWidth);
#endif
};

}  // namespace

bool check_number(std::string_view field, std::string_view& number, bool& nonzero) {
  return number_at(field.data(), field.size(), number, nonzero);
}

Spectra read_v3(std::string_view bytes) {
  if (bytes.size() > series::kMaxFileBytes) {
    Spectra spectra;
    spectra.bytes = bytes;
    spectra.refusal = Refusal{1, "file larger than 4 GiB"};
    return spectra;
  }
  std::string_view text = bytes;
  while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);  // DOS end padding
  return Reader(bytes, text).read();
}

bool looks_like(std::string_view bytes) {
  const std::size_t end = std::min(bytes.find('\n'), bytes.size());
  return starts_with(normal(bytes.substr(0, std::min<std::size_t>(end, 200))), kTitle);
}

}  // namespace v3
