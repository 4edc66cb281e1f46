// A channel's values in the unit a table is asked for: one pass over the values that writes each
// converted value into a text of its own and gives a channel whose spans point into that text,
// so that the table writer copies converted values as it copies a file's.
//
// Pure: no state, safe from any number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "series/channel.hpp"
#include "units/unit.hpp"

namespace units {

/// The text a converted channel's spans point into; it stays where it is when moved.
struct ConvertedText {
  std::unique_ptr<char[]> text;
  std::size_t size = 0;
};

/// Writes every value of `channel` converted by `conversion` into `text` and returns the
/// channel whose values (and the file's own times, copied beside them) point into it, its unit
/// `unit`, of the fixed form when the channel's was and every converted value has a point, else
/// of the `any` form; or the refusal naming the record of a value that cannot be
/// converted (more than kMaxDigits digits, an exponent beyond 9999).
std::optional<series::Refusal> convert_channel(const series::Channel& channel,
                                               const Conversion& conversion, std::string_view unit,
                                               series::Channel& converted, ConvertedText& text);

/// Puts the channels of one file in `target`, in place: a channel already in it only takes the
/// target's name as its unit (no pass over its values); one of another unit is replaced by its
/// converted copy, whose text goes to `texts`; raw counts stay as they are. Returns the refusal of
/// the first channel that cannot be: a unit not known (at the record that states it), a unit of
/// another quantity than the target's, a value that cannot be converted.
std::optional<series::Refusal> to_target(std::vector<series::Channel>& channels, Target target,
                                         std::vector<ConvertedText>& texts);

}  // namespace units
