// The named-file form with -d: one table per record file under an output folder.
#pragma once

#include <string>
#include <string_view>

#include "archive/zip.hpp"
#include "batch/run.hpp"
#include "cli/options.hpp"
#include "cli/presentation.hpp"
#include "metadata/metadata.hpp"

namespace cli {

/// The table of one record file on its own, of whatever kind its content shows, replacing the
/// content of `table`: a V3 file's spectra table, or the time-series table of any other kind in
/// `quantity` (a file that holds one quantity only is converted in that one), with `how` (-u and
/// --utc: spectra keep their units and have no times); and its metadata file and catalog rows in
/// `described` (with `checksum`, the SHA-256 of its bytes). Returns ""
/// or the refusal as it follows the file's name in a message ("RECORD: text"). Safe from
/// several threads.
std::string convert_one(const batch::ConvertJob& job, v2::Quantity quantity, bool checksum,
                        const Presentation& how, archive::Buffer& table,
                        batch::Described& described);

/// The description of the table convert_one would make of the record file `bytes` (named `name`
/// in messages, `file` the operand it is or is in), without making the table. Returns "" or
/// the refusal as convert_one does.
std::string describe_one(std::string_view bytes, const std::string& name, const std::string& file,
                         v2::Quantity quantity, bool checksum, metadata::Table& description);

/// Converts options.files into options.directory; returns the exit status (0 or 1).
int run_directory(const Options& options);

}  // namespace cli
