// The command line of the named-file form: options and file operands, GNU style.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/members.hpp"
#include "units/unit.hpp"
#include "v2/reader.hpp"

namespace cli {

/// What the command line asks for.
struct Options {
  enum class Action { convert, help, version, usage_error };
  Action action = Action::convert;
  std::optional<std::string> output;  ///< -o TABLE; standard output when absent
  v2::Quantity quantity = v2::Quantity::accel;
  bool spectra = false;                  ///< -q spectra: the table of response spectra (V3 files)
  std::vector<std::string> files;        ///< in command-line order; "-" is standard input
  std::optional<std::string> directory;  ///< -d DIR: one table per V2 file under DIR
  bool parents = false;                  ///< --parents: with -d, each input's folders kept
  unsigned jobs = 0;                     ///< -j N, at least 1 (default: the number of CPUs)
  std::uint64_t max_ratio = archive::kDefaultMaxRatio;  ///< --max-ratio=N, at least 1
  std::optional<std::string> metadata;                  ///< -m FILE: the one table's metadata file
  bool checksum = false;              ///< --checksum: SHA-256 of each source in the metadata
  bool list = false;                  ///< --list: the catalog's rows, nothing converted
  std::optional<units::Target> unit;  ///< -u UNIT: values in this unit
  bool utc = false;                   ///< --utc: times as instants in UTC
};

/// Parses the arguments (options and operands mixed, "--" ends the options). A usage error has
/// been reported on standard error (the parser's message and a line pointing to --help) when
/// the action is usage_error.
Options parse_options(int argc, char** argv);

/// The text of --help.
const char* usage_text();

}  // namespace cli
