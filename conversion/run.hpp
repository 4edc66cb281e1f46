// The conversion run: announces itself and its settings, reads the three component files, asks
// for the output name and writes the combined table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace conversion {

/// Length of a text field: file names, the title record, the typed output name.
inline constexpr std::size_t kFieldLen = 80;
/// Capacity of a sample array.
inline constexpr std::size_t kSampleCapacity = 33000;
/// The unit that carries the component files and the output file, one at a time.
inline constexpr int kFileUnit = 11;

/// A text field: characters padded with blanks on the right.
using TextField = char[kFieldLen];

/// Assigns `text` to `field`: copied, the rest filled with blanks, cut at kFieldLen.
void assign_field(TextField& field, std::string_view text);

/// Runs the whole conversion. Returns after the table is written; any failure ends the process
/// inside the record layer with the fatal report.
void run_conversion();

}  // namespace conversion
