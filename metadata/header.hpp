// Reading the facts of a channel's header from the file's bytes: station, coordinates,
// orientation, start time in UTC, the stated peak, filter corners, and for spectra the dampings
// and the number of periods. Each layout keeps each fact in a record of its own (see
// header.cpp); a fact that is not where the layout keeps it, or not in a form read exactly, is
// left empty (or kept as text), never guessed.
//
// Pure functions over bytes in memory; safe from several threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "metadata/metadata.hpp"
#include "series/channel.hpp"

namespace metadata {

/// Reads the header of the channel block (COSMOS: the record) whose first record is record
/// `first_record` (from 1) of `bytes`. `quantity` chooses which stated peak a V2 header gives.
/// Never throws for any content (only std::bad_alloc).
Header read_header(Layout layout, std::string_view bytes, std::size_t first_record,
                   series::Quantity quantity);

/// The same for a channel a reader gave. Its block's first record is found by counting records
/// back from the record of its first value when that record follows its descriptor record (no
/// pass over the rest of the file), and by counting from the start of the file otherwise.
Header read_header(Layout layout, const series::Channel& channel);

/// Byte offset of the start of record `record` (from 1) in `bytes`, counted from the start;
/// bytes.size() when the text has fewer records (exposed for tests).
std::size_t record_offset(std::string_view bytes, std::size_t record);

/// Byte offset of the start of the record `back` records before the record that holds byte
/// `at`; npos when the text starts first (exposed for tests).
std::size_t record_offset_before(std::string_view bytes, std::size_t at, std::size_t back);

/// An orientation as a channel line writes it after its colon: "360 Deg" is the azimuth 360,
/// "UP" is Up, anything else is kept as written ("H1"); empty when nothing is written.
std::optional<Orientation> read_orientation(std::string_view after_colon);

/// A start time as written ("2/13/12, 21:06:45.0 UTC (GPS)", "2020/05/15 11:03:16.340 UTC"),
/// in ISO 8601 when it says UTC or GMT and reads as a valid time; empty otherwise. A two-digit
/// year takes the century of `century_year` when it is given and ends in the same two digits,
/// else 19 from 70 to 99 and 20 from 00 to 69.
std::optional<std::string> read_start_time(std::string_view text, int century_year = 0);

}  // namespace metadata
