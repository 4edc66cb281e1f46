// Fuzz target: the free-format statement reader on unit 11.
//
// Input: one control byte, then the data. Bits 0-5 of the control byte give the packet size in
// which the stream delivers the data (0: as much as a read takes), so that record ends, carriage
// returns and numbers fall across the refills of the input buffer.
//
// Bit 7 clear: the data are the unit's stream as they are. They are read as successive statements
// of eight single-precision items, one item per transfer, until the stream ends, which always
// ends in the fatal report; its first line must be one of the reader's known failures and the
// state lines must name the unit, the file, "list io" and a read.
//
// Bit 7 set: the data choose records of well-formed numbers (signs, leading zeros, D/E/d/e
// exponents, a sign directly after the digits, more than 40 digits, blanks, tabs, commas, CR LF).
// Every item read must equal an independent reading of its number: the first 40 significant
// digits, converted to the nearest double by strtod and rounded to single precision. The run
// must end at the end of the stream, never with a malformed number. With bit 6 set as well, the
// records follow 46 header records and are read as the samples of a component file, eight items
// per statement as the conversion reads them (the packet size does not apply).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/component.hpp"
#include "conversion/run.hpp"
#include "fuzz/harness.hpp"
#include "recordio/statements.hpp"
#include "recordio/units.hpp"

namespace {

using namespace recordio;

using conversion::kFieldLen;
using conversion::kFileUnit;
constexpr std::size_t kItems = 8;
// Larger inputs are skipped: the numbers made from them could outgrow the pipe.
constexpr std::size_t kMaxInput = 64 * 1024;
// The samples of a component file, and the statements that read them.
constexpr std::int32_t kComponentSamples = 3000;
constexpr std::size_t kComponentGroups = conversion::group_count(kComponentSamples);

const std::initializer_list<std::string_view> kReaderFailures = {
    "read start: end of file",
    "list in: end of file",
    "bad repetition count: incomprehensible list input",
    "exponent field: incomprehensible list input",
    "invalid number: incomprehensible list input",
};
const std::initializer_list<std::string_view> kEndOfStream = {
    "read start: end of file",
    "list in: end of file",
};

// The file unit 11 is opened on; its stream is then replaced by a pipe, or it holds the file.
fuzz::InputFile& input_file() {
  static fuzz::InputFile file;
  return file;
}

// Reads successive statements of eight items into items[8s, 8s+8) until the layer ends the run.
void read_statements(const fuzz::InputFile& file, const std::uint8_t* data, std::size_t size,
                     std::size_t chunk, std::vector<float>& items) {
  f_open(kFileUnit, file.field(), kFieldLen, "old");
  fuzz::deliver_in_packets(kFileUnit, data, size, chunk);
  for (std::size_t at = 0;; at += kItems) {
    if (at + kItems > items.size()) items.resize(at + kItems, std::nanf(""));
    s_rsle(kFileUnit);
    for (std::size_t j = 0; j < kItems; ++j) do_lio(&items[at + j]);
    e_rsle();
  }
}

void check_ending(const fuzz::RunEnd& end, const fuzz::InputFile& file,
                  std::initializer_list<std::string_view> first_lines, const std::uint8_t* data,
                  std::size_t size) {
  if (!end.ended_process || end.kill != 1) {
    fuzz::fail("the reading did not end with the fatal report and an abort", data, size);
  }
  std::string wrong = fuzz::check_read_report(end.report, file.name(), first_lines, {"list io"});
  if (!wrong.empty()) fuzz::fail(wrong + "\nreport:\n" + end.report, data, size);
  if (!end.console.empty()) fuzz::fail("console output: " + end.console, data, size);
}

// One number of the stream and the record it stands in.
struct Token {
  std::string text;
  std::size_t record;
};

void append_digits(FuzzedDataProvider& in, std::string& text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    text += static_cast<char>('0' + in.ConsumeIntegralInRange(0, 9));
}

// A well-formed number: optional sign, digits with an optional point, optional exponent (a letter
// with an optional sign, or a sign alone directly after the digits).
std::string make_number(FuzzedDataProvider& in) {
  std::string text;
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 1:
      text += '+';
      break;
    case 2:
      text += '-';
      break;
  }
  std::size_t int_len = in.ConsumeIntegralInRange<std::size_t>(0, 50);
  bool point = in.ConsumeBool();
  std::size_t frac_len = point ? in.ConsumeIntegralInRange<std::size_t>(0, 50) : 0;
  if (int_len + frac_len == 0) int_len = 1;
  append_digits(in, text, int_len);
  if (point) {
    text += '.';
    append_digits(in, text, frac_len);
  }
  int form = in.ConsumeIntegralInRange(0, 2);
  if (form == 0) return text;
  if (form == 1) {
    text += "DEde"[in.ConsumeIntegralInRange(0, 3)];
    int sign = in.ConsumeIntegralInRange(0, 2);
    if (sign != 0) text += sign == 1 ? '+' : '-';
  } else {
    text += in.ConsumeBool() ? '+' : '-';
  }
  text.append(in.ConsumeIntegralInRange<std::size_t>(0, 2), '0');
  long limit = 60;
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 1:
      limit = 400;
      break;
    case 2:
      limit = 99999999;
      break;
  }
  text += std::to_string(in.ConsumeIntegralInRange<long>(0, limit));
  return text;
}

