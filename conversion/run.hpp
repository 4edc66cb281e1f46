// The conversion run: announces itself and its settings, reads the three component files, asks
// for the output name and writes the combined table.
#pragma once

#include <cstddef>
#include <string_view>

#include "conversion/fields.hpp"

namespace conversion {

/// Capacity of a sample array.
inline constexpr std::size_t kSampleCapacity = 33000;

/// Assigns `text` to `field`: copied, the rest filled with blanks, cut at kFieldLen.
void assign_field(TextField& field, std::string_view text);

/// Runs the whole conversion. Returns after the table is written; any failure ends the process
/// inside the record layer with the fatal report.
void run_conversion();

}  // namespace conversion
