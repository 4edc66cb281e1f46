// Fixed-point field editing (F10.3, the sample fields of the table) against the C library's
// "%#.*f" and std::to_chars on the same values. Rates in values per second at 10^3 to 10^7
// values: a rate that stays flat across the sizes is a cost linear in the data.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bench/bench_data.hpp"
#include "recordio/field_edit.hpp"

namespace {

constexpr int kWidth = 10;
constexpr int kDecimals = 3;
constexpr std::size_t kSlot = 16;     // room for any edited sample
constexpr std::size_t kSlots = 4096;  // the edited text goes round a buffer that stays in cache

const std::vector<float>& values(std::int64_t n) {
  static std::map<std::int64_t, std::vector<float>> cache;
  auto it = cache.find(n);
  if (it == cache.end())
    it = cache.emplace(n, bench::sample_values(static_cast<std::size_t>(n))).first;
  return it->second;
}

void BM_WrtF(benchmark::State& state) {
  const std::vector<float>& v = values(state.range(0));
  static char ring[kSlots * kSlot];
  for (auto _ : state) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      recordio::wrt_F(v[i], kWidth, kDecimals, ring + (i % kSlots) * kSlot);
    }
    benchmark::DoNotOptimize(ring);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
  char expected[32];
  std::snprintf(expected, sizeof expected, "%10.3f", static_cast<double>(v.back()));
  if (std::memcmp(ring + ((v.size() - 1) % kSlots) * kSlot, expected, kWidth) != 0) {
    state.SkipWithError("wrt_F differs from %10.3f");
  }
}

void BM_Snprintf(benchmark::State& state) {
  const std::vector<float>& v = values(state.range(0));
  static char ring[kSlots * kSlot];
  for (auto _ : state) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::snprintf(ring + (i % kSlots) * kSlot, kSlot, "%#.*f", kDecimals,
                    static_cast<double>(v[i]));
    }
    benchmark::DoNotOptimize(ring);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}

void BM_ToChars(benchmark::State& state) {
  const std::vector<float>& v = values(state.range(0));
  static char ring[kSlots * kSlot];
  for (auto _ : state) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      char* p = ring + (i % kSlots) * kSlot;
      std::to_chars(p, p + kSlot, static_cast<double>(v[i]), std::chars_format::fixed, kDecimals);
    }
    benchmark::DoNotOptimize(ring);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}

}  // namespace

BENCHMARK(BM_WrtF)->RangeMultiplier(10)->Range(bench::kFewest, bench::kMost);
BENCHMARK(BM_Snprintf)->RangeMultiplier(10)->Range(bench::kFewest, bench::kMost);
BENCHMARK(BM_ToChars)->RangeMultiplier(10)->Range(bench::kFewest, bench::kMost);
