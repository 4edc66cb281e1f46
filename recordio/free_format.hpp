// Free-format input: the items of a free-format read statement, scanned (scan.hpp) from the
// characters of the running statement's unit.
#pragma once

#include <cstddef>

namespace recordio {

/// Reads `count` single-precision items into items[0, count) of the running statement. Returns
/// only on success: a malformed number (112) or the end of the stream inside the statement (-1,
/// "list in") ends the process with the fatal report.
void l_read(std::size_t count, float* items);

}  // namespace recordio
