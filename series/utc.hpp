// Times of samples as instants in UTC (ISO 8601, "2012-02-13T21:06:45.005Z"): a record's start
// plus the time of each sample from it, added in decimal, so that every digit is exact. The day,
// month and year roll over by the Gregorian calendar; leap seconds are not counted (no record
// says where one falls).
//
// Pure: no state beyond the objects, safe from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace series {

/// An instant in UTC: whole seconds since 1970-01-01T00:00:00Z and the decimals of the second
/// as written (trailing zeros kept: they say how finely the instant is known).
struct Instant {
  std::int64_t seconds = 0;
  std::string fraction;  ///< digits only, e.g. "0" for 45.0, "" for 45
};

/// The instant an ISO 8601 UTC text names ("2012-02-13T21:06:45.0Z": four-digit year, seconds
/// below 60, any number of decimals up to 40); nullopt for any other text, a leap second
/// included.
std::optional<Instant> parse_instant(std::string_view iso);

/// True when two instants are the same, whatever trailing zeros their decimals have.
bool same_instant(const Instant& a, const Instant& b);

/// A time from the start in seconds, exactly: sign, whole seconds and the decimals as written.
struct Offset {
  bool negative = false;
  std::uint64_t whole = 0;  ///< below kMaxOffsetSeconds
  std::string fraction;     ///< digits only, at most kMaxFractionDigits
};

/// The largest whole seconds an offset may have (about 31 years): with fewer than 2^32 rows,
/// every instant of a table then fits 64 bits.
inline constexpr std::uint64_t kMaxOffsetSeconds = 999999999;
/// The most decimals an instant or an offset may have.
inline constexpr std::size_t kMaxFractionDigits = 40;

/// The offset a number of series/number.hpp's `any` form writes (an optional sign, digits with
/// at most one point, an optional exponent), or nullopt when it is none or beyond the limits.
std::optional<Offset> read_offset(std::string_view number);

/// Characters utc_text may write for an instant of `fraction_digits` decimals at most.
std::size_t utc_length(std::size_t fraction_digits);

/// Writes start + offset in ISO 8601 at `out` (room for utc_length of the longer decimals),
/// with as many decimals as the longer of the two has; returns the length.
std::size_t utc_text(const Instant& start, const Offset& offset, char* out);

/// The time column of evenly sampled channels in UTC: row i shows start + i × interval, exactly,
/// with as many decimals as the start and the interval are written with.
class UtcColumn {
 public:
  /// `interval`: an offset that is not negative.
  UtcColumn(const Instant& start, const Offset& interval);
  /// Writes the instant of the current row at `out` (room for max_length() bytes) and moves on
  /// to the next row; returns its length.
  std::size_t next(char* out);
  std::size_t max_length() const { return utc_length(fraction_.size()); }

 private:
  void set_day();
  std::int64_t seconds_;  // whole seconds of the current row
  std::string fraction_;  // its decimals, as many as the column shows
  std::string step_;      // the interval's decimals, as many
  std::uint64_t step_whole_;
  std::int64_t day_start_;  // seconds at the start of the cached day
  char date_[24];           // the cached day: "2012-02-13T"
  std::size_t date_length_;
};

}  // namespace series
