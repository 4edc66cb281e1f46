// What every format's reader gives: channels of one quantity, each a name, a unit, a sampling
// interval and its values as spans of the file's own characters, or a refusal naming the record
// where the file stops being what its kind promises.
//
// Plain data, no behaviour beyond one-liners: readers fill it, the table writer copies from it.
// Nothing here reads or writes a file, so a reader can run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace series {

/// What a time series measures. A V2 file holds all three in this order, one section each.
enum class Quantity : std::uint8_t { accel, veloc, displ };

/// "accel", "veloc" or "displ" (the words of -q); and back (nullopt for any other word).
std::string_view quantity_name(Quantity q);
std::optional<Quantity> quantity_from_name(std::string_view name);
/// "acceleration", "velocity" or "displacement", for messages.
std::string_view quantity_word(Quantity q);

/// One value: the number's characters in the file, blanks removed from both ends.
struct Value {
  Value() {}  // left unset: readers size their array first and fill every element
  Value(std::uint32_t offset_, std::uint32_t length_) : offset(offset_), length(length_) {}
  std::uint32_t offset;  ///< of the first character, from the start of the file's bytes
  std::uint32_t length;  ///< number of characters, 1 or more
};

/// How a channel's values are written, which decides how the table copies them.
enum class Form : std::uint8_t {
  fixed,  ///< an optional sign, digits and exactly one point (V2's fields): the fast copy
  any,    ///< an integer, a fixed-point number or one with an exponent (see series/number.hpp)
};

/// One channel of one quantity.
struct Channel {
  std::string_view bytes;  ///< the whole file the channel was read from
  std::string line;        ///< its name as the file gives it (blanks are collapsed in the table)
  Quantity quantity = Quantity::accel;
  std::string unit;      ///< as the file writes it, e.g. "CM/SEC/SEC", "cm/sec2", "g", "counts"
  std::string interval;  ///< seconds, digits with at most one point, not zero, e.g. ".005"
  std::size_t first_record = 0;       ///< record number (from 1) where the channel starts
  std::size_t descriptor_record = 0;  ///< record that states the interval, for messages
  unsigned width = 0;                 ///< no value (nor time) is longer than this
  Form form = Form::fixed;            ///< how every value (and time) is written
  /// A reader's promise: every value has its point this many characters from its end (its
  /// decimals + 1). 0: no promise. Whoever changes `values` or `bytes` must reset it.
  unsigned point_from_end = 0;
  std::vector<Value> values;  ///< in order
  /// The file's own time of each value, for files of time-value pairs (then the interval is
  /// empty and there are as many times as values); empty for evenly sampled channels.
  std::vector<Value> times;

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

/// What a reader does with a file that holds one quantity only, and not the one asked for:
/// refuse it ("holds displacement, not acceleration"), or read the quantity it holds (the
/// directory run converts every file in what it has).
enum class Fallback : std::uint8_t { refuse, only_quantity };

/// The most bytes a file may have: values are placed by 32-bit offsets. A larger file is refused.
inline constexpr std::size_t kMaxFileBytes = 0xffffffffu;

}  // namespace series
