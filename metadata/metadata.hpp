// What a table's columns are, beyond their values: where each comes from, what the file's header
// says about its record (station, coordinates, orientation, start time, stated peak, filter) and
// the peak of the column itself. Every fact is optional: a header that does not give a fact
// leaves it empty (null in the metadata file), never filled with a guess; a fact the header gives
// in a form that cannot be read exactly is kept as its text beside it (`..._text`).
//
// Plain data and pure functions: nothing here reads or writes a file, so tables can be described
// on several threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "series/channel.hpp"

namespace metadata {

/// Which layout of header a channel block has: decides where each fact is looked for.
enum class Layout : unsigned char {
  v2,      ///< corrected V2 file: 45 header records before the acceleration descriptor
  v1,      ///< uncorrected V1 file: 13 text records, then the integer and real headers
  v3,      ///< V3 spectra: a title record, the V2 header, dampings and periods
  cosmos,  ///< COSMOS record: 13 text lines, then the integer and real headers
  peer,    ///< PEER file: a title, a record line, a quantity line, a count line
};

/// The orientation of a sensor as its header states it.
struct Orientation {
  enum class Kind : unsigned char {
    azimuth,  ///< degrees clockwise from north, `text` its digits ("360", "90")
    up,       ///< vertical, `text` "Up"
    other,    ///< neither: `text` as written ("H1", "Other")
  };
  Kind kind = Kind::other;
  std::string text;
};

/// A peak a header states for the channel's quantity, as written (numbers in the table's form:
/// a '+' dropped, a '0' before a bare point).
struct StatedPeak {
  std::string value;  ///< signed, e.g. "77.280", "-0.055"
  std::string time;   ///< seconds, e.g. "30.585"
  std::string unit;   ///< the unit the header names with it, as written ("cm/sec/sec", "g")
};

/// The facts of a channel's header. Each is empty when the header does not give it.
struct Header {
  Layout layout = Layout::v2;               ///< the layout it was read with
  std::string format;                       ///< "V2", "V1", "V3", "COSMOS V2c", "AT2", ...
  std::optional<std::string> record;        ///< PEER: the record line (event, date, station, ...)
  std::optional<std::string> station_code;  ///< as written: "89146", "CE-23837"
  std::optional<std::string> station_name;  ///< as written, blanks collapsed
  /// Decimal degrees, north and east positive, the file's digits ("40.941", "-123.633").
  std::optional<std::string> latitude;
  std::optional<std::string> longitude;
  /// The coordinates as written when they cannot be read exactly.
  std::optional<std::string> coordinates_text;
  std::optional<Orientation> orientation;
  /// ISO 8601 in UTC, with the seconds' decimals as written: "2012-02-13T21:06:45.0Z".
  std::optional<std::string> start_time;
  /// The start time as written when it is not given in UTC or cannot be read.
  std::optional<std::string> start_time_text;
  std::optional<StatedPeak> stated_peak;
  /// Filter corners in Hz, decimal text: one value for a corner, two for a ramp's ends.
  std::vector<std::string> filter_low_hz;
  std::vector<std::string> filter_high_hz;
  /// V3: the dampings (decimal text, "0.050") and the number of periods.
  std::vector<std::string> dampings;
  std::optional<std::size_t> periods;
  /// What the header states twice and differently, and what could not be read; one line each.
  std::vector<std::string> warnings;
};

/// The peak of a column: its largest absolute value, the first such.
struct Peak {
  std::size_t index = 0;  ///< of the value, from 0
  std::string value;      ///< its digits as the table writes them
  std::string time;       ///< its time as the table writes it
};

/// Where a column comes from.
struct Source {
  std::string path;                   ///< the file's name as given
  std::optional<std::string> member;  ///< its path inside an archive, when it is a member
  std::optional<std::string> sha256;  ///< of the file's (member's) bytes, when asked for
};

/// Everything the metadata file and the catalog say about one column of a table.
struct Column {
  Source source;
  std::string channel;   ///< the column's header cell as a CSV reader reads it
  std::string quantity;  ///< "acceleration", "velocity", "displacement" or "spectra"
  std::string unit;
  std::optional<std::string> interval;  ///< seconds, decimal text; empty for time-value pairs
  std::size_t count = 0;                ///< number of values
  /// Time-value pairs: the first and last time, as the table writes them.
  std::optional<std::string> first_time;
  std::optional<std::string> last_time;
  Header header;
  std::optional<Peak> peak;
  /// Whether the stated peak disagrees with the column's peak to the stated decimals; empty when
  /// there is no stated peak, no peak, or the two are in different units.
  std::optional<bool> peak_disagrees;
};

/// The columns of one table, in column order.
struct Table {
  std::vector<Column> columns;
};

/// Describes one column from the channel a reader gave and its header's facts (read_header):
/// its header cell, quantity, unit, interval or first and last time, count, its peak (not for
/// spectra) and whether the stated peak agrees with it. Adds a warning to the header's when the
/// stated peak is in another unit than the column.
Column describe(const series::Channel& channel, Header header, Source source);

/// The same, with the index of the column's peak value when it is already known (found while
/// the table was written: series::TableWriter::peak), so that the values are not read again.
Column describe(const series::Channel& channel, Header header, Source source,
                std::optional<std::size_t> known_peak);

}  // namespace metadata
