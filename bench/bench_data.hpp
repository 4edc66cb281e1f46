// Data for the benchmarks: values and records shaped like the samples of a recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

/// `n` accelerations with three decimals between -300 and 300, the range of the bundled
/// recording, from a fixed pseudo-random sequence: every run sees the same values.
inline std::vector<float> sample_values(std::size_t n) {
  std::vector<float> v(n);
  std::uint64_t s = 0x9E3779B97F4A7C15u;
  for (float& x : v) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    auto milli = static_cast<std::int64_t>((s >> 33) % 600001) - 300000;
    x = static_cast<float>(static_cast<double>(milli) / 1000.0);
  }
  return v;
}

/// The text of `n` samples as a component file holds them: fields of width 10 with three
/// decimals, eight to a record.
inline std::string sample_records(std::size_t n) {
  std::vector<float> v = sample_values(n);
  std::string text;
  text.reserve(n * 10 + n / 8 + 1);
  char field[32];
  for (std::size_t i = 0; i < n; ++i) {
    int len = std::snprintf(field, sizeof field, "%10.3f", static_cast<double>(v[i]));
    text.append(field, static_cast<std::size_t>(len));
    if (i % 8 == 7 || i + 1 == n) text.push_back('\n');
  }
  return text;
}

/// Sizes for the rate benchmarks: 10^3 to 10^7 values.
inline constexpr std::int64_t kFewest = 1000;
inline constexpr std::int64_t kMost = 10'000'000;

}  // namespace bench
