#include "metadata/header.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "metadata/text.hpp"
#include "series/records.hpp"

namespace metadata {

namespace {

using text::collapse;
using text::find_nocase;
using text::is_blank;
using text::is_digit;
using text::starts_nocase;
using text::take_decimal;
using text::trim;

// The records of a block the facts are read from: enough for every layout (V3 keeps its dampings
// in record 51, COSMOS its integer header after line 14).
constexpr std::size_t kHeadRecords = 64;

// Where each layout keeps its facts, as record numbers from the block's first record (1).
struct Places {
  std::size_t start;     // start-time text ("Start time:", "TRIGGER TIME:")
  std::size_t station;   // "Station No. 89146   40.941N, 123.633W"
  std::size_t name;      // the station's name in columns 1-40
  std::size_t channel;   // the channel line: "Chan  1: 360 Deg"
  std::size_t filter;    // "... filtered with 3 dB pts at .30 and 40.00 cyc/sec"; 0: none
  std::size_t peaks;     // first of the stated peaks (V2: one per quantity); 0: none
  std::size_t integers;  // first record of the integer header (16 values of 5 columns)
};

// V2: the 45 header records of a corrected block. V1: 13 text records, the integer header from
// record 14, the uncorrected maximum in record 12. V3: the V2's text one record down (after the
// spectra title), its integer header from record 31, the dampings in record 51.
constexpr Places kV2{5, 6, 7, 8, 15, 18, 26};
constexpr Places kV1{4, 5, 6, 7, 0, 12, 14};
constexpr Places kV3{6, 7, 8, 9, 16, 0, 31};
constexpr std::size_t kV3Dampings = 51;
constexpr std::size_t kV3PeriodsValue = 68;   // integer header value (from 1): periods used
constexpr std::size_t kV3DampingsValue = 69;  // and the number of dampings

// The records of a block, without their line ends.
class Head {
 public:
  Head(std::string_view bytes, std::size_t offset) {
    series::Records records(bytes.substr(std::min(offset, bytes.size())));
    std::string_view r;
    while (lines_.size() < kHeadRecords && records.next(r)) lines_.push_back(r);
  }
  /// Record `i` (from 1), "" past the end.
  std::string_view operator[](std::size_t i) const {
    return i >= 1 && i <= lines_.size() ? lines_[i - 1] : std::string_view{};
  }

