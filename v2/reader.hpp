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

namespace v2 {

/// The three sections of a channel block, in the order the block holds them.
enum class Quantity : std::uint8_t { accel, veloc, displ };

/// "accel", "veloc" or "displ"; and back (nullopt for any other word).
std::string_view quantity_name(Quantity q);
std::optional<Quantity> quantity_from_name(std::string_view name);

/// One value of a section: the number's characters in the file, blanks removed from both ends
/// (an optional sign, digits and exactly one decimal point, at least one digit).
struct Value {
  Value() {}  // left unset: the reader sizes its array first and fills every element
  Value(std::uint32_t offset_, std::uint32_t length_) : offset(offset_), length(length_) {}
  std::uint32_t offset;  ///< of the first character, from the start of the file's bytes
  std::uint32_t length;  ///< number of characters, 2 or more
};

/// One channel block, read for one quantity.
struct Channel {
  std::string_view bytes;        ///< the whole file the block was read from
  std::string_view line;         ///< the channel line (record 8 of the block) as written
  std::string_view unit;         ///< the chosen section's unit as written, e.g. "CM/SEC/SEC"
  std::string_view interval;     ///< the chosen section's sample interval as written, e.g. ".005"
  std::size_t first_record = 0;  ///< record number (from 1) of the block's first record
  std::size_t descriptor_record = 0;  ///< record number of the chosen section's descriptor
  unsigned width = 0;                 ///< columns of a field: no value is longer
  std::vector<Value> values;          ///< the chosen section's values, in order

  /// The text of value `i` (a span of `bytes`).
  std::string_view text(std::size_t i) const {
    return bytes.substr(values[i].offset, values[i].length);
  }
};

/// Why a file is refused: the record (from 1) and what was expected and found, one line.
struct Refusal {
  std::size_t record = 0;
  std::string what;
};

/// The channels of a file, or the reason it is refused.
struct Reading {
  std::vector<Channel> channels;  ///< empty when refused
  std::optional<Refusal> refusal;
};

/// The most bytes a file may have: values are placed by 32-bit offsets. A larger file is refused.
inline constexpr std::size_t kMaxFileBytes = 0xffffffffu;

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
