// A real three-channel V2 file (CE89146.V2, 12000 samples a channel) to its whole table in
// memory as the command line makes it: the file's digits and seconds (the default), the times as
// instants in UTC (--utc), and the values in m/s² or g (-u: the unit pass, then the table). The
// counter "s/row" is the time per row of the table. The file is read once; when it is absent the
// cases skip with a message.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "series/table.hpp"
#include "series/utc.hpp"
#include "units/column.hpp"
#include "v2/reader.hpp"

namespace {

const std::string& real_v2() {
  static const std::string bytes = [] {
    std::ifstream in(CDMG2CSV_SHARED_DATA "/v2/CE89146.V2", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// The table of the file's accelerations: `utc` for instants, `target` for -u.
void table(benchmark::State& state, bool utc, std::optional<units::Target> target) {
  const std::string& bytes = real_v2();
  if (bytes.empty()) {
    state.SkipWithError("no file at " CDMG2CSV_SHARED_DATA "/v2/CE89146.V2");
    return;
  }
  const series::Reading reading = v2::read_v2(bytes, series::Quantity::accel);
  const std::optional<series::Instant> start =
      utc ? series::parse_instant("2012-02-13T21:06:45.0Z") : std::nullopt;
  std::vector<char> buffer;
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<series::Channel> channels;
    std::vector<units::ConvertedText> texts;
    const std::vector<series::Channel>* shown = &reading.channels;
    if (target) {
      channels = reading.channels;
      if (units::to_target(channels, *target, texts)) state.SkipWithError("refused");
      shown = &channels;
    }
    std::vector<const series::Channel*> columns;
    for (const series::Channel& c : *shown) columns.push_back(&c);
    series::TableWriter writer(columns, start);
    buffer.resize(writer.max_size());
    benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
    rows = writer.rows();
  }
  state.counters["s/row"] =
      benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RealV2Table(benchmark::State& state) {
  table(state, false, std::nullopt);
}
void BM_RealV2TableUtc(benchmark::State& state) {
  table(state, true, std::nullopt);
}
void BM_RealV2TableMetres(benchmark::State& state) {
  table(state, false, units::Target::m_s2);
}
void BM_RealV2TableGravity(benchmark::State& state) {
  table(state, false, units::Target::g);
}

}  // namespace

BENCHMARK(BM_RealV2Table);
BENCHMARK(BM_RealV2TableUtc);
BENCHMARK(BM_RealV2TableMetres);
BENCHMARK(BM_RealV2TableGravity);
