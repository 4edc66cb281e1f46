// The named-file form of the program: cdmg2csv [OPTION]... FILE...
#pragma once

namespace cli {

/// Runs the named-file form on the program's arguments and returns the exit status: 0 when the
/// table is written, 1 when an input is refused or the table cannot be written (each failure
/// reported on standard error, no table written), 2 for a usage error.
int run_named_files(int argc, char** argv);

}  // namespace cli
