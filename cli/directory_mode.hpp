// The named-file form with -d: one table per V2 file under an output folder.
#pragma once

#include <string>
#include <string_view>

#include "archive/zip.hpp"
#include "cli/options.hpp"

namespace cli {

/// The table of one V2 file on its own, replacing the content of `table`; "" or the refusal as
/// it follows the file's name `name` in a message ("RECORD: text"). Safe from several threads.
std::string convert_one(std::string_view v2_text, const std::string& name, v2::Quantity quantity,
                        archive::Buffer& table);

/// Converts options.files into options.directory; returns the exit status (0 or 1).
int run_directory(const Options& options);

}  // namespace cli
