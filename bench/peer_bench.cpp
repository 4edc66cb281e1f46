// The PEER reader beside the V2 reader on the real files beside the checkout (../shared/data):
// time per converted value, reading alone and reading with the whole table written in memory.
// Both readers run in this one binary, on every real file of their kind; V2 files are read in
// acceleration, so the values of the other two sections are skipped, as a run does. The counter
// "per_value" is the time per value converted. Beside them, a synthetic file whose records all
// differ in shape, the reader's slowest kind of good file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer/reader.hpp"
#include "series/table.hpp"
#include "v2/reader.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

struct Files {
  std::vector<std::string> texts;
  std::string missing;  ///< the first file not found, empty when all are there
};

Files load(std::initializer_list<const char*> names) {
  Files files;
  for (const char* name : names) {
    const std::string path = std::string(CDMG2CSV_SOURCE_DIR) + "/../shared/data/" + name;
    files.texts.push_back(read_file(path));
    if (files.texts.back().empty() && files.missing.empty()) files.missing = path;
  }
  return files;
}

const Files& peer_files() {
  static const Files files = load({"at2/IELC180.DT2", "at2/NIS090.AT2",
                                   "at2/RSN31_PARKF_C08050.AT2", "at2/RSN763_LOMAP_GIL067.AT2"});
  return files;
}

const Files& v2_files() {
  static const Files files =
      load({"coalinga1983-36456/ce36456p_CE36456.V2", "imperialvalley1979-01336/CHAN01.V2",
            "imperialvalley1979-01336/CHAN14.V2", "imperialvalley1979-01336/CHAN15.V2",
            "imperialvalley1979-01336/CHAN24.V2", "v2/CE58667.V2", "v2/CE89146.V2"});
  return files;
}

series::Reading read_one(bool peer, const std::string& text) {
  return peer ? peer::read_peer(text, series::Quantity::accel, series::Fallback::only_quantity)
              : v2::read_v2(text, series::Quantity::accel);
}

// Reads every file of the kind once an iteration; with `table`, writes each file's table too.
void run(benchmark::State& state, bool peer, bool table) {
  const Files& files = peer ? peer_files() : v2_files();
  if (!files.missing.empty()) {
    state.SkipWithError(("no real file at " + files.missing).c_str());
    return;
  }
  std::size_t values = 0;
  std::vector<char> buffer;
  for (auto _ : state) {
    values = 0;
    for (const std::string& text : files.texts) {
      series::Reading r = read_one(peer, text);
      if (r.refusal) {
        state.SkipWithError(r.refusal->what.c_str());
        return;
      }
      std::vector<const series::Channel*> columns;
      for (const series::Channel& c : r.channels) {
        columns.push_back(&c);
        values += c.values.size();
      }
      if (table) {
        series::TableWriter writer(columns);
        buffer.resize(writer.max_size());
        benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
      }
      benchmark::DoNotOptimize(r.channels.data());
    }
  }
  state.counters["values"] = static_cast<double>(values);
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(values),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PeerReadRealFiles(benchmark::State& state) {
  run(state, true, false);
}
void BM_V2ReadRealFiles(benchmark::State& state) {
  run(state, false, false);
}
void BM_PeerTableRealFiles(benchmark::State& state) {
  run(state, true, true);
}
void BM_V2TableRealFiles(benchmark::State& state) {
  run(state, false, true);
}

// A file whose records all differ in shape (values of varying lengths, one blank apart): each
// record is read by the rule, and the reader's attempts at a shape must cost little.
const std::string& varying_file() {
  static const std::string file = [] {
    std::string t =
        "PEER NGA STRONG MOTION DATABASE RECORD\nVarying\nACCELERATION TIME SERIES IN UNITS OF "
        "G\nNPTS=  20000, DT=   .0050 SEC,\n";
    std::uint64_t s = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
      s = s * 6364136223846793005u + 1442695040888963407u;
      const int digits = 1 + static_cast<int>((s >> 33) % 7);
      t += (s >> 40) % 2 == 0 ? " -0." : " 0.";
      t += std::to_string((s >> 20) % 10000000).substr(0, static_cast<std::size_t>(digits));
      if (i % 5 == 4) t += '\n';
    }
    return t;
  }();
  return file;
}

void BM_PeerReadVaryingRecords(benchmark::State& state) {
  const std::string& file = varying_file();
  for (auto _ : state) {
    series::Reading r = peer::read_peer(file, series::Quantity::accel, series::Fallback::refuse);
    if (r.refusal) {
      state.SkipWithError(r.refusal->what.c_str());
      return;
    }
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.counters["per_value"] = benchmark::Counter(
      20000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PeerReadRealFiles);
BENCHMARK(BM_PeerReadVaryingRecords);
BENCHMARK(BM_V2ReadRealFiles);
BENCHMARK(BM_PeerTableRealFiles);
BENCHMARK(BM_V2TableRealFiles);