// What separates two numbers: blanks and tabs, at most one comma directly after the number, and
// possibly the end of the record (LF or CR LF). Returns whether the record ends.
bool append_separator(FuzzedDataProvider& in, std::string& text) {
  std::size_t start = text.size();
  auto blanks = [&] {
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) text += in.ConsumeBool() ? ' ' : '\t';
  };
  blanks();
  if (in.ConsumeBool()) text += ',';
  blanks();
  int end = in.ConsumeIntegralInRange(0, 2);
  if (end != 0) text += end == 1 ? "\n" : "\r\n";
  if (text.size() == start) text += ' ';
  return end != 0;
}

// The reading of a number that the reader must agree with, written independently of it: the
// first 40 significant digits (later ones are dropped, not rounded), the nearest double by
// strtod, then single precision. A number without a nonzero digit is +0.0 whatever its sign.
float reference_value(const std::string& token) {
  std::size_t i = 0;
  bool negative = false;
  if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
  std::string mantissa;
  long int_digits = 0;
  bool fraction = false;
  for (; i < token.size(); ++i) {
    char c = token[i];
    if (c >= '0' && c <= '9') {
      mantissa += c;
      if (!fraction) ++int_digits;
    } else if (c == '.') {
      fraction = true;
    } else {
      break;
    }
  }
  long exponent = 0;
  if (i < token.size()) {
    if (token[i] != '+' && token[i] != '-') ++i;  // the exponent letter
    bool minus = false;
    if (token[i] == '+' || token[i] == '-') minus = token[i++] == '-';
    for (; i < token.size(); ++i) exponent = exponent * 10 + (token[i] - '0');
    if (minus) exponent = -exponent;
  }
  std::size_t first = mantissa.find_first_not_of('0');
  if (first == std::string::npos) return 0.0f;
  // The value is 0.<significant digits> times ten to the scale.
  long scale = int_digits - static_cast<long>(first) + exponent;
  std::string text =
      (negative ? "-0." : "0.") + mantissa.substr(first, 40) + "e" + std::to_string(scale);
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

void check_values(const std::uint8_t* data, std::size_t size, std::size_t chunk, bool as_component,
                  fuzz::InputFile& file) {
  FuzzedDataProvider in(data, size);
  std::string text;
  std::vector<Token> tokens;
  std::size_t record = 0;
  while (in.remaining_bytes() > 0) {
    tokens.push_back({make_number(in), record});
    text += tokens.back().text;
    if (in.remaining_bytes() > 0 && append_separator(in, text)) ++record;
  }
  // Which numbers the statements take: eight each, then the rest of the eighth one's record is
  // dropped.
  std::vector<std::size_t> taken;
  for (std::size_t k = 0; k < tokens.size();) {
    std::size_t n = 0;
    for (; k < tokens.size() && n < kItems; ++k, ++n) taken.push_back(k);
    if (n == kItems) {
      std::size_t last = tokens[k - 1].record;
      while (k < tokens.size() && tokens[k].record == last) ++k;
    }
  }

  std::vector<float> items;
  fuzz::RunEnd end;
  if (as_component) {
    text = std::string(7, '\n') + "TITLE\n" + std::string(38, '\n') + text;
    file.set(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    items.assign(kItems * kComponentGroups, std::nanf(""));
    end = fuzz::run_layer([&] {
      conversion::TextField line;
      conversion::read_component(file.field(), line, items.data(), kComponentSamples);
    });
  } else {
    end = fuzz::run_layer([&] {
      read_statements(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), chunk,
                      items);
    });
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!as_component) {
    check_ending(end, file, kEndOfStream, bytes, text.size());
  } else if (end.ended_process) {  // a component file of fewer samples than the conversion reads
    std::string wrong = fuzz::check_read_report(end.report, file.name(), kEndOfStream, {"list io"});
    if (!wrong.empty()) fuzz::fail(wrong + "\nreport:\n" + end.report, bytes, text.size());
  }
  std::size_t compared = as_component ? std::min(taken.size(), items.size()) : taken.size();
  for (std::size_t i = 0; i < compared; ++i) {
    const std::string& token = tokens[taken[i]].text;
    float want = reference_value(token);
    float got = i < items.size() ? items[i] : std::nanf("");
    if (std::memcmp(&want, &got, sizeof want) != 0) {
      char line[160];
      std::snprintf(line, sizeof line, "item %zu: got %.9g, want %.9g for ", i,
                    static_cast<double>(got), static_cast<double>(want));
      fuzz::fail(line + token, bytes, text.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputFile& file = input_file();  // opened once, before any run
  if (size == 0 || size > kMaxInput) return 0;
  std::uint8_t control = data[0];
  std::size_t chunk = control & 0x3f;
  ++data;
  --size;
  if (control & 0x80) {
    check_values(data, size, chunk, (control & 0x40) != 0, file);
  } else {
    std::vector<float> items;
    fuzz::RunEnd end = fuzz::run_layer([&] { read_statements(file, data, size, chunk, items); });
    check_ending(end, file, kReaderFailures, data, size);
  }
  return 0;
}
