// Writing the whole table of a recording (3000 records of time and three samples) through the
// record layer, against the same rows made with snprintf and handed over with write(2). The
// table goes to /dev/null (argument 0) or to a regular file (argument 1). Rates in records and
// bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_data.hpp"
#include "conversion/run.hpp"
#include "conversion/table.hpp"

namespace {

constexpr std::int32_t kRows = 3000;
constexpr float kDt = 0.02f;
constexpr std::int64_t kRowBytes = 41;

// A regular file for the table, removed when the benchmarks end.
struct TableFile {
  std::string path;
  TableFile() {
    char templ[] = "/tmp/cdmg2csv-bench-XXXXXX";
    int fd = mkstemp(templ);
    if (fd >= 0) {
      close(fd);
      path = templ;
    }
  }
  ~TableFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

std::string target(std::int64_t which) {
  static TableFile file;
  return which == 0 ? std::string("/dev/null") : file.path;
}

struct Samples {
  std::vector<float> x, y, z;
  Samples() {
    std::vector<float> v = bench::sample_values(3 * kRows);
    x.assign(v.begin(), v.begin() + kRows);
    y.assign(v.begin() + kRows, v.begin() + 2 * kRows);
    z.assign(v.begin() + 2 * kRows, v.end());
  }
};

// The rows as snprintf makes them: the reference for the layer's table.
std::string snprintf_row(const Samples& s, std::int32_t k) {
  char row[64];
  int n = std::snprintf(row, sizeof row, "%7.3f,%10.3f,%10.3f,%10.3f\n",
                        static_cast<double>(conversion::record_time(k, kDt)),
                        static_cast<double>(s.x[k - 1]), static_cast<double>(s.y[k - 1]),
                        static_cast<double>(s.z[k - 1]));
  return std::string(row, static_cast<std::size_t>(n));
}

// The whole content of a regular file.
std::string file_content(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

void BM_WriteTable(benchmark::State& state) {
  static const Samples s;
  conversion::TextField name;
  conversion::assign_field(name, target(state.range(0)));
  for (auto _ : state) {
    conversion::write_table(name, s.x.data(), s.y.data(), s.z.data(), kRows, kDt);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * kRows * kRowBytes);

  // Once, after the timing: the table in a regular file must be the snprintf rows.
  conversion::TextField file;
  conversion::assign_field(file, target(1));
  conversion::write_table(file, s.x.data(), s.y.data(), s.z.data(), kRows, kDt);
  std::string expected;
  for (std::int32_t k = 1; k <= kRows; ++k) expected += snprintf_row(s, k);
  if (file_content(target(1)) != expected) state.SkipWithError("the table differs from snprintf's");
}

void BM_SnprintfTable(benchmark::State& state) {
  static const Samples s;
  std::string path = target(state.range(0));
  static char block[64 * 1024];
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    std::size_t len = 0;
    for (std::int32_t k = 1; k <= kRows; ++k) {
      if (len + 64 > sizeof block) {
        benchmark::DoNotOptimize(write(fd, block, len));
        len = 0;
      }
      len += static_cast<std::size_t>(std::snprintf(
          block + len, sizeof block - len, "%7.3f,%10.3f,%10.3f,%10.3f\n",
          static_cast<double>(conversion::record_time(k, kDt)), static_cast<double>(s.x[k - 1]),
          static_cast<double>(s.y[k - 1]), static_cast<double>(s.z[k - 1])));
    }
    benchmark::DoNotOptimize(write(fd, block, len));
    close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * kRows * kRowBytes);
}

}  // namespace

BENCHMARK(BM_WriteTable)->ArgName("regular_file")->Arg(0)->Arg(1);
BENCHMARK(BM_SnprintfTable)->ArgName("regular_file")->Arg(0)->Arg(1);
