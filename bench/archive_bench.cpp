// Reading an archive's member into memory, in MB/s of V2 text: a deflated member (the zip
// library's inflating, what limits converting zips) beside a stored one (the same path without
// inflating: the copy through the library). The member is a synthetic V2 file of the newer
// layout (three channels, 20000 points, six decimals, touching fields).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/zip.hpp"
#include "synthetic/v2_text.hpp"
#include "synthetic/zip_writer.hpp"

namespace {

const std::string& newer_file() {
  static const std::string text = synthetic::v2_file({42, 3, 20000, true});
  return text;
}

void read_member(benchmark::State& state, bool deflate) {
  const std::string& text = newer_file();
  std::string path = "/tmp/cdmg2csv_bench_member.zip";
  if (!synthetic::write_zip(path, {{"M.V2", text, deflate}}).empty()) {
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

void BM_Zip_StoredMember(benchmark::State& state) {
  read_member(state, false);
}
BENCHMARK(BM_Zip_StoredMember);

void BM_Zip_InflateMember(benchmark::State& state) {
  read_member(state, true);
}
BENCHMARK(BM_Zip_InflateMember);

}  // namespace
