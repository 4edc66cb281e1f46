// Reading a PEER record file (.AT2, .VT2, .DT2) from its bytes in memory: one channel of one
// quantity, its name from record 2, its quantity and unit from record 3, its count and interval
// from record 4, then its values as free-format numbers separated by blanks, as spans of the
// caller's bytes.
//
// Pure functions: no global state, no input or output, safe to call from several threads at
// once. A file that cannot be read correctly and exactly is refused with the number of the
// record where the fault shows; the caller adds the file's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "series/channel.hpp"

namespace peer {

/// What record 3 says: "<QUANTITY> TIME SERIES IN UNITS OF <UNIT>" (or TIME HISTORY).
struct QuantityLine {
  series::Quantity quantity = series::Quantity::accel;
  std::string_view unit;  ///< the word after "IN UNITS OF", without a closing period or comma
};

/// Parses record 3 (without its line end), in any letter case: the quantity word first
/// (ACCELERATION, VELOCITY or DISPLACEMENT), then, further on, "IN UNITS OF" and the unit; any
/// text may follow the unit. On failure returns nullopt and sets `why` to a one-line reason.
std::optional<QuantityLine> parse_quantity_line(std::string_view record, std::string& why);

/// What record 4 says: the number of values and the sampling interval.
struct CountLine {
  std::uint64_t count = 0;  ///< NPTS, 1 or more
  std::string interval;     ///< DT in seconds: as written when plain, else exactly in decimals
};

/// Parses record 4 (without its line end) in any of its spellings, in any letter case, text
/// allowed after them: "NPTS= 7999, DT= .0050 SEC", "NPTS= 1215, dt= .02000" (the comma and
/// SEC optional) and "4096 0.0100 NPTS, DT". A DT with an exponent ("5.0E-03") is written in
/// decimals, exactly, with at least three. On failure returns nullopt and sets `why` to a
/// one-line reason.
std::optional<CountLine> parse_count_line(std::string_view record, std::string& why);

/// True when the first records look like a PEER file: record 4 names NPTS and then DT, or
/// record 3 begins with a quantity word and TIME SERIES or TIME HISTORY. Either suffices, so
/// that a file with one of them damaged is refused at the damaged record rather than taken
/// for an unknown kind.
bool looks_like(std::string_view bytes);

/// Reads the file's one channel. When it holds another quantity than `wanted`, it is refused at
/// record 3 ("holds displacement, not acceleration"), or read in its own quantity when
/// `fallback` is only_quantity. Values: blanks separate them, a line feed ends a record (one or
/// more carriage returns before it belong to the line end), any number of them to a record but
/// the same in every record but the last, exactly NPTS in all, each of the form
/// series::parse_number accepts without a blank exponent sign. The result points into `bytes`,
/// which must outlive it. Never throws for any content (only std::bad_alloc).
series::Reading read_peer(std::string_view bytes, series::Quantity wanted,
                          series::Fallback fallback);

}  // namespace peer
