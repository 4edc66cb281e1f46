// Every single-precision bit pattern through the table's fixed-point field (width 10, 3 decimals)
// against the reference editor on the C library's "%#.*f", split over all hardware threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recordio/field_edit.hpp"
#include "tests/exhaustive/fixed_field_reference.hpp"

namespace {

constexpr int kWidth = 10;
constexpr int kDecimals = 3;
// Every 32-bit pattern, so infinities, NaNs and subnormals are edited too.
constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
// Work is handed out in chunks of 2^20 patterns, 4096 in all; as 2^32 is a multiple of the chunk,
// no chunk runs past the last pattern.
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
// All mismatches are counted, but only the first 50 met are kept for the report.
constexpr std::size_t kShown = 50;

struct Mismatch {
  std::uint32_t bits;
  std::string got;
  std::string want;
};

TEST(FixedFieldExhaustive, EveryFloatAgreesWithReference) {
  std::atomic<std::uint64_t> next_chunk{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex shown_lock;
  std::vector<Mismatch> shown;

  auto work = [&] {
    // Fields are exactly kWidth characters with no terminator, hence memcmp rather than a string
    // compare.
    char got[kWidth];
    char want[kWidth];
    for (;;) {
      // Each thread claims the next unclaimed chunk; it stops once the claimed start reaches 2^32.
      std::uint64_t first = next_chunk.fetch_add(kChunk);
      if (first >= kPatterns) return;
      for (std::uint64_t b = first; b < first + kChunk; ++b) {
        auto bits = static_cast<std::uint32_t>(b);
        float x = std::bit_cast<float>(bits);
        recordio::wrt_F(x, kWidth, kDecimals, got);
        reference::fixed_field(x, kWidth, kDecimals, want);
        if (std::memcmp(got, want, kWidth) == 0) continue;
        mismatches.fetch_add(1);
        std::lock_guard<std::mutex> hold(shown_lock);
        if (shown.size() < kShown) {
          shown.push_back({bits, std::string(got, kWidth), std::string(want, kWidth)});
        }
      }
    }
  };

  // hardware_concurrency may return 0, so at least one thread runs.
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < n; ++i) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();

  // Threads finish in any order, so the kept mismatches are sorted by bit pattern before printing.
  std::sort(shown.begin(), shown.end(),
            [](const Mismatch& a, const Mismatch& b) { return a.bits < b.bits; });
  for (const Mismatch& m : shown) {
    char value[64];
    // Nine significant digits tell any two floats apart.
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(std::bit_cast<float>(m.bits)));
    ADD_FAILURE() << "bits 0x" << std::hex << m.bits << std::dec << " (" << value << "): got \""
                  << m.got << "\", want \"" << m.want << "\"";
  }
  EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
