// What -u and --utc ask of a table, applied to the channels of one file before its table is
// written: the start of its record in UTC, checked to be one instant for every channel, and its
// values put in the unit asked for.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "formats/kinds.hpp"
#include "series/channel.hpp"
#include "series/utc.hpp"
#include "units/column.hpp"
#include "units/unit.hpp"

namespace cli {

/// What the table shows beyond the file's own digits.
struct Presentation {
  std::optional<units::Target> unit;  ///< -u: the values in this unit
  bool utc = false;                   ///< --utc: the times as instants in UTC
};

/// One file's channels as the table shows them, and the start of their record. The file's own
/// channels stay as the reader gave them (their headers are read from their spans).
struct Presented {
  std::optional<series::Instant> start;  ///< under --utc
  std::size_t start_record = 0;          ///< the record that states it, for messages
  /// Under -u: the channels in the unit asked for (spans into `texts` or, where nothing is
  /// converted, into the file).
  std::optional<std::vector<series::Channel>> channels;
  std::vector<units::ConvertedText> texts;  ///< the converted values' text, under -u
  /// The channels the table shows: `channels` under -u, else the file's own.
  const std::vector<series::Channel>& shown(const std::vector<series::Channel>& own) const {
    return channels ? *channels : own;
  }
};

/// The record (from 1) of the file that states the start time of `channel`, for messages.
std::size_t start_record(formats::Kind kind, const series::Channel& channel);

/// The start in UTC of the channels of one file of `kind` (bytes `channels` point into), the
/// same instant for all, and every time of theirs read as an offset from it; or the refusal:
/// "start time not given in UTC" at the record that states it, a channel starting at another
/// instant than the first, an interval or a time beyond what an instant can take.
std::optional<series::Refusal> utc_start(formats::Kind kind,
                                         const std::vector<series::Channel>& channels,
                                         std::optional<series::Instant>& start);

/// Applies `how` to the channels of one file of `kind` into `out`: their start in UTC, and
/// copies of them in the unit asked for. Returns the refusal.
std::optional<series::Refusal> present(formats::Kind kind, const Presentation& how,
                                       const std::vector<series::Channel>& channels,
                                       Presented& out);

/// An instant as a message shows it ("2012-02-13T21:06:45.0Z").
std::string instant_text(const series::Instant& t);

}  // namespace cli
