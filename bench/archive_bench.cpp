// The hot loops of converting an archive, in MB/s: the fields of a section to values (the
// reader), values to table rows (the table writer), a whole file, and a member's decompression,
// each beside a C library baseline over the same bytes. Inputs are synthetic V2 files of the
// newer layout (three channels, six decimals, touching fields), the largest kind in archives.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/members.hpp"
#include "archive/zip.hpp"
#include "cli/directory_mode.hpp"
#include "synthetic/v2_text.hpp"
#include "synthetic/zip_writer.hpp"
#include "v2/reader.hpp"
#include "v2/table.hpp"

namespace {

const std::string& newer_file() {
  static const std::string text = synthetic::v2_file({42, 3, 20000, true});
  return text;
}

void BM_Memchr_LineEnds(benchmark::State& state) {  // baseline: find every line end
  const std::string& text = newer_file();
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p))) !=
         nullptr;
         ++p) {
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Memchr_LineEnds);

void BM_Reader_FieldsToValues(benchmark::State& state) {
  const std::string& text = newer_file();
  std::size_t values = 0;
  for (auto _ : state) {
    v2::Reading r = v2::read_v2(text, v2::Quantity::accel);
    values = r.channels.size() * r.channels.front().values.size();
    benchmark::DoNotOptimize(r.channels.data());
  }
  if (values != 60000) state.SkipWithError("the reader did not read 3 x 20000 values");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Reader_FieldsToValues);

std::size_t table_size() {
  v2::Reading r = v2::read_v2(newer_file(), v2::Quantity::accel);
  std::vector<const v2::Channel*> columns;
  for (const v2::Channel& c : r.channels) columns.push_back(&c);
  v2::TableWriter writer(columns);
  std::vector<char> out(writer.max_size());
  std::size_t n = 0;
  while (!writer.done()) n += writer.write(out.data() + n, out.size() - n);
  return n;
}

void BM_Memcpy_Table(benchmark::State& state) {  // baseline: copy as many bytes as the table
  std::vector<char> from(table_size(), 'x');
  std::vector<char> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_Memcpy_Table);

void BM_TableWriter_ValuesToRows(benchmark::State& state) {  // MB/s of table written
  v2::Reading r = v2::read_v2(newer_file(), v2::Quantity::accel);
  std::vector<const v2::Channel*> columns;
  for (const v2::Channel& c : r.channels) columns.push_back(&c);
  std::size_t n = 0;
  std::vector<char> out;
  for (auto _ : state) {
    v2::TableWriter writer(columns);
    out.resize(writer.max_size());
    n = 0;
    while (!writer.done()) n += writer.write(out.data() + n, out.size() - n);
    benchmark::DoNotOptimize(out.data());
  }
  if (n != table_size()) state.SkipWithError("a table of another size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["V2_text_rate"] = benchmark::Counter(
      static_cast<double>(state.iterations() * newer_file().size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableWriter_ValuesToRows);

void BM_WholeFile_V2ToTable(benchmark::State& state) {  // MB/s of V2 text
  const std::string& text = newer_file();
  archive::Buffer table;
  for (auto _ : state) {
    std::string refusal = cli::convert_one(text, v2::Quantity::accel, table);
    benchmark::DoNotOptimize(table.data());
    if (!refusal.empty()) state.SkipWithError(refusal.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WholeFile_V2ToTable);

void BM_Zip_InflateMember(benchmark::State& state) {  // MB/s of V2 text out of a deflated member
  const std::string& text = newer_file();
  std::string path = "/tmp/cdmg2csv_bench_member.zip";
  if (!synthetic::write_zip(path, {{"M.V2", text, true}}).empty()) {
    state.SkipWithError("cannot write the archive");
    return;
  }
  std::string zip_text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) zip_text.append(buf, n);
    std::fclose(f);
  }
  std::remove(path.c_str());
  std::string error;
  auto zip = archive::Zip::open_memory(zip_text, error);
  std::vector<archive::Entry> entries = zip ? zip->entries(error) : std::vector<archive::Entry>{};
  if (entries.size() != 1) {
    state.SkipWithError("cannot read the archive");
    return;
  }
  archive::Buffer out;
  for (auto _ : state) {
    error = zip->extract(entries[0], out);
    benchmark::DoNotOptimize(out.data());
  }
  if (!error.empty() || out.view() != text) state.SkipWithError("a wrong member");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Zip_InflateMember);

}  // namespace
