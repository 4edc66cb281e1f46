// Reading a V2 strong-motion file from its bytes in memory: its channel blocks, each with its
// channel line and the values of one chosen quantity as spans of the caller's bytes.
//
// A pure function: no global state, no input or output, safe to call from several threads at
// once. A file it cannot read correctly and exactly is refused with the number of the record
// where the fault is (or where a missing record was expected); the caller adds the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "series/channel.hpp"

namespace v2 {

// The types every format's reader shares.
using series::Channel;
using series::kMaxFileBytes;
using series::Quantity;
using series::quantity_from_name;
using series::quantity_name;
using series::Reading;
using series::Refusal;
using series::Value;

/// Reads all channel blocks of a V2 file. The values of `quantity` are checked one by one; the
/// other two sections for their descriptor and their number of records. The result points into
/// `bytes`, which must outlive it. Never throws for any content (only std::bad_alloc).
Reading read_v2(std::string_view bytes, Quantity quantity);

/// The section descriptor a record holds, as the reader understands it (exposed for tests).
struct Descriptor {
  Quantity quantity = Quantity::accel;
  std::uint64_t count = 0;    ///< number of values, 1 or more
  std::string_view interval;  ///< as written, not zero
  std::string_view unit;      ///< as written, without "UNITS:" or the closing period
  unsigned per_record = 8;    ///< fields per data record
  unsigned width = 10;        ///< columns per field
};

/// Parses a descriptor record (without its line end). On failure returns nullopt and sets
/// `why` to a short phrase when the record is a descriptor with a bad value (zero points, zero
/// interval, an unknown layout); `why` stays empty when it is no descriptor at all.
std::optional<Descriptor> parse_descriptor(std::string_view record, std::string& why);

/// Checks a field's columns: true when, blanks removed from both ends, it is an optional sign
/// and digits with exactly one decimal point and at least one digit; then `number` is that
/// text.
bool parse_field(std::string_view field, std::string_view& number);

}  // namespace v2
