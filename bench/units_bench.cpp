// Values converted to another unit, per value, on numbers shaped like the newer V2 files' (six
// decimals, -20 to 20, fields of 10) and like E15.6 values with an exponent: the point moved
// (cm/s² to m/s²), the exact product (g to cm/s²), the correctly rounded quotient (cm/s² to g);
// beside the table's plain copy of the same numbers (series::number_text) and a floating-point
// baseline (strtod, the factor, snprintf "%.*g"), which is neither exact nor correctly rounded in
// decimal. The "s/value" counter is the time per converted value ("8.1n": 8.1 ns).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "series/number.hpp"
#include "units/convert.hpp"
#include "units/unit.hpp"
#include "v2/reader.hpp"

namespace {

constexpr std::size_t kValues = 12000;

// Pseudo-random values with six decimals, written as V2 writes them (".5" for 0.5), or as
// "d.dddddde-0k".
const std::vector<std::string>& numbers(bool exponent) {
  static const auto make = [](bool e) {
    std::vector<std::string> out;
    std::uint64_t s = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < kValues; ++i) {
      s = s * 6364136223846793005u + 1442695040888963407u;
      const double v = (static_cast<double>((s >> 33) % 4000001) - 2000000.0) / 1e5;
      char text[32];
      if (e) {
        std::snprintf(text, sizeof text, "%.6e", v / 1000);
      } else {
        std::snprintf(text, sizeof text, "%.6f", v);
      }
      std::string t = text;
      if (!e && (t.rfind("0.", 0) == 0 || t.rfind("-0.", 0) == 0)) t.erase(t.find('0'), 1);
      out.push_back(t);
    }
    return out;
  };
  static const std::vector<std::string> plain = make(false);
  static const std::vector<std::string> with_exponent = make(true);
  return exponent ? with_exponent : plain;
}

void per_value(benchmark::State& state) {
  state.counters["s/value"] = benchmark::Counter(
      static_cast<double>(kValues),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues));
}

void run(benchmark::State& state, const units::Conversion& c, bool exponent) {
  const std::vector<std::string>& in = numbers(exponent);
  std::vector<std::string_view> views(in.begin(), in.end());
  char out[128];
  std::size_t total = 0;
  for (auto _ : state) {
    std::size_t sum = 0;
    for (std::string_view v : views) {
      sum += units::convert(v, c, out);
      benchmark::DoNotOptimize(out);
    }
    total = sum;
  }
  if (total < kValues) state.SkipWithError("a value was not converted");
  per_value(state);
}

void BM_UnitsCopyOnly(benchmark::State& state) {
  const std::vector<std::string>& in = numbers(state.range(0) != 0);
  std::vector<std::string_view> views(in.begin(), in.end());
  char out[128];
  for (auto _ : state) {
    std::size_t sum = 0;
    for (std::string_view v : views) {
      sum += series::number_text(v, out);
      benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(sum);
  }
  per_value(state);
}

void BM_UnitsShift(benchmark::State& state) {
  run(state, units::Conversion{units::Operation::shift, 1, -2}, state.range(0) != 0);
}

void BM_UnitsMultiply(benchmark::State& state) {
  run(state, units::Conversion{units::Operation::multiply, 980665, -3}, state.range(0) != 0);
}

void BM_UnitsDivide(benchmark::State& state) {
  run(state, units::Conversion{units::Operation::divide, 1, 3}, state.range(0) != 0);
}

// Baseline: through a double and back with eight significant digits (neither exact nor
// correctly rounded in decimal).
void BM_UnitsStrtodSnprintf(benchmark::State& state) {
  const std::vector<std::string>& in = numbers(state.range(0) != 0);
  char out[128];
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const std::string& v : in) {
      const double x = std::strtod(v.c_str(), nullptr) / 980.665;
      sum += static_cast<std::size_t>(std::snprintf(out, sizeof out, "%.8g", x));
    }
    benchmark::DoNotOptimize(sum);
  }
  per_value(state);
}

// The real file's accelerations (CE89146.V2 beside the checkout: 36000 values of six decimals,
// fields that touch), read by the V2 reader, then each converted: argument 0 to m/s², 1 to g.
// The reader's own time per value is BM_UnitsRealFileRead.
const std::string& real_file() {
  static const std::string bytes = [] {
    std::ifstream in(std::string(CDMG2CSV_SOURCE_DIR) + "/../shared/data/v2/CE89146.V2",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  return bytes;
}

void BM_UnitsRealFileRead(benchmark::State& state) {
  if (real_file().empty()) {
    state.SkipWithError("no CE89146.V2 beside the checkout");
    return;
  }
  std::size_t values = 0;
  for (auto _ : state) {
    const v2::Reading r = v2::read_v2(real_file(), v2::Quantity::accel);
    values = 0;
    for (const v2::Channel& c : r.channels) values += c.values.size();
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.counters["s/value"] = benchmark::Counter(
      static_cast<double>(values),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UnitsRealFileConvert(benchmark::State& state) {
  if (real_file().empty()) {
    state.SkipWithError("no CE89146.V2 beside the checkout");
    return;
  }
  static const v2::Reading r = v2::read_v2(real_file(), v2::Quantity::accel);
  const units::Target target = state.range(0) == 0 ? units::Target::m_s2 : units::Target::g;
  std::size_t values = 0;
  char out[128];
  for (auto _ : state) {
    values = 0;
    for (const v2::Channel& c : r.channels) {
      const units::Conversion conversion = units::plan(units::unit_of(c.unit), target).conversion;
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        benchmark::DoNotOptimize(units::convert(c.text(i), conversion, out));
      }
      values += c.values.size();
    }
  }
  state.counters["s/value"] = benchmark::Counter(
      static_cast<double>(values),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_UnitsRealFileRead);
BENCHMARK(BM_UnitsRealFileConvert)->Arg(0)->Arg(1);
// Argument 0: plain six-decimal values; 1: values with an exponent.
BENCHMARK(BM_UnitsCopyOnly)->Arg(0)->Arg(1);
BENCHMARK(BM_UnitsShift)->Arg(0)->Arg(1);
BENCHMARK(BM_UnitsMultiply)->Arg(0)->Arg(1);
BENCHMARK(BM_UnitsDivide)->Arg(0)->Arg(1);
BENCHMARK(BM_UnitsStrtodSnprintf)->Arg(0)->Arg(1);
