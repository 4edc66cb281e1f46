// The metadata's cost per converted value beside the V2 reader's, on the real files in
// ../shared/data (skipped with a message when absent): reading CE89146.V2 (36000 acceleration
// values, fixed form, six decimals), the exact peak of its channels, its table written with and
// without the peaks found in the writer's loop, and its whole description
// (headers, peaks, JSON, catalog rows); the peak of columns written other ways, cut from the real
// files here: a V1 in g (".000023", the peak's order shared by most values), a COSMOS V2c
// ("3.437285e-04") and a PEER AT2 ("-.8075668E-03"). Rates are converted values per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/header.hpp"
#include "metadata/output.hpp"
#include "metadata/peak.hpp"
#include "series/number.hpp"
#include "series/table.hpp"
#include "v2/reader.hpp"

namespace {

std::string data_dir() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/bench/")) + "/../shared/data/";
}

std::string read(const std::string& name) {
  std::ifstream in(data_dir() + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& file(const std::string& name) {
  static std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [n, text] : files) {
    if (n == name) return text;
  }
  files.emplace_back(name, read(name));
  return files.back().second;
}

// A channel of the numbers of records [first, first + count) (from 1) of `bytes`, split at
// blanks (or cut in fields of `width` columns when not 0).
series::Channel cut_channel(std::string_view bytes, std::size_t first, std::size_t records,
                            std::size_t width, const char* interval) {
  series::Channel c;
  c.bytes = bytes;
  c.interval = interval;
  c.form = series::Form::any;
  std::size_t pos = 0;
  for (std::size_t r = 1; r < first + records && pos < bytes.size(); ++r) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (r >= first) {
      std::vector<std::string_view> fields;
      if (width != 0) {
        for (std::size_t at = 0; at + width <= line.size(); at += width) {
          fields.push_back(line.substr(at, width));
        }
      } else {
        for (std::size_t at = 0; at < line.size();) {
          while (at < line.size() && line[at] == ' ') ++at;
          std::size_t e = line.find(' ', at);
          if (e == std::string_view::npos) e = line.size();
          if (e > at) fields.push_back(line.substr(at, e - at));
          at = e;
        }
      }
      for (std::string_view f : fields) {
        std::string_view n;
        if (series::parse_number(f, n)) {
          c.values.emplace_back(static_cast<std::uint32_t>(n.data() - bytes.data()),
                                static_cast<std::uint32_t>(n.size()));
        }
      }
    }
    pos = end + 1;
  }
  return c;
}

bool present(benchmark::State& state, const std::string& name) {
  if (!file(name).empty()) return true;
  state.SkipWithError(("no real file at " + data_dir() + name).c_str());
  return false;
}

void BM_V2Read_CE89146(benchmark::State& state) {
  if (!present(state, "v2/CE89146.V2")) return;
  const std::string& bytes = file("v2/CE89146.V2");
  std::size_t values = 0;
  for (auto _ : state) {
    v2::Reading r = v2::read_v2(bytes, v2::Quantity::accel);
    values = 0;
    for (const auto& c : r.channels) values += c.values.size();
    benchmark::DoNotOptimize(r.channels.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values));
}

void BM_Peak_CE89146(benchmark::State& state) {
  if (!present(state, "v2/CE89146.V2")) return;
  static const v2::Reading r = v2::read_v2(file("v2/CE89146.V2"), v2::Quantity::accel);
  std::size_t values = 0;
  for (const auto& c : r.channels) values += c.values.size();
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& c : r.channels) sum += *metadata::peak_index(c);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values));
}

// The file's table written without and with (argument 1) each column's peak found in the
// writer's loop, as a run with -d does: the difference is the peak's cost per value.
void BM_Table_CE89146(benchmark::State& state) {
  if (!present(state, "v2/CE89146.V2")) return;
  static const v2::Reading r = v2::read_v2(file("v2/CE89146.V2"), v2::Quantity::accel);
  std::vector<const series::Channel*> columns;
  std::size_t values = 0;
  for (const auto& c : r.channels) {
    columns.push_back(&c);
    values += c.values.size();
  }
  std::vector<char> buffer;
  for (auto _ : state) {
    series::TableWriter writer(columns);
    if (state.range(0) != 0) writer.find_peaks();
    buffer.resize(writer.max_size());
    benchmark::DoNotOptimize(writer.write(buffer.data(), buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values));
}

// Everything the metadata adds to a table of the file: each channel's header, its description
// with its peak, the JSON text and the catalog rows.
void BM_Metadata_CE89146(benchmark::State& state) {
  if (!present(state, "v2/CE89146.V2")) return;
  static const v2::Reading r = v2::read_v2(file("v2/CE89146.V2"), v2::Quantity::accel);
  std::size_t values = 0;
  for (const auto& c : r.channels) values += c.values.size();
  for (auto _ : state) {
    metadata::Table table;
    for (const auto& c : r.channels) {
      table.columns.push_back(metadata::describe(c, metadata::read_header(metadata::Layout::v2, c),
                                                 {"CE89146.V2", {}, {}}));
    }
    std::string json = metadata::to_json(table);
    std::string rows = metadata::catalog_rows(table, "CE89146.csv");
    benchmark::DoNotOptimize(json.data());
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values));
}

void peak_of(benchmark::State& state, const series::Channel& c) {
  if (c.values.empty()) {
    state.SkipWithError("no values cut");
    return;
  }
  for (auto _ : state) {
    auto i = metadata::peak_index(c);
    benchmark::DoNotOptimize(i);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.values.size()));
}

void BM_Peak_V1InG(benchmark::State& state) {
  if (!present(state, "v1/CE89146.V1")) return;
  // Channel 1: 13200 values, 8f9.6 from record 29.
  static const series::Channel c = cut_channel(file("v1/CE89146.V1"), 29, 1650, 9, ".005");
  peak_of(state, c);
}

void BM_Peak_CosmosExponent(benchmark::State& state) {
  const std::string name = "cosmos/us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c";
  if (!present(state, name)) return;
  static const series::Channel c = cut_channel(file(name), 54, 42000, 0, ".005");
  peak_of(state, c);
}

void BM_Peak_PeerExponent(benchmark::State& state) {
  if (!present(state, "at2/RSN763_LOMAP_GIL067.AT2")) return;
  static const series::Channel c =
      cut_channel(file("at2/RSN763_LOMAP_GIL067.AT2"), 5, 1600, 0, ".0050");
  peak_of(state, c);
}

BENCHMARK(BM_V2Read_CE89146);
BENCHMARK(BM_Peak_CE89146);
BENCHMARK(BM_Table_CE89146)->ArgName("peaks")->Arg(0)->Arg(1);
BENCHMARK(BM_Metadata_CE89146);
BENCHMARK(BM_Peak_V1InG);
BENCHMARK(BM_Peak_CosmosExponent);
BENCHMARK(BM_Peak_PeerExponent);

}  // namespace
