// Reading one component file of the CDMG-type layout into a sample array.
#pragma once

#include <cstdint>

#include "conversion/fields.hpp"

namespace conversion {

/// Records before the title record, and header records after it.
inline constexpr int kHeadRecords = 7;
inline constexpr int kTailHeaderRecords = 38;
/// Samples read by one free-format statement.
inline constexpr int kGroup = 8;

/// Number of groups of eight read for `nt` samples: enough to cover every one of them.
constexpr std::int32_t group_count(std::int32_t nt) {
  return (nt + kGroup - 1) / kGroup;
}

/// Reads the component file named by `name` on unit 11 (status "old"): skips records 1-7,
/// reads record 8 into `line` and shows it on the console, skips records 9-46, then reads
/// samples from record 47 on in groups of eight into samples[0, 8 * group_count(nt)), each
/// group starting on a fresh record, and closes the unit. `samples` must have room for that.
/// Does not return on failure: ends the process with the fatal report.
void read_component(const TextField& name, TextField& line, float* samples, std::int32_t nt);

}  // namespace conversion
