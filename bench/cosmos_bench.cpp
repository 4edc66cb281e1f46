// The COSMOS reader beside the V2 reader on the real files of the shared data folder (beside the
// repository, ../shared/data), in one binary: the time per converted value is the figure to
// compare (items per second = values per second). A file that is absent skips its case.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cosmos/reader.hpp"
#include "series/table.hpp"
#include "v2/reader.hpp"

namespace {

std::string data_file(const std::string& relative) {
  std::ifstream in(std::string(CDMG2CSV_SOURCE_DIR) + "/../shared/data/" + relative,
                   std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using ReadFn = series::Reading (*)(std::string_view);

series::Reading read_cosmos(std::string_view bytes) {
  return cosmos::read_cosmos(bytes, series::Quantity::accel, series::Fallback::refuse);
}

series::Reading read_v2(std::string_view bytes) {
  return v2::read_v2(bytes, series::Quantity::accel);
}

std::size_t value_count(const series::Reading& r) {
  std::size_t n = 0;
  for (const series::Channel& c : r.channels) n += c.values.size();
  return n;
}

// The reader alone: the file's bytes to its channels of acceleration.
void BM_Read(benchmark::State& state, ReadFn read, const char* file) {
  const std::string bytes = data_file(file);
  if (bytes.empty()) {
    state.SkipWithError((std::string("no real file ") + file).c_str());
    return;
  }
  std::size_t values = 0;
  for (auto _ : state) {
    series::Reading r = read(bytes);
    if (r.refusal) {
      state.SkipWithError(r.refusal->what.c_str());
      return;
    }
    values = value_count(r);
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The reader and the table: the file's bytes to the whole table in memory.
void BM_Table(benchmark::State& state, ReadFn read, const char* file) {
  const std::string bytes = data_file(file);
  if (bytes.empty()) {
    state.SkipWithError((std::string("no real file ") + file).c_str());
    return;
  }
  std::size_t values = 0;
  std::vector<char> buffer;
  for (auto _ : state) {
    series::Reading r = read(bytes);
    if (r.refusal) {
      state.SkipWithError(r.refusal->what.c_str());
      return;
    }
    values = value_count(r);
    std::vector<const series::Channel*> columns;
    for (const series::Channel& c : r.channels) columns.push_back(&c);
    series::TableWriter writer(columns);
    buffer.resize(writer.max_size());
    benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Read, cosmos_V1c_8f9_6_CE23837, read_cosmos, "cosmos/CE23837.V1C");
BENCHMARK_CAPTURE(BM_Read, cosmos_V1c_1E15_6_NCMLI, read_cosmos,
                  "cosmos/NCMLI--n.00725272.HNE.--.V1c");
BENCHMARK_CAPTURE(BM_Read, cosmos_V0c_10I8_NP1795, read_cosmos, "cosmos/NP1795-n.305.v0c");
BENCHMARK_CAPTURE(BM_Read, cosmos_V2c_1E15_6_AKBMR, read_cosmos,
                  "cosmos/us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c");
BENCHMARK_CAPTURE(BM_Read, v2_8f10_6_CE89146, read_v2, "v2/CE89146.V2");
BENCHMARK_CAPTURE(BM_Read, v2_8f10_6_CE58667, read_v2, "v2/CE58667.V2");
BENCHMARK_CAPTURE(BM_Read, v2_8f10_3_CE36456, read_v2, "coalinga1983-36456/ce36456p_CE36456.V2");
BENCHMARK_CAPTURE(BM_Table, cosmos_V1c_8f9_6_CE23837, read_cosmos, "cosmos/CE23837.V1C");
BENCHMARK_CAPTURE(BM_Table, cosmos_V1c_1E15_6_NCMLI, read_cosmos,
                  "cosmos/NCMLI--n.00725272.HNE.--.V1c");
BENCHMARK_CAPTURE(BM_Table, cosmos_V0c_10I8_NP1795, read_cosmos, "cosmos/NP1795-n.305.v0c");
BENCHMARK_CAPTURE(BM_Table, v2_8f10_6_CE89146, read_v2, "v2/CE89146.V2");
