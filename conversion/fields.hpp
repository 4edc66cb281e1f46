// What the parts of the conversion share: the text fields they pass and the unit of the files.
#pragma once

#include <cstddef>

namespace conversion {

/// Length of a text field: file names, the title record, the typed output name.
inline constexpr std::size_t kFieldLen = 80;
/// A text field: characters padded with blanks on the right.
using TextField = char[kFieldLen];

/// The unit that carries the component files and the output file, one at a time.
inline constexpr int kFileUnit = 11;

}  // namespace conversion
