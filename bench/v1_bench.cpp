// The V1 reader beside the V2 reader on the real files beside the repository (../shared/data):
// a file to channels, and a file to its whole table in memory. The counter time/value is the
// time per converted value (a value of every channel read; a V2 file's velocity and displacement
// sections are only skipped); time/number also counts the times a file of time-value pairs
// brings with each value, numbers read and copied like the values. A file that is absent skips
// its case with a message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "series/table.hpp"
#include "v1/reader.hpp"
#include "v2/reader.hpp"

namespace {

// The shared data folder: beside the source tree, whose bench/ holds this file.
std::string data_path(const std::string& name) {
  std::string here = __FILE__;
  const std::string root = here.substr(0, here.rfind("/bench/"));
  return root + "/../shared/data/" + name;
}

// A file's bytes, read once; empty when the file is absent.
const std::string& file(const std::string& name) {
  static std::map<std::string, std::string> files;
  auto [it, fresh] = files.try_emplace(name);
  if (fresh) {
    std::ifstream in(data_path(name), std::ios::binary);
    it->second.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return it->second;
}

series::Reading read(const std::string& bytes, bool v1_file) {
  return v1_file ? v1::read_v1(bytes, series::Quantity::accel, series::Fallback::refuse)
                 : v2::read_v2(bytes, series::Quantity::accel);
}

// The values of a reading, and its numbers (values and times).
std::pair<std::size_t, std::size_t> values_of(const series::Reading& r) {
  std::size_t values = 0;
  std::size_t times = 0;
  for (const series::Channel& c : r.channels) {
    values += c.values.size();
    times += c.times.size();
  }
  return {values, values + times};
}

// Per converted value and per number, and the rate of file bytes.
void count(benchmark::State& state, std::pair<std::size_t, std::size_t> values, std::size_t bytes) {
  const auto per = [&](std::size_t n) {
    return benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  };
  state.counters["time/value"] = per(values.first);
  state.counters["time/number"] = per(values.second);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_V1AndV2Read(benchmark::State& state, const char* name, bool v1_file) {
  const std::string& bytes = file(name);
  if (bytes.empty()) {
    state.SkipWithError(("no file at " + data_path(name)).c_str());
    return;
  }
  std::pair<std::size_t, std::size_t> values;
  for (auto _ : state) {
    series::Reading r = read(bytes, v1_file);
    if (r.refusal) state.SkipWithError(r.refusal->what.c_str());
    values = values_of(r);
    benchmark::DoNotOptimize(r.channels.data());
  }
  count(state, values, bytes.size());
}

// The whole file to its whole table in memory: what a run does between its read and its write.
void BM_V1AndV2Table(benchmark::State& state, const char* name, bool v1_file) {
  const std::string& bytes = file(name);
  if (bytes.empty()) {
    state.SkipWithError(("no file at " + data_path(name)).c_str());
    return;
  }
  std::vector<char> buffer;
  std::pair<std::size_t, std::size_t> values;
  for (auto _ : state) {
    series::Reading r = read(bytes, v1_file);
    if (r.refusal) state.SkipWithError(r.refusal->what.c_str());
    std::vector<const series::Channel*> columns;
    for (const series::Channel& c : r.channels) columns.push_back(&c);
    series::TableWriter writer(columns);
    buffer.resize(writer.max_size());
    benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
    values = values_of(r);
  }
  count(state, values, bytes.size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_V1AndV2Read, V1_CE89146_V1, "v1/CE89146.V1", true);
BENCHMARK_CAPTURE(BM_V1AndV2Read, V1_NEWPORT_RAW, "v1/NEWPORT.RAW", true);
BENCHMARK_CAPTURE(BM_V1AndV2Read, V2_CE89146_V2, "v2/CE89146.V2", false);
BENCHMARK_CAPTURE(BM_V1AndV2Read, V2_CE58667_V2, "v2/CE58667.V2", false);
BENCHMARK_CAPTURE(BM_V1AndV2Table, V1_CE89146_V1, "v1/CE89146.V1", true);
BENCHMARK_CAPTURE(BM_V1AndV2Table, V1_NEWPORT_RAW, "v1/NEWPORT.RAW", true);
BENCHMARK_CAPTURE(BM_V1AndV2Table, V2_CE89146_V2, "v2/CE89146.V2", false);
BENCHMARK_CAPTURE(BM_V1AndV2Table, V2_CE58667_V2, "v2/CE58667.V2", false);
