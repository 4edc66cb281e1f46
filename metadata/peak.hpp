// The peak of a column found from the file's digits: the largest absolute value by comparing
// decimal digits exactly (never through floating point), its time as the table writes it, and
// whether a peak the header states agrees with it to the stated decimals.
//
// Pure functions; safe from several threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "series/channel.hpp"

namespace metadata {

/// Compares the absolute values of two numbers of the `any` form (series::parse_number: sign,
/// digits with at most one point, an optional exponent): negative, zero or positive as |a| is
/// less than, equal to or greater than |b|. Exact for any number of digits.
int compare_magnitude(std::string_view a, std::string_view b);

/// Index of the channel's first value of the largest absolute value; nullopt without values.
std::optional<std::size_t> peak_index(const series::Channel& channel);

/// The time of row `row` for `interval` (digits with at most one point): row times the interval,
/// exact, with the interval's decimals, as the table's time column writes it.
std::string time_at(std::string_view interval, std::size_t row);

/// True when `value` (any form) rounded to the decimals of `stated` (a plain decimal: sign,
/// digits, at most one point) is `stated`; at a tie (a 5 followed by zeros only) both roundings
/// agree. Signs count, except that zero has none.
bool agrees_to_decimals(std::string_view stated, std::string_view value);

/// How a stated peak compares with a column's peak.
enum class Agreement : unsigned char {
  agrees,          ///< the peak rounds to it, or a value of its sign as large does
  magnitude_only,  ///< written without a sign, it is the magnitude of a negative peak
  disagrees,
};

/// Compares a stated peak with the channel's peak (index `peak`): it agrees when the peak rounds
/// to it, or when a value of the stated sign also rounds to it (the file chose the other of two
/// equal magnitudes).
Agreement stated_peak_agreement(std::string_view stated, const series::Channel& channel,
                                std::size_t peak);

}  // namespace metadata
