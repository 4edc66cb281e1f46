// Fuzz target: the PEER reader and the table writer on arbitrary bytes.
//
// Input: one control byte (its value modulo 3 chooses the quantity asked for: accel, veloc,
// displ; bit 2 lets a file of another quantity be read in its own), then the file. Every run
// either refuses the file, with a record number from 1 to one past the file's last record and a
// one-line message, or returns one channel whose values are, by an independent reading, exactly
// the blank-separated pieces of records 5 on (each record split at its line feed, carriage
// returns before it dropped), each the text of a number, NPTS of them as record 4 says, in the
// quantity record 3 says. The table written from it has one row per value, each cell the
// value's text with no '+', a zero before a bare point and after a point that ends the digits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/oracle.hpp"
#include "peer/reader.hpp"
#include "series/table.hpp"

namespace {

using fuzz::fail;

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number: mantissa (sign, digits and at most one point, a digit at least), then optionally
// 'e' or 'E', a sign and digits.
bool is_number(std::string_view s) {
  const std::size_t e = s.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view exponent = s.substr(e + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
    if (!digits(exponent)) return false;
    s = s.substr(0, e);
  }
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const std::size_t point = s.find('.');
  if (point == std::string_view::npos) return digits(s);
  if (s.find('.', point + 1) != std::string_view::npos) return false;
  const std::string_view before = s.substr(0, point);
  const std::string_view after = s.substr(point + 1);
  return (before.empty() || digits(before)) && (after.empty() || digits(after)) &&
         !(before.empty() && after.empty());
}

struct Record {
  std::size_t at;
  std::string_view text;
};

std::vector<Record> split_records(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<Record> records;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    const std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view r = bytes.substr(at, stop - at);
    while (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    records.push_back({at, r});
    at = stop + 1;
  }
  return records;
}

std::string cell(std::string_view s) {
  std::string out;
  if (s[0] == '-') out += '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  const std::size_t e = std::min(s.find_first_of("eE"), s.size());
  if (s[0] == '.') out += '0';
  out += s.substr(0, e);
  if (s[e - 1] == '.') out += '0';
  out += s.substr(e);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto wanted = static_cast<series::Quantity>(data[0] % 3);
  const auto fallback =
      (data[0] & 4) != 0 ? series::Fallback::only_quantity : series::Fallback::refuse;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)peer::looks_like(bytes);
  const series::Reading r = peer::read_peer(bytes, wanted, fallback);
  const std::vector<Record> records = split_records(bytes);
  if (r.refusal) {
    if (!r.channels.empty()) fail("channels beside a refusal");
    if (r.refusal->record < 1 || r.refusal->record > records.size() + 1) {
      fail("refusal at record " + std::to_string(r.refusal->record) + " of " +
           std::to_string(records.size()));
    }
    if (r.refusal->what.empty() || r.refusal->what.find('\n') != std::string::npos) {
      fail("message not one line: " + r.refusal->what);
    }
    return 0;
  }
  if (r.channels.size() != 1) fail("not one channel");
  const series::Channel& c = r.channels[0];
  if (records.size() < 4) fail("read without four header records");
  std::string why;
  const auto quantity = peer::parse_quantity_line(records[2].text, why);
  const auto count = peer::parse_count_line(records[3].text, why);
  if (!quantity || !count) fail("read without good records 3 and 4");
  if (c.quantity != quantity->quantity || c.unit != quantity->unit) fail("quantity not as said");
  if (fallback == series::Fallback::refuse && c.quantity != wanted) fail("another quantity");
  if (c.interval != count->interval || c.interval.empty()) fail("interval not as said");
  if (c.line != records[1].text) fail("name not record 2");

  // Values: the pieces of records 5 on between blanks, exactly.
  std::size_t k = 0;
  std::size_t longest = 0;
  for (std::size_t i = 4; i < records.size(); ++i) {
    const std::string_view t = records[i].text;
    for (std::size_t b = t.find_first_not_of(' '); b != std::string_view::npos;
         b = t.find_first_not_of(' ', b)) {
      const std::size_t e = std::min(t.find(' ', b), t.size());
      if (k >= c.values.size()) fail("a piece more than the values");
      if (c.values[k].offset != records[i].at + b || c.values[k].length != e - b) {
        fail("value " + std::to_string(k) + " is not the piece at record " + std::to_string(i + 1));
      }
      if (!is_number(c.text(k))) fail("value is no number: \"" + std::string(c.text(k)) + "\"");
      longest = std::max<std::size_t>(longest, e - b);
      ++k;
      b = e;
    }
  }
  if (k != c.values.size()) fail("fewer pieces than values");
  if (k != count->count) fail("not NPTS values");
  if (c.width != longest) fail("width is not the longest value");

  series::TableWriter writer({&c});
  std::string table;
  while (!writer.done()) writer.append(table, 1 << 12);
  std::size_t line_start = table.find('\n') + 1;  // after the header row
  for (std::size_t row = 0; row < c.values.size(); ++row) {
    const std::size_t line_end = table.find('\n', line_start);
    if (line_end == std::string::npos) fail("table ends at row " + std::to_string(row));
    const std::string_view line(table.data() + line_start, line_end - line_start);
    const std::string_view got = line.substr(line.find(',') + 1);
    if (got != cell(c.text(row))) fail("row " + std::to_string(row) + ": " + std::string(got));
    line_start = line_end + 1;
  }
  if (line_start != table.size()) fail("rows after the last value");
  return 0;
}
