// The one-table form's kept cells: packing channels of six-decimal values (as the synthetic
// archive's newer files write them) into a store, and writing the table of hundreds of such
// columns back out of it, against the table written from the channels themselves. Rates in
// values per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "series/compact.hpp"
#include "series/table.hpp"

namespace {

constexpr std::size_t kRows = 10000;

// `columns` channels of kRows values in fields of 10 characters, blanks before each value.
struct Channels {
  std::string text;
  std::vector<series::Channel> channels;
  explicit Channels(std::size_t columns) {
    unsigned seed = 12345;
    char field[16];
    for (std::size_t i = 0; i < columns * kRows; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double v = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 40;
      std::snprintf(field, sizeof field, "%10.6f", v);
      text += field;
    }
    for (std::size_t k = 0; k < columns; ++k) {
      series::Channel c;
      c.bytes = text;
      c.line = "Chan " + std::to_string(k + 1);
      c.unit = "cm/sec2";
      c.interval = ".005";
      c.width = 10;
      for (std::size_t r = 0; r < kRows; ++r) {
        std::size_t at = (k * kRows + r) * 10;
        while (text[at] == ' ') ++at;
        const std::size_t end = (k * kRows + r + 1) * 10;
        c.values.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at));
      }
      channels.push_back(std::move(c));
    }
  }
};

void BM_CompactChannels(benchmark::State& state) {
  static const Channels data(30);
  for (auto _ : state) {
    series::CompactStore store;
    series::CompactScratch scratch;
    for (const series::Channel& c : data.channels) {
      benchmark::DoNotOptimize(series::compact(c, store, scratch));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 30 * kRows));
}

// Writes the whole table of `writer` through a buffer of 64 KiB; its bytes.
template <typename Writer>
std::size_t write_all(Writer& writer) {
  static std::unique_ptr<char[]> buffer(new char[1 << 16]);
  const std::size_t room = std::max<std::size_t>(writer.min_capacity(), 1 << 16);
  if (room > (1 << 16)) buffer.reset(new char[room]);
  std::size_t bytes = 0;
  while (!writer.done()) bytes += writer.write(buffer.get(), room);
  return bytes;
}

// Argument 1: from the kept cells; 0: from the channels.
void BM_ManyColumnsTable(benchmark::State& state) {
  static const Channels data(300);
  static series::CompactStore store;
  static const std::vector<series::CompactChannel> kept = [] {
    std::vector<series::CompactChannel> cells;
    for (const series::Channel& c : data.channels) cells.push_back(series::compact(c, store));
    return cells;
  }();
  std::vector<const series::CompactChannel*> sources;
  for (const series::CompactChannel& c : kept) sources.push_back(&c);
  std::vector<const series::Channel*> columns;
  for (const series::Channel& c : data.channels) columns.push_back(&c);
  for (auto _ : state) {
    if (state.range(0) == 1) {
      series::CompactTableWriter writer(sources);
      benchmark::DoNotOptimize(write_all(writer));
    } else {
      series::TableWriter writer(columns);
      benchmark::DoNotOptimize(write_all(writer));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 300 * kRows));
}

}  // namespace

BENCHMARK(BM_CompactChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyColumnsTable)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
