// Free-format input of sample records (fields of width 10 with three decimals, eight to a
// record) against a bare std::from_chars loop over the same text. Rates in values per second at
// 10^3 to 10^7 values.
//
// BM_LRead is the program's own path: a unit connected to a memory file (memfd), one free-format
// statement (s_rsle, l_read, e_rsle) reading every value; the file is opened and closed each
// time, outside the timing.
// BM_ReadItems is the scanner alone, through detail::read_items over an in-memory source.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_data.hpp"
#include "conversion/run.hpp"
#include "recordio/free_format.hpp"
#include "recordio/free_format_scan.hpp"
#include "recordio/statements.hpp"
#include "recordio/units.hpp"
#include "tests/support/text_source.hpp"

namespace {

using conversion::kFileUnit;
using test_support::StringSource;

struct Body {
  std::string text;
  std::vector<float> expected;
  int memfd = -1;
};

const Body& body(std::int64_t n) {
  static std::map<std::int64_t, Body> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Body b;
  b.text = bench::sample_records(static_cast<std::size_t>(n));
  b.expected = bench::sample_values(static_cast<std::size_t>(n));
  b.memfd = memfd_create("records", 0);
  if (b.memfd >= 0) {
    for (std::size_t done = 0; done < b.text.size();) {
      ssize_t w = write(b.memfd, b.text.data() + done, b.text.size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
  }
  return cache.emplace(n, std::move(b)).first->second;
}

void check(benchmark::State& state, const std::vector<float>& items, const Body& b) {
  if (items != b.expected) state.SkipWithError("values differ from the text's");
}

void BM_LRead(benchmark::State& state) {
  const Body& b = body(state.range(0));
  if (b.memfd < 0) {
    state.SkipWithError("memfd_create failed");
    return;
  }
  std::string name = "/proc/self/fd/" + std::to_string(b.memfd);
  std::vector<float> items(b.expected.size());
  for (auto _ : state) {
    state.PauseTiming();  // opening and closing the file is not reading it
    recordio::f_open(kFileUnit, name.data(), name.size(), "old");
    state.ResumeTiming();
    recordio::s_rsle(kFileUnit);
    recordio::l_read(items.size(), items.data());
    recordio::e_rsle();
    benchmark::DoNotOptimize(items.data());
    state.PauseTiming();
    recordio::f_clos(kFileUnit);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
  check(state, items, b);
}

void BM_ReadItems(benchmark::State& state) {
  const Body& b = body(state.range(0));
  std::vector<float> items(b.expected.size());
  for (auto _ : state) {
    StringSource src{b.text};
    recordio::ListState st;
    recordio::ScanStatus s = recordio::detail::read_items(src, st, items.size(), items.data());
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
  check(state, items, b);
}

void BM_FromChars(benchmark::State& state) {
  const Body& b = body(state.range(0));
  std::vector<float> items(b.expected.size());
  for (auto _ : state) {
    const char* p = b.text.data();
    const char* end = p + b.text.size();
    for (float& item : items) {
      while (*p == ' ' || *p == '\n') ++p;
      double v = 0;
      p = std::from_chars(p, end, v).ptr;
      item = static_cast<float>(v);
    }
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
  check(state, items, b);
}

}  // namespace

BENCHMARK(BM_LRead)->RangeMultiplier(10)->Range(bench::kFewest, bench::kMost);
BENCHMARK(BM_ReadItems)->RangeMultiplier(10)->Range(bench::kFewest, bench::kMost);
BENCHMARK(BM_FromChars)->RangeMultiplier(10)->Range(bench::kFewest, bench::kMost);