 private:
  std::vector<std::string_view> lines_;
};

// --- small readings ------------------------------------------------------------------------------

// An integer field: blanks around an optional '-' and digits; nullopt for anything else.
std::optional<long> integer(std::string_view field) {
  field = trim(field);
  bool minus = !field.empty() && field.front() == '-';
  if (minus) field.remove_prefix(1);
  if (field.empty() || field.size() > 9) return std::nullopt;
  long v = 0;
  for (char c : field) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return minus ? -v : v;
}

// Value `n` (from 1) of a fixed-width integer header: `per_record` fields of `width` columns a
// record from record `first`.
std::optional<long> integer_value(const Head& head, std::size_t first, std::size_t per_record,
                                  std::size_t width, std::size_t n) {
  std::string_view record = head[first + (n - 1) / per_record];
  std::size_t column = ((n - 1) % per_record) * width;
  if (record.size() < column + width) return std::nullopt;
  return integer(record.substr(column, width));
}

// --- times ---------------------------------------------------------------------------------------

struct Instant {
  long year = 0, month = 0, day = 0, hour = 0, minute = 0;
  std::string seconds;  // two digits, then the decimals as written: "45.0", "00.0", "16.340"
};

bool leap(long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

long days_in_month(long y, long m) {
  static constexpr long kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

long day_of_year(const Instant& t) {
  long d = t.day;
  for (long m = 1; m < t.month; ++m) d += days_in_month(t.year, m);
  return d;
}

// Seconds in microseconds (decimals past the sixth ignored), for comparing two times.
long long micros(std::string_view seconds) {
  long long v = 0;
  std::size_t i = 0;
  for (; i < seconds.size() && seconds[i] != '.'; ++i) v = v * 10 + (seconds[i] - '0');
  long long scale = 1000000;
  v *= scale;
  if (i < seconds.size()) ++i;
  for (; i < seconds.size() && scale > 1; ++i) {
    scale /= 10;
    v += (seconds[i] - '0') * scale;
  }
  return v;
}

bool valid(const Instant& t) {
  if (t.year < 1000 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return false;
  if (t.day > days_in_month(t.year, t.month) || t.hour < 0 || t.hour > 23) return false;
  if (t.minute < 0 || t.minute > 59) return false;
  return micros(t.seconds) < 61LL * 1000000;  // a leap second at most
}

std::string two(long v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string iso(const Instant& t) {
  return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + "T" + two(t.hour) + ":" +
         two(t.minute) + ":" + t.seconds + "Z";
}

// Two times agree when they name the same minute and their seconds are less than a tenth apart
// (the integer header keeps tenths only).
bool agree(const Instant& a, const Instant& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && std::llabs(micros(a.seconds) - micros(b.seconds)) < 100000;
}

// Digits (at most `max`) at the start of `s`, moved past; nullopt when none.
std::optional<long> take_digits(std::string_view& s, std::size_t max) {
  std::size_t i = 0;
  long v = 0;
  while (i < s.size() && i < max && is_digit(s[i])) v = v * 10 + (s[i++] - '0');
  if (i == 0 || (i < s.size() && is_digit(s[i]))) return std::nullopt;
  s.remove_prefix(i);
  return v;
}

bool take(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

long century_of(long yy, int century_year) {
  if (century_year >= 1000 && century_year % 100 == yy) return century_year - yy;
  return yy >= 70 ? 1900 : 2000;
}

// "m/d/yy, hh:mm:ss.s ZONE", "m/d/yyyy, hh:mm:  .s ZONE" or "yyyy/mm/dd hh:mm:ss.sss ZONE".
std::optional<Instant> parse_instant(std::string_view s, int century_year, bool& utc) {
  Instant t;
  skip_blanks(s);
  const std::size_t before = s.size();
  auto a = take_digits(s, 4);
  if (!a) return std::nullopt;
  const bool year_first = before - s.size() == 4;
  skip_blanks(s);
  if (!take(s, '/')) return std::nullopt;
  skip_blanks(s);
  auto b = take_digits(s, 2);
  skip_blanks(s);
  if (!b || !take(s, '/')) return std::nullopt;
  skip_blanks(s);
  const std::size_t before_c = s.size();
  auto c = take_digits(s, 4);
  if (!c) return std::nullopt;
  if (year_first) {
    t.year = *a;
    t.month = *b;
    t.day = *c;
  } else {
    t.month = *a;
    t.day = *b;
    const std::size_t year_digits = before_c - s.size();
    if (year_digits == 2) {
      t.year = century_of(*c, century_year) + *c;
    } else if (year_digits == 4) {
      t.year = *c;
    } else {
      return std::nullopt;
    }
  }
  skip_blanks(s);
  take(s, ',');
  skip_blanks(s);
  auto h = take_digits(s, 2);
  if (!h || !take(s, ':')) return std::nullopt;
  skip_blanks(s);
  auto m = take_digits(s, 2);
  if (!m || !take(s, ':')) return std::nullopt;
  auto sec = take_decimal(s, false);  // blanks before it allowed: "02:33:  .0"
  if (!sec) return std::nullopt;
  t.hour = *h;
  t.minute = *m;
  std::string_view whole = sec->substr(0, sec->find('.'));
  std::string_view rest = sec->substr(whole.size());
  if (whole.size() > 2) return std::nullopt;
  t.seconds = std::string(2 - whole.size(), '0') + std::string(whole);
  if (rest.size() > 1) t.seconds += rest;  // "45." has no decimals to keep
  skip_blanks(s);
  utc = starts_nocase(s, "utc") || starts_nocase(s, "gmt");
  if (utc && s.size() > 3 && !is_blank(s[3]) && s[3] != '(' && s[3] != ',') utc = false;
  return t;
}

// The start time of the integer header's values 17 to 24 (from 1): hour, minute, second,
// tenths, day of year, month, day, year, in UTC; nothing when the year is 0 or a value is not an
// integer. A time that cannot be, or a day of year that is not the date's, is a warning.
std::optional<Instant> integer_start(const Head& head, std::size_t first,
                                     std::vector<std::string>& warnings) {
  long v[8];
  for (std::size_t i = 0; i < 8; ++i) {
    auto x = integer_value(head, first, 16, 5, 17 + i);
    if (!x) return std::nullopt;
    v[i] = *x;
  }
  if (v[7] == 0) return std::nullopt;
  Instant t;
  t.hour = v[0];
  t.minute = v[1];
  t.month = v[5];
  t.day = v[6];
  t.year = v[7];
  if (v[2] >= 0 && v[2] <= 99 && v[3] >= 0 && v[3] <= 9) {
    t.seconds = two(v[2]) + "." + std::to_string(v[3]);
  }
  if (t.seconds.empty() || !valid(t)) {
    warnings.push_back("integer header start time is not a valid time: " + std::to_string(v[0]) +
                       " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
                       std::to_string(v[3]) + " " + std::to_string(v[4]) + " " +
                       std::to_string(v[5]) + " " + std::to_string(v[6]) + " " +
                       std::to_string(v[7]));
    return std::nullopt;
  }
  if (v[4] != day_of_year(t)) {
    warnings.push_back("integer header day of year " + std::to_string(v[4]) + " is not that of " +
                       iso(t).substr(0, 10));
  }
  return t;
}

// Sets the start time from the text (when it says UTC or GMT) or from a time of the file's
// integer header, checking the two against each other; keeps the text when neither gives one.
void set_start(Header& h, std::string_view text, const std::optional<Instant>& from_integers) {
  text = trim(text);
  std::optional<Instant> from_text;
  bool utc = false;
  if (!text.empty()) {
    from_text = parse_instant(text, from_integers ? static_cast<int>(from_integers->year) : 0, utc);
    if (from_text && (!utc || !valid(*from_text))) {
      if (utc) h.warnings.push_back("start time is not a valid time: " + collapse(text));
      from_text.reset();
    }
  }
  if (from_text) {
    h.start_time = iso(*from_text);
    if (from_integers && !agree(*from_text, *from_integers)) {
      h.warnings.push_back("start time " + *h.start_time + " of the text disagrees with " +
                           iso(*from_integers) + " of the integer header");
    }
  } else if (from_integers) {
    h.start_time = iso(*from_integers);
  } else if (!text.empty()) {
    h.start_time_text = collapse(text);
  }
}

// The text after a label such as "Start time:" or "TRIGGER TIME:" in a record; "" without one.
std::string_view after_label(std::string_view record, std::string_view label) {
  std::size_t at = find_nocase(record, label);
  return at == std::string_view::npos ? std::string_view{} : record.substr(at + label.size());
}

// --- station, coordinates, channel -----------------------------------------------------------

// One coordinate with its hemisphere letter: "40.941N" gives "40.941", "123.633W" "-123.633".
std::optional<std::string> hemisphere(std::string_view& s, char positive, char negative) {
  auto d = take_decimal(s, false);
  if (!d) return std::nullopt;
  skip_blanks(s);
  if (s.empty()) return std::nullopt;
  const char c = static_cast<char>(s.front() & ~0x20);
  if (c != positive && c != negative) return std::nullopt;
  s.remove_prefix(1);
  std::string n = text::number(*d);
  return c == negative ? "-" + n : n;
}

bool in_range(const std::string& degrees, double limit) {
  double v = 0;  // a bound check only, never a value written; from_chars ignores the locale
  const char* first = degrees.data() + (degrees.front() == '-');
  auto [end, ec] = std::from_chars(first, degrees.data() + degrees.size(), v);
  return ec == std::errc() && end == degrees.data() + degrees.size() && v <= limit;
}

// Sets latitude and longitude when both are read and in range, else keeps their text.
void set_coordinates(Header& h, std::optional<std::string> lat, std::optional<std::string> lon,
                     std::string_view written) {
  if (lat && lon && in_range(*lat, 90) && in_range(*lon, 180)) {
    h.latitude = std::move(lat);
    h.longitude = std::move(lon);
  } else if (!trim(written).empty()) {
    h.coordinates_text = collapse(written);
  }
}

// "Station No. 89146   40.941N, 123.633W   Etna ..." or "Station Id. CLC": the code, then the
// coordinates when written (up to the next run of two blanks after them).
void read_station(Header& h, std::string_view record) {
  std::size_t at = find_nocase(record, "station");
  if (at == std::string_view::npos) return;
  std::string_view s = record.substr(at + 7);
  skip_blanks(s);
  if (!(starts_nocase(s, "no.") || starts_nocase(s, "id."))) return;
  s.remove_prefix(3);
  skip_blanks(s);
  std::size_t end = 0;
  while (end < s.size() && !is_blank(s[end])) ++end;
  if (end == 0) return;
  h.station_code = std::string(s.substr(0, end));
  s.remove_prefix(end);
  skip_blanks(s);
  if (s.empty() || !(is_digit(s.front()) || s.front() == '.')) return;
  std::size_t stop = s.find("  ");
  const std::string_view written = s.substr(0, stop);
  std::string_view c = s;
  std::optional<std::string> lat = hemisphere(c, 'N', 'S');
  skip_blanks(c);
  take(c, ',');
  std::optional<std::string> lon = lat ? hemisphere(c, 'E', 'W') : std::nullopt;
  set_coordinates(h, std::move(lat), std::move(lon), written);
}

// The station's name: columns 1-40 of its record.
void read_name(Header& h, std::string_view record) {
  std::string name = collapse(record.substr(0, 40));
  if (!name.empty()) h.station_name = text::utf8(name);
}

// A channel line: the orientation after its first colon.
void read_channel(Header& h, std::string_view record) {
  std::size_t colon = record.find(':');
  if (colon == std::string_view::npos) return;
  h.orientation = read_orientation(record.substr(colon + 1));
}

// --- peaks and filters -------------------------------------------------------------------------

// "=  77.280    cm/sec/sec  at   30.585   sec." after a label: value, unit, time.
std::optional<StatedPeak> peak_after(std::string_view s) {
  skip_blanks(s);
  if (!take(s, '=')) return std::nullopt;
  auto value = take_decimal(s, true);
  if (!value) return std::nullopt;
  std::size_t at = std::string_view::npos;
  for (std::size_t from = 0;;) {  // " at " as a word
    at = find_nocase(s, "at", from);
    if (at == std::string_view::npos) return std::nullopt;
    const bool alone = (at == 0 || is_blank(s[at - 1]) || s[at - 1] == ',') &&
                       (at + 2 == s.size() || is_blank(s[at + 2]));
    if (alone) break;
    from = at + 1;
  }
  std::string_view unit = trim(s.substr(0, at));
  while (!unit.empty() && (unit.back() == ',' || is_blank(unit.back()))) unit.remove_suffix(1);
  s.remove_prefix(at + 2);
  auto time = take_decimal(s, true);
  if (!time) return std::nullopt;
  return StatedPeak{text::number(*value), text::number(*time), std::string(unit)};
}

// "... with 3 dB pts at .30 and 40.00 cyc/sec" or "... with RAMPS AT .050- .100 AND 23.00-25.00
// CYC/SEC": each corner, or each ramp's two ends.
void read_corners(Header& h, std::string_view s) {
  auto corner = [&](std::vector<std::string>& out) {
    auto a = take_decimal(s, false);
    if (!a) return false;
    out.push_back(text::number(*a));
    skip_blanks(s);
    if (take(s, '-')) {
      auto b = take_decimal(s, false);
      if (!b) return false;
      out.push_back(text::number(*b));
    }
    return true;
  };
  std::vector<std::string> low;
  std::vector<std::string> high;
  if (!corner(low)) return;
  skip_blanks(s);
  if (!starts_nocase(s, "and")) return;
  s.remove_prefix(3);
  if (!corner(high)) return;
  skip_blanks(s);
  if (!starts_nocase(s, "cyc") && !starts_nocase(s, "hz")) return;
  h.filter_low_hz = std::move(low);
  h.filter_high_hz = std::move(high);
}

void read_filter(Header& h, std::string_view record) {
  if (find_nocase(record, "filtered") == std::string_view::npos) return;
  std::size_t at = find_nocase(record, " at ");
  if (at == std::string_view::npos) return;
  read_corners(h, record.substr(at + 4));
}

// --- the layouts
// ----------------------------------------------------------------------------------

constexpr std::string_view kPeakLabels[] = {"peak acceleration", "peak   velocity",
                                            "peak displacement"};

void read_cdmg(Header& h, const Head& head, const Places& p, series::Quantity quantity) {
  read_station(h, head[p.station]);
  read_name(h, head[p.name]);
  read_channel(h, head[p.channel]);
  if (p.filter != 0) read_filter(h, head[p.filter]);
  std::string_view start = after_label(head[p.start], "start time:");
  if (start.empty()) start = after_label(head[p.start], "trigger time:");
  set_start(h, start, integer_start(head, p.integers, h.warnings));
  if (h.layout == Layout::v2) {
    const auto q = static_cast<std::size_t>(quantity);
    std::string_view record = head[p.peaks + q];
    std::string_view label = kPeakLabels[q];
    std::size_t at = find_nocase(collapse(record), collapse(label));
    if (at != std::string_view::npos) {
      // The label's own blanks vary ("Peak   velocity"): the '=' follows it.
      std::size_t eq = record.find('=');
      if (eq != std::string_view::npos) h.stated_peak = peak_after(record.substr(eq));
    }
  } else if (h.layout == Layout::v1) {
    std::string_view record = head[p.peaks];
    std::size_t at = find_nocase(record, "max");
    if (at != std::string_view::npos) h.stated_peak = peak_after(record.substr(at + 3));
  }
}

void read_v3(Header& h, const Head& head) {
  read_cdmg(h, head, kV3, series::Quantity::accel);
  auto periods = integer_value(head, kV3.integers, 16, 5, kV3PeriodsValue);
  if (periods && *periods > 0) h.periods = static_cast<std::size_t>(*periods);
  std::string_view s = head[kV3Dampings];
  while (auto d = take_decimal(s, false)) h.dampings.push_back(text::number(*d));
  if (!trim(s).empty()) {
    h.warnings.push_back("record " + std::to_string(kV3Dampings) +
                         " is not a list of dampings: " + collapse(head[kV3Dampings]));
    h.dampings.clear();
  }
  auto count = integer_value(head, kV3.integers, 16, 5, kV3DampingsValue);
  if (count && !h.dampings.empty() && *count != static_cast<long>(h.dampings.size())) {
    h.warnings.push_back("integer header gives " + std::to_string(*count) + " dampings, record " +
                         std::to_string(kV3Dampings) + " lists " +
                         std::to_string(h.dampings.size()));
  }
}

// COSMOS: the text lines of a record, and the start time of its integer header (values 39 to 44
// from 0: year, day of year, month, day, hour, minute) laid out as its line 14 says.
std::optional<Instant> cosmos_integer_start(const Head& head) {
  std::string_view s = head[14];
  std::size_t open = s.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  s.remove_prefix(open + 1);
  skip_blanks(s);
  auto per_record = take_digits(s, 3);
  if (!per_record || *per_record == 0 || s.empty() || text::lower(s.front()) != 'i') {
    return std::nullopt;
  }
  s.remove_prefix(1);
  auto width = take_digits(s, 3);
  if (!width || *width == 0) return std::nullopt;
  long v[6];
  for (std::size_t i = 0; i < 6; ++i) {
    auto x = integer_value(head, 15, static_cast<std::size_t>(*per_record),
                           static_cast<std::size_t>(*width), 40 + i);
    if (!x || *x == -999) return std::nullopt;
    v[i] = *x;
  }
  Instant t;
  t.year = v[0];
  t.month = v[2];
  t.day = v[3];
  t.hour = v[4];
  t.minute = v[5];
  t.seconds = "00";
  if (!valid(t)) return std::nullopt;
  return t;
}

void read_cosmos(Header& h, const Head& head) {
  std::string_view kind = trim(head[1]);
  if (starts_nocase(kind, "raw")) {
    h.format = "COSMOS V0c";
  } else if (starts_nocase(kind, "uncorrected")) {
    h.format = "COSMOS V1c";
  } else if (starts_nocase(kind, "corrected") || starts_nocase(kind, "velocity") ||
             starts_nocase(kind, "displacement")) {
    h.format = "COSMOS V2c";
  } else {
    h.format = "COSMOS";
  }
  // Line 5: "Statn No: 05- 23837 Code:CE-23837  CGS  Pomona - Orange Grove & Fairplex": the
  // station's name in columns 41-80.
  std::string_view station = head[5];
  std::string_view code = after_label(station, "code:");
  skip_blanks(code);
  std::size_t end = 0;
  while (end < code.size() && !is_blank(code[end])) ++end;
  if (end > 0) h.station_code = std::string(code.substr(0, end));
  if (station.size() > 40) {
    std::string name = collapse(station.substr(40, 40));
    if (!name.empty()) h.station_name = text::utf8(name);
  }
  // Line 6: "Coords: 34.063  -117.785   Site geology:".
  std::string_view coords = after_label(head[6], "coords:");
  std::size_t site = find_nocase(coords, "site");
  std::string_view written = coords.substr(0, site);
  std::string_view c = written;
  auto lat = take_decimal(c, true);
  auto lon = lat ? take_decimal(c, true) : std::nullopt;
  if (lat && lon && trim(c).empty()) {
    set_coordinates(h, text::number(*lat), text::number(*lon), written);
  } else {
    set_coordinates(h, std::nullopt, std::nullopt, written);
  }
  // Line 8: "Rcrd start time: 8/29/2018, 02:33:  .0 UTC (Q=5) RcrdId: ...".
  std::string_view start = after_label(head[8], "start time:");
  start = start.substr(0, find_nocase(start, "rcrdid"));
  std::optional<Instant> from_integers = cosmos_integer_start(head);
  set_start(h, start, std::nullopt);
  if (h.start_time && from_integers) {
    bool utc = false;
    auto t = parse_instant(start, 0, utc);
    if (t) {
      Instant a = *t;
      a.seconds = "00";
      if (!agree(a, *from_integers)) {
        h.warnings.push_back("start time " + *h.start_time + " of the text disagrees with " +
                             iso(*from_integers).substr(0, 16) + " of the integer header");
      }
    }
  }
  // Line 9: "Sta Chan  1: 360 deg (Rcrdr Chan  1)".
  read_channel(h, head[9]);
  // Line 11: the processed maximum; a record of raw counts states it on line 10 instead.
  std::string_view processed = head[11];
  std::size_t max = find_nocase(processed, "max");
  if (max != std::string_view::npos) h.stated_peak = peak_after(processed.substr(max + 3));
  if (!h.stated_peak && h.format == "COSMOS V0c") {
    std::string_view raw = head[10];
    std::size_t uncor = find_nocase(raw, "uncor max");
    if (uncor != std::string_view::npos) h.stated_peak = peak_after(raw.substr(uncor + 9));
  }
  // Line 12: "Record filtered below  0.03 Hz (periods over 33.33 secs), and above 20.0 Hz".
  std::string_view filter = head[12];
  std::size_t below = find_nocase(filter, "filtered below");
  std::size_t above = find_nocase(filter, "above");
  if (below != std::string_view::npos && above != std::string_view::npos && above > below) {
    std::string_view lo = filter.substr(below + 14);
    std::string_view hi = filter.substr(above + 5);
    auto l = take_decimal(lo, false);
    auto u = take_decimal(hi, false);
    skip_blanks(lo);
    skip_blanks(hi);
    if (l && u && starts_nocase(lo, "hz") && starts_nocase(hi, "hz")) {
      h.filter_low_hz = {text::number(*l)};
      h.filter_high_hz = {text::number(*u)};
    }
  }
}

// PEER: line 2 names the record (event, date, station, component, in no fixed form), line 3 the
// quantity and unit, and sometimes the filter ("FILTER POINTS: HP=0.2 Hz LP=15.0 Hz").
void read_peer(Header& h, const Head& head) {
  std::string record = collapse(head[2]);
  if (!record.empty()) h.record = text::utf8(record);
  std::string_view what = trim(head[3]);
  if (starts_nocase(what, "velocity")) {
    h.format = "VT2";
  } else if (starts_nocase(what, "displacement")) {
    h.format = "DT2";
  } else {
    h.format = "AT2";
  }
  std::string_view hp = after_label(what, "hp=");
  std::string_view lp = after_label(what, "lp=");
  auto l = take_decimal(hp, false);
  auto u = take_decimal(lp, false);
  skip_blanks(hp);
  skip_blanks(lp);
  if (l && starts_nocase(hp, "hz")) h.filter_low_hz = {text::number(*l)};
  if (u && starts_nocase(lp, "hz")) h.filter_high_hz = {text::number(*u)};
}

Header read_at(Layout layout, std::string_view bytes, std::size_t offset,
               series::Quantity quantity) {
  Header h;
  h.layout = layout;
  const Head head(bytes, offset);
  switch (layout) {
    case Layout::v2:
      h.format = "V2";
      read_cdmg(h, head, kV2, quantity);
      break;
    case Layout::v1:
      h.format = "V1";
      read_cdmg(h, head, kV1, series::Quantity::accel);
      break;
    case Layout::v3:
      h.format = "V3";
      read_v3(h, head);
      break;
    case Layout::cosmos:
      read_cosmos(h, head);
      break;
    case Layout::peer:
      read_peer(h, head);
      break;
  }
  return h;
}

// Whether the record at `offset` looks like the first record of a block of `layout`.
bool starts_block(Layout layout, std::string_view bytes, std::size_t offset) {
  std::string_view first = bytes.substr(offset, 160);
  first = first.substr(0, first.find('\n'));
  switch (layout) {
    case Layout::v2:
      return starts_nocase(trim(first), "corrected accelerogram");
    case Layout::v1:
      return starts_nocase(trim(first), "uncorrected accelerogram");
    case Layout::v3:
      return find_nocase(first, "spectra") != std::string_view::npos;
    case Layout::cosmos:
      return find_nocase(first, "(format v") != std::string_view::npos;
    case Layout::peer:
      return offset == 0;
  }
  return false;
}

}  // namespace

std::optional<Orientation> read_orientation(std::string_view s) {
  s = s.substr(0, s.find('('));
  s = trim(s);
  s = s.substr(0, s.find("  "));  // "UP       (STA CHN: 14)": the words before a wide gap
  s = trim(s);
  if (s.empty()) return std::nullopt;
  Orientation o;
  std::string_view d = s;
  auto digits = take_digits(d, 3);
  skip_blanks(d);
  if (digits && *digits <= 360 && (d.empty() || text::lower(d.front()) == 'd')) {
    // Digits alone, or followed by "deg", "deg." or "degrees" and nothing else.
    const bool word =
        d.empty() || (starts_nocase(d, "degrees") && d.size() == 7) ||
        (starts_nocase(d, "deg") && (d.size() == 3 || (d.size() == 4 && d[3] == '.')));
    if (word) {
      o.kind = Orientation::Kind::azimuth;
      o.text = std::to_string(*digits);
      return o;
    }
  }
  if (s.size() == 2 && text::lower(s[0]) == 'u' && text::lower(s[1]) == 'p') {
    o.kind = Orientation::Kind::up;
    o.text = "Up";
    return o;
  }
  o.kind = Orientation::Kind::other;
  o.text = text::utf8(collapse(s));
  return o;
}

std::optional<std::string> read_start_time(std::string_view s, int century_year) {
  bool utc = false;
  auto t = parse_instant(s, century_year, utc);
  if (!t || !utc || !valid(*t)) return std::nullopt;
  return iso(*t);
}

std::size_t record_offset(std::string_view bytes, std::size_t record) {
  if (record <= 1) return 0;
  series::Records records(bytes);
  if (!records.skip(record - 1)) return bytes.size();
  return records.position();
}

std::size_t record_offset_before(std::string_view bytes, std::size_t at, std::size_t back) {
  // Going back from `at` (the bytes before it), the first line end met closes the record before
  // `at`'s, the (back+1)-th closes the record before the one sought, which starts after it.
  std::size_t ends = back + 1;
  std::size_t i = std::min(at, bytes.size());
  const char* const base = bytes.data();
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (i >= 16) {
    const char* p = base + i - 16;
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf)));
    if (mask == 0) {  // most blocks of a record of 80 columns have no line end
      i -= 16;
      continue;
    }
    const auto n = static_cast<std::size_t>(__builtin_popcount(mask));
    if (n >= ends) {
      for (; ends > 1; --ends) mask &= ~(1u << (31 - __builtin_clz(mask)));  // the highest
      return i - 16 + static_cast<std::size_t>(31 - __builtin_clz(mask)) + 1;
    }
    ends -= n;
    i -= 16;
  }
#endif
  while (i > 0) {
    --i;
    if (base[i] == '\n' && --ends == 0) return i + 1;
  }
  return ends == 1 ? 0 : std::string_view::npos;
}

Header read_header(Layout layout, std::string_view bytes, std::size_t first_record,
                   series::Quantity quantity) {
  return read_at(layout, bytes, record_offset(bytes, first_record), quantity);
}

Header read_header(Layout layout, const series::Channel& channel) {
  const std::string_view bytes = channel.bytes;
  std::size_t offset = std::string_view::npos;
  if (!channel.values.empty() && channel.descriptor_record >= channel.first_record &&
      channel.first_record >= 1) {
    std::size_t first = channel.values.front().offset;
    if (!channel.times.empty()) first = std::min<std::size_t>(first, channel.times.front().offset);
    offset =
        record_offset_before(bytes, first, channel.descriptor_record + 1 - channel.first_record);
    if (offset != std::string_view::npos && !starts_block(layout, bytes, offset)) {
      offset = std::string_view::npos;
    }
  }
  if (offset == std::string_view::npos) offset = record_offset(bytes, channel.first_record);
  return read_at(layout, bytes, offset, channel.quantity);
}

}  // namespace metadata
