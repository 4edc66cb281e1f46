// The kinds of record files the program knows, found from a file's content (its first records),
// never from its name; and the one place where each kind's reader is listed. Adding a format is
// one new reader beside v2/ and one entry in kinds.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "series/channel.hpp"

namespace formats {

/// Every kind recognised, read or not.
enum class Kind : std::uint8_t {
  v2,       ///< corrected V2 file: accelerations, velocities, displacements
  v1,       ///< uncorrected V1 file: accelerations, sampled evenly or as time-value pairs
  v3,       ///< V3 file: response and Fourier amplitude spectra, a table of their own
  peer,     ///< PEER file (.AT2, .VT2, .DT2): one quantity of one component
  cosmos,   ///< COSMOS file (V0c, V1c, V2c): records of one quantity each
  smc,      ///< USGS SMC file: recognised, not read
  knet,     ///< K-NET / KiK-net file: recognised, not read
  geonet,   ///< GeoNet V1A/V2A file: recognised, not read
  unknown,  ///< none of the above
};

/// The kind of the file whose bytes are `bytes` (only its first records are looked at).
Kind kind_of(std::string_view bytes);

/// How messages name the kind: "V2", "USGS SMC", ...
std::string_view kind_name(Kind kind);

/// True when the program reads files of `kind` into channels.
bool is_read(Kind kind);

/// True when files of `kind` hold spectra (v3::read_v3 and v3::SpectraWriter), not time series:
/// they make a table of their own, and read() refuses them.
bool is_spectra(Kind kind);

/// What an unknown file is refused with: the kinds the program reads ("not a V2 or COSMOS
/// file").
std::string unknown_kind_text();

/// Reads a file of a kind that is_read(): the channels of `quantity`, or a refusal. A file that
/// holds one quantity only and not `quantity` is refused or read in its own quantity as
/// `fallback` says. A kind that is recognised but not read gives the refusal
/// "<kind> file: not supported" at record 1; unknown, unknown_kind_text() at record 1; a kind
/// that is_spectra(), "V3 file (response spectra): use -q spectra or -d" at record 1.
series::Reading read(Kind kind, std::string_view bytes, series::Quantity quantity,
                     series::Fallback fallback);

}  // namespace formats
