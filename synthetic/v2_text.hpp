// Synthetic V2 files for tests and benchmarks: deterministic, of the two layouts met in real
// archives. Not real recordings: the values are a made-up decaying oscillation with noise.
#pragma once

#include <cstdint>
#include <string>

namespace synthetic {

struct V2Spec {
  std::uint32_t seed = 1;  ///< a different series per seed
  int channels = 1;        ///< channel blocks in the file
  int points = 3000;       ///< values per section
  /// true: the newer layout, six decimals in ten columns that touch when a value fills them,
  /// "(8f10.6)" descriptors with the unit after "in"; false: the older one, three decimals,
  /// descriptors "(UNITS: ...)" without a layout.
  bool newer = false;
};

/// The text of a V2 file with CR LF line ends.
std::string v2_file(const V2Spec& spec);

}  // namespace synthetic
