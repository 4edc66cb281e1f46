// The named-file form's core on a file shaped like a newer three-channel V2 file (12000 points
// a channel at six decimals in fields of 10 that touch when negative, velocity and displacement
// at seven; CR LF): fields to values, values to rows (also with each column's peak found as
// they are written), and the whole file, beside C library
// baselines (strtod over the same fields, snprintf of the same rows). Rates in bytes of V2
// text (or of table) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "v2/field.hpp"
#include "v2/reader.hpp"
#include "v2/table.hpp"

namespace {

constexpr int kPoints = 12000;
constexpr int kChannels = 3;

// Values of a channel: pseudo-random, six or seven decimals, some wide enough to touch.
std::vector<std::string> channel_values(int seed, int decimals) {
  std::vector<std::string> out;
  std::uint64_t s = 0x9E3779B97F4A7C15u + static_cast<std::uint64_t>(seed);
  for (int i = 0; i < kPoints; ++i) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    double v = (static_cast<double>((s >> 33) % 4000001) - 2000000.0) / 1e5;  // -20 to 20
    if (decimals > 6) v /= 10;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string t = text;
    if (t.rfind("0.", 0) == 0 || t.rfind("-0.", 0) == 0) t.erase(t.find('0'), 1);  // ".5"
    out.push_back(std::string(10 - t.size(), ' ') + t);
  }
  return out;
}

const std::string& v2_file() {
  static const std::string file = [] {
    std::string t;
    for (int c = 0; c < kChannels; ++c) {
      for (int r = 1; r <= 45; ++r) {
        t += (r == 8 ? "Chan  " + std::to_string(c + 1) + ": 360 Deg" : std::string(80, ' ')) +
             "\r\n";
      }
      const char* names[] = {"accel", "veloc", "displ"};
      const char* units[] = {"cm/sec2.", "cm/sec. ", "cm.     "};
      for (int s = 0; s < 3; ++s) {
        const int decimals = s == 0 ? 6 : 7;
        t += " 12000 points of " + std::string(names[s]) +
             " data equally spaced at  .005 sec, in " + units[s] + " (8f10." +
             std::to_string(decimals) + ")    \r\n";
        std::vector<std::string> v = channel_values(c * 3 + s, decimals);
        for (int i = 0; i < kPoints; ++i) {
          t += v[static_cast<std::size_t>(i)];
          if (i % 8 == 7) t += "\r\n";
        }
      }
      t += "/&  ----------  End of data for channel  " + std::to_string(c + 1) + "  ----------\r\n";
    }
    return t;
  }();
  return file;
}

// The acceleration records of the first channel: the fields the reader checks.
std::string accel_records() {
  const std::string& f = v2_file();
  std::size_t begin = f.find("(8f10.6)");
  begin = f.find('\n', begin) + 1;
  return f.substr(begin, static_cast<std::size_t>(kPoints / 8) * 82);
}

void BM_V2FieldsByRecord(benchmark::State& state) {
  const std::string text = accel_records() + std::string(16, ' ');
  v2::RecordShape shape = v2::record_shape(8, 10);
  unsigned first[128];
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::size_t at = 0; at + 82 <= text.size() - 16; at += 82) {
      if (!v2::check_record(text.data() + at, shape, first)) state.SkipWithError("refused");
      sum += first[7];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() - 16));
}

void BM_V2FieldsOneByOne(benchmark::State& state) {
  const std::string text = accel_records() + std::string(16, ' ');
  for (auto _ : state) {
    std::size_t sum = 0;
    for (std::size_t at = 0; at + 82 <= text.size() - 16; at += 82) {
      for (std::size_t f = 0; f < 8; ++f) {
        std::string_view number;
        if (!v2::check_field(text.data() + at + f * 10, 10, 32, number)) {
          state.SkipWithError("refused");
        }
        sum += number.size();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() - 16));
}

// Baseline: the same fields through strtod (which cannot even tell a bad field by itself).
void BM_V2FieldsStrtod(benchmark::State& state) {
  const std::string text = accel_records();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t at = 0; at + 82 <= text.size(); at += 82) {
      for (std::size_t f = 0; f < 8; ++f) {
        char field[11];
        std::memcpy(field, text.data() + at + f * 10, 10);
        field[10] = '\0';
        sum += std::strtod(field, nullptr);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_V2ReadFile(benchmark::State& state) {
  const std::string& file = v2_file();
  for (auto _ : state) {
    v2::Reading r = v2::read_v2(file, v2::Quantity::accel);
    if (r.refusal) state.SkipWithError(r.refusal->what.c_str());
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

// With argument 1, each column's peak is found as the rows are written, as a run with -d does.
void BM_V2WriteTable(benchmark::State& state) {
  static const v2::Reading r = v2::read_v2(v2_file(), v2::Quantity::accel);
  std::vector<const v2::Channel*> columns;
  for (const v2::Channel& c : r.channels) columns.push_back(&c);
  std::size_t bytes = 0;
  std::vector<char> buffer;
  for (auto _ : state) {
    v2::TableWriter writer(columns);
    if (state.range(0) != 0) writer.find_peaks();
    buffer.resize(writer.max_size());
    bytes = writer.write(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Baseline: rows of the same shape from doubles with snprintf.
void BM_V2SnprintfTable(benchmark::State& state) {
  std::vector<std::vector<double>> values;
  for (int c = 0; c < kChannels; ++c) {
    std::vector<double> v;
    for (const std::string& t : channel_values(c * 3, 6))
      v.push_back(std::strtod(t.c_str(), nullptr));
    values.push_back(v);
  }
  std::vector<char> buffer(static_cast<std::size_t>(kPoints) * 64);
  std::size_t bytes = 0;
  for (auto _ : state) {
    char* o = buffer.data();
    for (int i = 0; i < kPoints; ++i) {
      const auto k = static_cast<std::size_t>(i);
      o += std::snprintf(o, 64, "%.3f,%.6f,%.6f,%.6f\n", i * 0.005, values[0][k], values[1][k],
                         values[2][k]);
    }
    bytes = static_cast<std::size_t>(o - buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The whole file to its whole table in memory: what a run does between its read and its write.
void BM_V2WholeFile(benchmark::State& state) {
  const std::string& file = v2_file();
  std::vector<char> buffer;
  for (auto _ : state) {
    v2::Reading r = v2::read_v2(file, v2::Quantity::accel);
    std::vector<const v2::Channel*> columns;
    for (const v2::Channel& c : r.channels) columns.push_back(&c);
    v2::TableWriter writer(columns);
    buffer.resize(writer.max_size());
    benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

}  // namespace

BENCHMARK(BM_V2FieldsByRecord);
BENCHMARK(BM_V2FieldsOneByOne);
BENCHMARK(BM_V2FieldsStrtod);
BENCHMARK(BM_V2ReadFile);
BENCHMARK(BM_V2WriteTable)->ArgName("peaks")->Arg(0)->Arg(1);
BENCHMARK(BM_V2SnprintfTable);
BENCHMARK(BM_V2WholeFile);
