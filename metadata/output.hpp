// The two texts made from a table's description: its metadata file (JSON, one object per column)
// and its rows of the catalog (CSV, one row per column). Pure functions into strings.
#pragma once

#include <string>
#include <string_view>

#include "metadata/metadata.hpp"

namespace metadata {

/// The metadata file of one table: a JSON object whose "columns" holds one object per column in
/// column order, each with every field (null when not given), the format's own fields (pairs:
/// first and last time; spectra: dampings and periods; PEER: the record line) and "..._text"
/// fields only where a fact is kept as text. Latitude and longitude are JSON numbers written
/// with the file's digits (shortest form that reads back as the same number); a coordinate
/// those digits cannot give exactly is written null with its text. Ends with a line end.
std::string to_json(const Table& table);

/// The catalog's header row, with its line end.
std::string catalog_header();

/// The catalog's rows for `table` (one per column, with line ends), written at `table_path`
/// (relative to the catalog's folder; empty when there is no table file). Text cells are made
/// safe as series::header_cell makes header cells; numbers are written as they are.
std::string catalog_rows(const Table& table, std::string_view table_path);

/// SHA-256 of `bytes`, 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace metadata
