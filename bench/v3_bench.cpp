// Spectra beside time series, per converted value, on the real files beside the repository (the
// shared data folder; another one can be named in CDMG2CSV_SHARED_DATA): the V3 files (three
// files and the twenty V3 members of the 1992 zip) read and written as one spectra table, and
// the V2 files (two files and the twenty V2 members of that zip) read and written as their
// acceleration tables, one file at a time, as a run converts them. A converted value is a cell
// that holds a file's value: for V2 an acceleration, for V3 a spectral value or a Fourier
// amplitude (periods and dampings, which repeat, are not counted). The counter `per_value` is
// the time per converted value; the reading alone and the writing alone are shown as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/zip.hpp"
#include "v2/reader.hpp"
#include "v2/table.hpp"
#include "v3/reader.hpp"
#include "v3/table.hpp"

namespace {

std::string shared_data() {
  const char* named = std::getenv("CDMG2CSV_SHARED_DATA");
  return named != nullptr ? named : CDMG2CSV_SHARED_DATA;
}

std::string read_file(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

struct Input {
  std::string name;
  std::string bytes;
};

// The real files of one kind: the named files of the folder, then the zip's members whose names
// end with `extension`. Empty when any is missing.
std::vector<Input> inputs(const char* folder, std::vector<const char*> names,
                          const std::string& extension) {
  const std::string dir = shared_data();
  std::vector<Input> in;
  for (const char* name : names) {
    in.push_back({name, read_file(dir + "/" + folder + "/" + name)});
    if (in.back().bytes.empty()) return {};
  }
  const std::string zip_bytes = read_file(dir + "/v2/petrolia_25apr1992_ce89324p.zip");
  std::string error;
  auto zip = archive::Zip::open_memory(zip_bytes, error);
  if (!zip) return {};
  archive::Buffer buffer;
  for (const archive::Entry& e : zip->entries(error)) {
    if (e.name.size() < extension.size() ||
        e.name.compare(e.name.size() - extension.size(), extension.size(), extension) != 0) {
      continue;
    }
    if (!zip->extract(e, buffer).empty()) return {};
    in.push_back({"petrolia_25apr1992_ce89324p.zip/" + e.name, std::string(buffer.view())});
  }
  return in;
}

const std::vector<Input>& v2_inputs() {
  static const std::vector<Input> in = inputs("v2", {"CE58667.V2", "CE89146.V2"}, ".V2");
  return in;
}

const std::vector<Input>& v3_inputs() {
  static const std::vector<Input> in =
      inputs("v3", {"CE89146.V3", "MTWILSON.V3", "hayward2021_chan001.v3"}, ".V3");
  return in;
}

void per_value(benchmark::State& state, std::size_t values) {
  state.counters["values"] = static_cast<double>(values);
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(values),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- V2: each file read and its acceleration table written --------------------------------

std::size_t v2_values(const std::vector<v2::Reading>& readings) {
  std::size_t n = 0;
  for (const v2::Reading& r : readings) {
    for (const v2::Channel& c : r.channels) n += c.values.size();
  }
  return n;
}

void BM_RealV2_ReadAndWrite(benchmark::State& state) {
  const std::vector<Input>& in = v2_inputs();
  if (in.empty()) return state.SkipWithError("no real V2 files (see CDMG2CSV_SHARED_DATA)");
  std::vector<char> buffer;
  std::size_t values = 0;
  for (auto _ : state) {
    values = 0;
    for (const Input& f : in) {
      v2::Reading r = v2::read_v2(f.bytes, v2::Quantity::accel);
      if (r.refusal) return state.SkipWithError(r.refusal->what.c_str());
      std::vector<const v2::Channel*> columns;
      for (const v2::Channel& c : r.channels) {
        columns.push_back(&c);
        values += c.values.size();
      }
      v2::TableWriter writer(columns);
      buffer.resize(writer.max_size());
      benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
    }
  }
  per_value(state, values);
}

void BM_RealV2_Read(benchmark::State& state) {
  const std::vector<Input>& in = v2_inputs();
  if (in.empty()) return state.SkipWithError("no real V2 files (see CDMG2CSV_SHARED_DATA)");
  std::size_t values = 0;
  for (auto _ : state) {
    values = 0;
    for (const Input& f : in) {
      v2::Reading r = v2::read_v2(f.bytes, v2::Quantity::accel);
      for (const v2::Channel& c : r.channels) values += c.values.size();
      benchmark::DoNotOptimize(r.channels.data());
    }
  }
  per_value(state, values);
}

void BM_RealV2_Write(benchmark::State& state) {
  const std::vector<Input>& in = v2_inputs();
  if (in.empty()) return state.SkipWithError("no real V2 files (see CDMG2CSV_SHARED_DATA)");
  std::vector<v2::Reading> readings;
  for (const Input& f : in) readings.push_back(v2::read_v2(f.bytes, v2::Quantity::accel));
  std::vector<char> buffer;
  for (auto _ : state) {
    for (const v2::Reading& r : readings) {
      std::vector<const v2::Channel*> columns;
      for (const v2::Channel& c : r.channels) columns.push_back(&c);
      v2::TableWriter writer(columns);
      buffer.resize(writer.max_size());
      benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
    }
  }
  per_value(state, v2_values(readings));
}

// --- V3: every file read and one spectra table written ------------------------------------

std::size_t v3_values(const std::vector<v3::Spectra>& spectra) {
  std::size_t n = 0;
  for (const v3::Spectra& s : spectra) {
    for (const v3::Channel& c : s.channels) n += c.values.size() + c.fas.size() * c.dampings.size();
  }
  return n;
}

std::vector<v3::Source> sources_of(const std::vector<Input>& in,
                                   const std::vector<v3::Spectra>& spectra) {
  std::vector<v3::Source> sources;
  for (std::size_t i = 0; i < in.size(); ++i) {
    sources.push_back({in[i].name, &spectra[i]});
  }
  return sources;
}

void BM_RealV3_ReadAndWrite(benchmark::State& state) {
  const std::vector<Input>& in = v3_inputs();
  if (in.empty()) return state.SkipWithError("no real V3 files (see CDMG2CSV_SHARED_DATA)");
  std::vector<char> buffer;
  std::size_t values = 0;
  for (auto _ : state) {
    std::vector<v3::Spectra> spectra;
    spectra.reserve(in.size());
    for (const Input& f : in) {
      spectra.push_back(v3::read_v3(f.bytes));
      if (spectra.back().refusal) return state.SkipWithError(spectra.back().refusal->what.c_str());
    }
    v3::SpectraWriter writer(sources_of(in, spectra));
    buffer.resize(writer.max_size());
    benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
    values = v3_values(spectra);
  }
  per_value(state, values);
}

void BM_RealV3_Read(benchmark::State& state) {
  const std::vector<Input>& in = v3_inputs();
  if (in.empty()) return state.SkipWithError("no real V3 files (see CDMG2CSV_SHARED_DATA)");
  std::size_t values = 0;
  for (auto _ : state) {
    values = 0;
    for (const Input& f : in) {
      v3::Spectra s = v3::read_v3(f.bytes);
      for (const v3::Channel& c : s.channels) {
        values += c.values.size() + c.fas.size() * c.dampings.size();
      }
      benchmark::DoNotOptimize(s.channels.data());
    }
  }
  per_value(state, values);
}

void BM_RealV3_Write(benchmark::State& state) {
  const std::vector<Input>& in = v3_inputs();
  if (in.empty()) return state.SkipWithError("no real V3 files (see CDMG2CSV_SHARED_DATA)");
  std::vector<v3::Spectra> spectra;
  for (const Input& f : in) spectra.push_back(v3::read_v3(f.bytes));
  const std::vector<v3::Source> sources = sources_of(in, spectra);
  std::vector<char> buffer;
  for (auto _ : state) {
    v3::SpectraWriter writer(sources);
    buffer.resize(writer.max_size());
    benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
  }
  per_value(state, v3_values(spectra));
}

}  // namespace

BENCHMARK(BM_RealV2_ReadAndWrite);
BENCHMARK(BM_RealV3_ReadAndWrite);
BENCHMARK(BM_RealV2_Read);
BENCHMARK(BM_RealV3_Read);
BENCHMARK(BM_RealV2_Write);
BENCHMARK(BM_RealV3_Write);
