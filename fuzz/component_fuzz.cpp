// Fuzz target: reading one whole component file (header records, title record, 375 groups of
// eight samples) from arbitrary bytes.
//
// Every run either returns with all groups read, or ends in the fatal report of a failed read of
// the file; nothing else. Independently of the reader:
// - the console shows the title exactly when records 1-7 are complete and record 8 has a line end
//   or 80 characters, and then it shows the first 80 characters of record 8, padded with blanks;
// - a file can only be read whole when it has the line ends of its 46 header records and of all
//   groups but the last;
// - no sample read is NaN: decimal numbers never make one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "conversion/component.hpp"
#include "conversion/run.hpp"
#include "fuzz/harness.hpp"

namespace {

constexpr std::int32_t kSamples = 3000;
constexpr std::size_t kTitleRecord = 8;
using conversion::kFieldLen;
constexpr std::size_t kLineEndsForAll = conversion::kHeadRecords + 1 +
                                        conversion::kTailHeaderRecords +
                                        conversion::group_count(kSamples) - 1;

float samples[conversion::kGroup * conversion::group_count(kSamples)];

// The console record the title read must show, or an empty string when it cannot be read.
std::string expected_title(const std::uint8_t* data, std::size_t size) {
  std::string text;  // the file as the reader sees it: a CR directly before a LF is dropped
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    text += static_cast<char>(data[i]);
  }
  std::size_t at = 0;
  for (std::size_t r = 1; r < kTitleRecord; ++r) {
    at = text.find('\n', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  std::size_t nl = text.find('\n', at);
  std::string record = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
  if (nl == std::string::npos && record.size() < kFieldLen) return {};
  record.resize(kFieldLen, ' ');
  std::string echo = " ";
  echo += record;
  echo += '\n';
  return echo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::InputFile file;
  file.set(data, size);
  std::memset(samples, 0, sizeof samples);
  fuzz::RunEnd end = fuzz::run_layer([] {
    conversion::TextField line;
    conversion::read_component(file.field(), line, samples, kSamples);
  });

  if (end.ended_process) {
    if (end.kill != 1) fuzz::fail("the process ended without an abort", data, size);
    std::string wrong =
        fuzz::check_read_report(end.report, file.name(),
                                {
                                    "read start: end of file",
                                    "list in: end of file",
                                    "fmt: end of file",
                                    "bad repetition count: incomprehensible list input",
                                    "exponent field: incomprehensible list input",
                                    "invalid number: incomprehensible list input",
                                },
                                {"list io", "(a80)"});
    if (!wrong.empty()) fuzz::fail(wrong + "\nreport:\n" + end.report, data, size);
  } else {
    if (!end.report.empty()) fuzz::fail("a report without an ending: " + end.report, data, size);
    std::size_t line_ends = static_cast<std::size_t>(std::count(data, data + size, '\n'));
    if (line_ends < kLineEndsForAll) {
      fuzz::fail("read whole with only " + std::to_string(line_ends) + " line ends", data, size);
    }
    for (float v : samples) {
      if (std::isnan(v)) fuzz::fail("a sample read as NaN", data, size);
    }
  }
  if (end.console != expected_title(data, size)) {
    fuzz::fail(
        "console shows \"" + end.console + "\", expected \"" + expected_title(data, size) + "\"",
        data, size);
  }
  return 0;
}
