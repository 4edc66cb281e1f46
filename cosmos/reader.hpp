// Reading a COSMOS strong-motion file (format v01.20: V0c raw counts, V1c uncorrected, V2c
// corrected records) from its bytes in memory. Each record of the file is one channel: its text
// header, its integer and real headers and comments, each counted by the line before it, then
// the data line, the values in its layout and the end line.
//
// Pure functions: no global state, no input or output, safe to call from several threads at
// once. A file that cannot be read correctly and exactly is refused with the number of the record
// (line) where the fault is; the caller adds the file's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cosmos/fields.hpp"
#include "series/channel.hpp"

namespace cosmos {

/// Reads the records of `wanted` quantity, each a channel named "<station> <channel>:
/// <orientation>", with its interval in seconds and its values as spans of `bytes` (which must
/// outlive the result). A file whose records are all of one other quantity is read in that
/// quantity when `fallback` is only_quantity, else refused ("holds velocity, not
/// acceleration"). Raw counts are acceleration. Never throws for any content (only
/// std::bad_alloc).
series::Reading read_cosmos(std::string_view bytes, series::Quantity wanted,
                            series::Fallback fallback);

/// True when the first record of `bytes` is a COSMOS record's first line: it holds
/// "(Format v<version> with <n> text lines)".
bool looks_like(std::string_view bytes);

/// How a data line lays out its values: `per_line` fields of `width` columns of one form.
struct Layout {
  FieldForm form = FieldForm::integer;
  unsigned per_line = 1;
  unsigned width = 1;
};

/// Parses a layout "(rIw)", "(rFw.d)" or "(rEw.d)", letters in any case, r and w from 1 to
/// 1000; nullopt for anything else.
std::optional<Layout> parse_layout(std::string_view text);

/// A record's data line as the reader understands it (exposed for tests and the fuzz target).
struct DataLine {
  std::uint64_t count = 0;  ///< number of values, 1 or more
  series::Quantity quantity = series::Quantity::accel;
  std::string_view unit;  ///< trimmed, without a final period
  Layout layout;
  std::string_view layout_text;  ///< as written, "(1E15.6)", for messages
};

/// Parses a data line ("<npts> <quantity> pts, approx <s> secs, units=<unit>(<code>),
/// Format=(<layout>)"). On failure returns nullopt with `why` saying what is wrong.
std::optional<DataLine> parse_data_line(std::string_view record, std::string& why);

}  // namespace cosmos
