// Reading an uncorrected V1 strong-motion file from its bytes in memory: its channel blocks, each
// with its channel line and its accelerations as spans of the caller's bytes.
//
// Two layouts, told apart by the record after each channel's 27 header records: a descriptor
// ("13200 Accelerogram points at 200 pts/sec in units of g .  Format: (8f9.6)") followed by the
// values, or (older digitised records) time-value pairs straight away, five pairs of 7-column
// fields a record, their number on header record 11 and their unit on record 12.
//
// A pure function: no global state, no input or output, safe to call from several threads at
// once. A file it cannot read correctly and exactly is refused with the number of the record
// where the fault is (or where a missing record was expected); the caller adds the file's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "series/channel.hpp"

namespace v1 {

/// True when the first record of `bytes` begins "Uncorrected Accelerogram Data" (any letter
/// case): the title of a V1 file, and of no other kind read or recognised.
bool looks_like(std::string_view bytes);

/// Reads all channel blocks of a V1 file: its accelerations (a V1 file holds nothing else, so a
/// `wanted` other quantity is refused unless `fallback` is only_quantity). The result points into
/// `bytes`, which must outlive it. Never throws for any content (only std::bad_alloc).
series::Reading read_v1(std::string_view bytes, series::Quantity wanted, series::Fallback fallback);

/// A descriptor record as the reader understands it (exposed for tests).
struct Descriptor {
  std::uint64_t count = 0;  ///< number of values, 1 or more
  std::string_view rate;    ///< samples per second as written, not zero
  std::string_view unit;    ///< as written, without a closing period
  unsigned per_record = 0;  ///< fields per data record
  unsigned width = 0;       ///< columns per field
};

/// Parses a descriptor record (without its line end). On failure returns nullopt and sets `why`
/// to a short phrase naming what is wrong.
std::optional<Descriptor> parse_descriptor(std::string_view record, std::string& why);

/// The sampling interval of `rate` samples per second (digits with at most one point) as decimal
/// seconds, exact, with the fewest decimals that hold it but at least three: "200" gives
/// "0.005", "50" gives "0.020". Nullopt, with `why`, for a rate of zero, one that is no number,
/// or one whose inverse has no finite decimal form ("3").
std::optional<std::string> interval_of_rate(std::string_view rate, std::string& why);

}  // namespace v1
