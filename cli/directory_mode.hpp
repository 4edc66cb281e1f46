// The named-file form with -d: one table per record file under an output folder.
#pragma once

#include <string>
#include <string_view>

#include "archive/zip.hpp"
#include "cli/options.hpp"
#include "cli/presentation.hpp"

namespace cli {

/// The table of one record file on its own, of whatever kind its content shows, replacing the
/// content of `table`: a V3 file's spectra table, or the time-series table of any other kind in
/// `quantity` (a file that holds one quantity only is converted in that one). Returns "" or the
/// refusal as it follows the file's name `name` in a message ("RECORD: text"). `how`: -u and
/// --utc (spectra keep their units and have no times). Safe from several threads.
std::string convert_one(std::string_view bytes, const std::string& name, v2::Quantity quantity,
                        archive::Buffer& table, const Presentation& how = {});

/// Converts options.files into options.directory; returns the exit status (0 or 1).
int run_directory(const Options& options);

}  // namespace cli
