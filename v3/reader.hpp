// Reading a V3 file (response and Fourier amplitude spectra) from its bytes in memory: its
// channel blocks, each with its channel line, its dampings, its periods and the spectra at each
// damping as spans of the caller's bytes.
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

namespace v3 {

/// The refusal and the value span every format's reader shares.
using series::Refusal;
using series::Value;

/// The seven spectra written for each damping, in the file's order.
enum class Spectrum : std::uint8_t { sd, sv, sa, pssv, ttsd, ttsv, ttsa };
/// Number of spectra per damping.
inline constexpr std::size_t kSpectra = 7;
/// Slots of every list in the file (periods, FAS, each spectrum); the first P are used.
inline constexpr std::size_t kSlots = 100;

/// One channel block of a V3 file. Every list of spans is in the order of the file.
struct Channel {
  std::string line;                  ///< record 9 of the block, the channel line as the V2 gives it
  std::size_t first_record = 0;      ///< record (from 1) of the block's title
  std::size_t periods = 0;           ///< P: the slots used in every list, 1 to 100
  std::vector<Value> dampings;       ///< as written on the damping record, one or more
  std::vector<Value> period_values;  ///< the P periods (sec)
  /// The P Fourier amplitudes (in/sec); empty when the file's whole block is zero: the
  /// spectrum was not computed, and zeros would be taken for values.
  std::vector<Value> fas;
  /// For damping d, spectrum s and period i: values[(d * kSpectra + s) * periods + i].
  std::vector<Value> values;
  /// True when no period, amplitude or value kept ends its digits with a point ("5." or
  /// "5.E+01"): the table copies them the fast way.
  bool plain = true;
  /// No period, amplitude or value is longer than this (the reader's fields: 10 columns).
  unsigned width = 10;

  /// The span of spectrum `s` at damping `d` (P values).
  const Value* spectrum(std::size_t d, Spectrum s) const {
    return values.data() + (d * kSpectra + static_cast<std::size_t>(s)) * periods;
  }
};

/// The channels of a V3 file, or the reason it is refused.
struct Spectra {
  std::string_view bytes;         ///< the whole file every span points into
  std::vector<Channel> channels;  ///< in file order; empty when refused
  std::optional<Refusal> refusal;

  /// The text of a value (a span of `bytes`).
  std::string_view text(Value v) const { return bytes.substr(v.offset, v.length); }
};

/// Reads every channel block of a V3 file. Every slot of every list is checked to be a number
/// of its field (fixed point for periods and dampings, any form for the spectra, a blank
/// exponent sign included); only the first P are kept. The result points into `bytes`, which
/// must outlive it. Never throws for any content (only std::bad_alloc).
Spectra read_v3(std::string_view bytes);

/// True when the file's first record is the title of a V3 channel block ("Response and Fourier
/// amplitude spectra", in any letter case).
bool looks_like(std::string_view bytes);

/// True when the columns of `field`, blanks removed from both ends, are a number of the any form
/// (series::parse_number); `number` is then that text and `nonzero` tells whether a digit before
/// the exponent is not 0. Reads exactly the columns of `field` (exposed for tests).
bool check_number(std::string_view field, std::string_view& number, bool& nonzero);

}  // namespace v3
