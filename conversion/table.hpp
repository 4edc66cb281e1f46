// Writing the combined acceleration table: one comma-separated record per sample.
#pragma once

#include <cstdint>

#include "conversion/fields.hpp"

namespace conversion {

/// Layout of a table record: the time, then three times a comma and a sample. The character with
/// code 2 delimits the literal comma.
inline constexpr char kTableLayout[] = "(F7.3,3(\x02,\x02,F10.3))";

/// Time of record k (1-based): k - 1 times dt, formed exactly and rounded once to single
/// precision.
float record_time(std::int32_t k, float dt);

/// Writes `nt` records to the file named by `name` on unit 11 (status "unknown": created when
/// missing, an older file cut to the new table at close): time fixed 7.3, then x, y and z fixed
/// 10.3, separated by commas. Does not return on failure: ends the process with the fatal report.
void write_table(const TextField& name, const float* x, const float* y, const float* z,
                 std::int32_t nt, float dt);

}  // namespace conversion
