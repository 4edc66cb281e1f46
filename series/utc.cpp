/*
 * Converts between ISO 8601 UTC text and whole seconds since 1970 plus decimal digits, and writes
 * sums of an instant and an offset without floating point. parse_instant and read_offset validate
 * text into Instant and Offset; utc_text adds one offset at a time, digit by digit through
 * add_fractions, while UtcColumn keeps a running sum and caches the date text of its current day
 * so that each row only rewrites the clock. Dates go through days_from_civil and civil_from_days,
 * which count years from March in 400-year eras, and floor_div places instants before 1970 on the
 * right day.
 */
#include "series/utc.hpp"

#include <algorithm>
#include <cstring>

namespace series {

namespace {

constexpr std::int64_t kDay = 86400;

bool is_digit(char c) {
  // Characters below '0' wrap to large unsigned values, so one comparison checks both ends: '/'
  // gives 255 and fails.
  return static_cast<unsigned char>(c - '0') < 10;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back: the year counted
// from March, so that the leap day ends it, in eras of 400 years (146097 days).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months 11 and 12 of the year before, so a leap day is the last
  // day of its year.
  y -= m <= 2 ? 1 : 0;
  // Rounds the era down for negative years, so year -1 falls in era -1 and not era 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: (153 × month index + 2) / 5 gives the days before that month,
  // e.g. April (index 1) gives 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  // Adds a leap day every 4 years, except every 100, within the era; the 400th comes from the era
  // count.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day zero from 0000-03-01 to 1970-01-01: for 1970-01-01, era 4 gives 584388 and
  // doe 135080, which sum to exactly 719468.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Date civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Removes the era's leap days before dividing by 365, so the era's last day (doe 146096) gives
  // year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Month indexes 0 to 9 are March to December; 10 and 11 are January and February of the next
  // civil year, hence the +1 below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Rounds toward minus infinity, where / truncates: floor_div(-1, 86400) is -1, so the second
  // before 1970 falls on 1969-12-31.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Writes exactly two digits; v must be below 100.
char* two(char* o, unsigned v) {
  o[0] = static_cast<char>('0' + v / 10);
  o[1] = static_cast<char>('0' + v % 10);
  return o + 2;
}

// "2012-02-13T" for the day `day` (days since 1970); years past 9999 with a '+', as ISO 8601's
// expanded form writes them.
std::size_t date_text(std::int64_t day, char* out) {
  const Date d = civil_from_days(day);
  char* o = out;
  std::int64_t y = d.year;
  // A negative year gets a '-' and its digits are then written from its absolute value.
  if (y < 0) {
    *o++ = '-';
    y = -y;
  } else if (y > 9999) {
    *o++ = '+';
  }
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + y % 10);
    y /= 10;
  } while (y != 0);
  // Pads to at least four digits: year 5 gives "0005".
  for (int i = n; i < 4; ++i) *o++ = '0';
  while (n > 0) *o++ = digits[--n];
  *o++ = '-';
  o = two(o, d.month);
  *o++ = '-';
  o = two(o, d.day);
  *o++ = 'T';
  return static_cast<std::size_t>(o - out);
}

// "21:06:45" for a second of the day, then the decimals and the Z.
char* clock_text(char* o, std::int64_t second_of_day, const char* fraction, std::size_t digits) {
  // second_of_day must lie in [0, 86400) for hours to stay within two digits.
  const auto s = static_cast<unsigned>(second_of_day);
  o = two(o, s / 3600);
  *o++ = ':';
  o = two(o, s / 60 % 60);
  *o++ = ':';
  o = two(o, s % 60);
  // With no decimals the point is left out as well: "21:06:45Z".
  if (digits != 0) {
    *o++ = '.';
    std::memcpy(o, fraction, digits);
    o += digits;
  }
  *o++ = 'Z';
  return o;
}

// Digits of a fixed count at the start of `s`, moved past; -1 when they are not there.
long take_fixed(std::string_view& s, std::size_t count) {
  // Only non-negative values can come back, so -1 is free to mean failure.
  if (s.size() < count) return -1;
  long v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  s.remove_prefix(count);
  return v;
}

bool take(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// "500" becomes "5" and "000" becomes "", so decimals that differ only in trailing zeros compare
// equal.
std::string_view without_trailing_zeros(std::string_view s) {
  while (!s.empty() && s.back() == '0') s.remove_suffix(1);
  return s;
}

// a and b, padded with zeros to `n` decimals, added (or b taken from a): the decimals of the
// result and the carry (+1) or borrow (-1) into the whole seconds.
int add_fractions(std::string_view a, std::string_view b, bool subtract, std::size_t n, char* out) {
  int carry = 0;
  // Works from the last decimal toward the first so each digit's carry or borrow reaches the next
  // one to the left; out receives exactly n characters with no terminator.
  for (std::size_t i = n; i-- > 0;) {
    const int x = i < a.size() ? a[i] - '0' : 0;
    const int y = i < b.size() ? b[i] - '0' : 0;
    // Subtraction example: a "5" and b "75" with n 2 give 0-5 → 5 with a borrow, then 5-7-1 → 7
    // with a borrow: ".75" and -1, i.e. 0.5 - 0.75 = -1 + 0.75.
    int d = subtract ? x - y + carry : x + y + carry;
    carry = 0;
    if (d >= 10) {
      d -= 10;
      carry = 1;
    } else if (d < 0) {
      d += 10;
      carry = -1;
    }
    out[i] = static_cast<char>('0' + d);
  }
  return carry;
}

}  // namespace

std::optional<Instant> parse_instant(std::string_view s) {
  const long year = take_fixed(s, 4);
  if (year < 0 || !take(s, '-')) return std::nullopt;
  const long month = take_fixed(s, 2);
  if (month < 1 || month > 12 || !take(s, '-')) return std::nullopt;
  const long day = take_fixed(s, 2);
  // Only the lower bound is checked here; a day past the end of its month is caught by the round
  // trip below.
  if (day < 1 || !take(s, 'T')) return std::nullopt;
  const long hour = take_fixed(s, 2);
  if (hour < 0 || hour > 23 || !take(s, ':')) return std::nullopt;
  const long minute = take_fixed(s, 2);
  if (minute < 0 || minute > 59 || !take(s, ':')) return std::nullopt;
  const long second = take_fixed(s, 2);
  // 60 is refused, so a leap second never parses.
  if (second < 0 || second > 59) return std::nullopt;
  Instant t;
  if (take(s, '.')) {
    while (!s.empty() && is_digit(s.front())) {
      t.fraction += s.front();
      s.remove_prefix(1);
    }
    // A point must be followed by 1 to kMaxFractionDigits digits.
    if (t.fraction.empty() || t.fraction.size() > kMaxFractionDigits) return std::nullopt;
  }
  // After the seconds and decimals only a single "Z" may remain; any offset or trailing text is
  // refused.
  if (s != "Z") return std::nullopt;
  const auto m = static_cast<unsigned>(month);
  const auto d = static_cast<unsigned>(day);
  const std::int64_t days = days_from_civil(year, m, d);
  const Date back = civil_from_days(days);
  // 2013-02-30 converts to the day number of 2 March, so the date read back differs and the text
  // is refused.
  if (back.month != m || back.day != d) return std::nullopt;  // 30 February
  t.seconds = days * kDay + hour * 3600 + minute * 60 + second;
  return t;
}

bool same_instant(const Instant& a, const Instant& b) {
  return a.seconds == b.seconds &&
         without_trailing_zeros(a.fraction) == without_trailing_zeros(b.fraction);
}

// Accepts surrounding spaces, an optional sign, digits with at most one point and an optional
// exponent of up to two digits, and produces exact whole seconds and decimal digits.
std::optional<Offset> read_offset(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  Offset r;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    r.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The digits without the point, and how many of them come before it.
  std::string digits;
  std::size_t before = 0;
  bool point = false;
  while (!s.empty() && (is_digit(s.front()) || (s.front() == '.' && !point))) {
    if (s.front() == '.') {
      point = true;
    } else {
      // Caps the digits as they are read, before any shifting or conversion.
      if (digits.size() > 2 * kMaxFractionDigits) return std::nullopt;
      digits += s.front();
      before += point ? 0 : 1;
    }
    s.remove_prefix(1);
  }
  // A bare sign, a lone point or empty text holds no number.
  if (digits.empty()) return std::nullopt;
  long exponent = 0;
  if (!s.empty()) {
    if (s.front() != 'e' && s.front() != 'E') return std::nullopt;
    s.remove_prefix(1);
    bool minus = false;
    // A space after the 'e' is taken as a plus sign.
    if (!s.empty() && (s.front() == '-' || s.front() == '+' || s.front() == ' ')) {
      minus = s.front() == '-';
      s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s) {
      if (!is_digit(c)) return std::nullopt;
      exponent = exponent * 10 + (c - '0');
      if (exponent > 99) return std::nullopt;
    }
    if (minus) exponent = -exponent;
  }
  // The point moved by the exponent: zeros added where it passes the digits' ends.
  long whole_digits = static_cast<long>(before) + exponent;
  if (whole_digits < 0) {
    digits.insert(0, static_cast<std::size_t>(-whole_digits), '0');
    whole_digits = 0;
  } else if (static_cast<std::size_t>(whole_digits) > digits.size()) {
    digits.append(static_cast<std::size_t>(whole_digits) - digits.size(), '0');
  }
  const auto split = static_cast<std::size_t>(whole_digits);
  for (std::size_t i = 0; i < split; ++i) {
    r.whole = r.whole * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    // Checked after each digit, so whole stays at most ten times the limit and cannot overflow.
    if (r.whole > kMaxOffsetSeconds) return std::nullopt;
  }
  r.fraction = digits.substr(split);
  // Negative exponents can push the decimals past the limit even when few digits were read.
  if (r.fraction.size() > kMaxFractionDigits) return std::nullopt;
  return r;
}

std::size_t utc_length(std::size_t fraction_digits) {
  return 44 + fraction_digits;
}

std::size_t utc_text(const Instant& start, const Offset& offset, char* out) {
  // The result shows as many decimals as the longer of the two; add_fractions pads the shorter
  // with zeros.
  const std::size_t n = std::max(start.fraction.size(), offset.fraction.size());
  char fraction[kMaxFractionDigits];
  const int carry = add_fractions(start.fraction, offset.fraction, offset.negative, n, fraction);
  const auto whole = static_cast<std::int64_t>(offset.whole);
  // The carry or borrow from the decimals lands in the whole seconds: 45.5 minus 0.75 gives
  // decimals "75", carry -1 and 44 whole seconds.
  const std::int64_t seconds = start.seconds + (offset.negative ? -whole : whole) + carry;
  // Rounds down so that the second of the day below always lies in [0, 86400), even before 1970.
  const std::int64_t day = floor_div(seconds, kDay);
  char* o = out + date_text(day, out);
  return static_cast<std::size_t>(clock_text(o, seconds - day * kDay, fraction, n) - out);
}

UtcColumn::UtcColumn(const Instant& start, const Offset& interval)
    : seconds_(start.seconds), step_whole_(interval.whole) {
  // Both decimal strings are padded to the same length so next can add them position by position.
  const std::size_t n = std::max(start.fraction.size(), interval.fraction.size());
  fraction_ = start.fraction;
  fraction_.resize(n, '0');
  step_ = interval.fraction;
  step_.resize(n, '0');
  set_day();
}

void UtcColumn::set_day() {
  const std::int64_t day = floor_div(seconds_, kDay);
  day_start_ = day * kDay;
  // Caches the date text and the first second of its day; next reuses them until the running
  // seconds leave that day.
  date_length_ = date_text(day, date_);
}

std::size_t UtcColumn::next(char* out) {
  // Checked only forward, since a non-negative interval never moves backward; set_day recomputes
  // from the seconds themselves, so an interval of several days still lands on the right date.
  if (seconds_ - day_start_ >= kDay) set_day();
  // The row is written before the interval is added, so the first row shows the start itself.
  std::memcpy(out, date_, date_length_);
  char* const end =
      clock_text(out + date_length_, seconds_ - day_start_, fraction_.data(), fraction_.size());
  // The interval added: its decimals digit by digit from the right, the carry into the seconds.
  unsigned carry = 0;
  char* const f = fraction_.data();
  for (std::size_t i = fraction_.size(); i-- > 0;) {
    const unsigned d =
        static_cast<unsigned>(f[i] - '0') + static_cast<unsigned>(step_[i] - '0') + carry;
    // Both digits are at most 9, so with the carry d is at most 19 and the carry stays 0 or 1.
    carry = d >= 10 ? 1 : 0;
    f[i] = static_cast<char>('0' + (carry != 0 ? d - 10 : d));
  }
  // The decimals' final carry becomes one extra whole second: 0.6 + 0.5 leaves decimals "1" and
  // adds 1.
  seconds_ += static_cast<std::int64_t>(step_whole_ + carry);
  return static_cast<std::size_t>(end - out);
}

}  // namespace series
