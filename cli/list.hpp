// --list: what record files hold, shown before converting anything.
#pragma once

#include "cli/options.hpp"

namespace cli {

/// Prints the catalog's header row and, for each of options.files (the record members of an
/// archive each on its own, in natural order), its rows as the catalog of -d would give them,
/// with an empty table cell: nothing is converted or written. Each file that cannot be read is
/// reported on standard error and has no row. Returns 0 when every file is described, else 1.
int run_list(const Options& options);

}  // namespace cli
