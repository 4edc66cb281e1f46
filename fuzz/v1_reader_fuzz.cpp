// Fuzz target: the V1 reader and the table writer on arbitrary bytes.
//
// Input: one control byte (its value modulo 3 chooses the quantity asked for: accel, veloc,
// displ; bit 7 asks for the file's own quantity instead of a refusal), then the file. Every run
// either refuses the file, with a record number from 1 to one past the file's last record and a
// one-line message, or returns channels of one layout whose every value (and time) is the text of
// a number by an independent reading of the rule (an optional sign, digits, exactly one point, at
// least one digit), a span of the file, each after the one before, and exactly its field: for a
// descriptor, the columns of field i mod k of data record i / k after it; for time-value pairs,
// fields 2(i mod 5) and 2(i mod 5) + 1 of data record i / 5 from record 28 of the block. An
// interval times the descriptor's rate is exactly 1. The table written from them has one row per
// value of the longest channel, each cell the text with a zero before a bare point and after a
// trailing one, and the file's times in one column or in one per channel.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/oracle.hpp"
#include "series/table.hpp"
#include "v1/reader.hpp"

namespace {

using fuzz::cell;
using fuzz::fail;
using fuzz::is_number;
using fuzz::split_records;
using fuzz::trim;

// A decimal text as its digits (point dropped) and its number of decimals.
std::pair<std::string, std::size_t> decimal(std::string_view s) {
  const std::size_t point = s.find('.');
  if (point == std::string_view::npos) return {std::string(s), 0};
  return {std::string(s.substr(0, point)) + std::string(s.substr(point + 1)), s.size() - point - 1};
}

// The product of two digit strings, without leading zeros ("0" for zero).
std::string product(const std::string& a, const std::string& b) {
  std::vector<unsigned> r(a.size() + b.size(), 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      r[i + j + 1] += static_cast<unsigned>(a[i] - '0') * static_cast<unsigned>(b[j] - '0');
    }
  }
  for (std::size_t k = r.size(); k-- > 1;) {
    r[k - 1] += r[k] / 10;
    r[k] %= 10;
  }
  std::string out;
  for (unsigned d : r) {
    if (!out.empty() || d != 0) out += static_cast<char>('0' + d);
  }
  return out.empty() ? "0" : out;
}

// The field of a record at `column`, `width` wide, trimmed, as the same span of the file.
void expect_field(std::string_view record, std::size_t column, std::size_t width,
                  std::string_view got, const std::string& what) {
  if (record.size() < column + width) fail(what + " has no field");
  const std::string_view field = trim(record.substr(column, width));
  if (field.data() != got.data() || field.size() != got.size()) {
    fail(what + " is not its field: \"" + std::string(field) + "\"");
  }
  if (!is_number(got)) fail(what + " is no number: \"" + std::string(got) + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto quantity = static_cast<series::Quantity>((data[0] & 0x7f) % 3);
  const auto fallback =
      (data[0] & 0x80) != 0 ? series::Fallback::only_quantity : series::Fallback::refuse;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  series::Reading r = v1::read_v1(bytes, quantity, fallback);
  if (r.refusal) {
    if (!r.channels.empty()) fail("channels beside a refusal");
    const std::size_t records =
        static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    if (r.refusal->record < 1 || r.refusal->record > records + 1) {
      fail("refusal at record " + std::to_string(r.refusal->record) + " of " +
           std::to_string(records));
    }
    if (r.refusal->what.empty() || r.refusal->what.find('\n') != std::string::npos) {
      fail("message not one line: " + r.refusal->what);
    }
    return 0;
  }
  if (r.channels.empty()) fail("no channel and no refusal");
  if (quantity != series::Quantity::accel && fallback == series::Fallback::refuse) {
    fail("another quantity than acceleration read");
  }
  const std::vector<std::string_view> records = split_records(bytes);
  const bool pairs = !r.channels.front().times.empty();
  std::vector<const series::Channel*> columns;
  std::size_t rows = 0;
  for (const series::Channel& c : r.channels) {
    if (c.values.empty()) fail("a channel without values");
    if (c.quantity != series::Quantity::accel) fail("a V1 channel of another quantity");
    if (c.times.empty() == pairs) fail("channels of two layouts");
    if (c.descriptor_record < 1 || c.descriptor_record > records.size()) {
      fail("descriptor record " + std::to_string(c.descriptor_record) + " out of the file");
    }
    if (pairs) {
      if (!c.interval.empty()) fail("an interval beside times");
      if (c.times.size() != c.values.size()) fail("times and values differ in number");
      // Pair i: fields 2(i mod 5) and 2(i mod 5) + 1 of the i / 5-th record from record 28 of
      // the block, which is 17 after record 11.
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        const std::size_t at = c.descriptor_record + 16 + i / 5;
        if (at >= records.size()) fail("pair " + std::to_string(i) + " has no record");
        const auto time = c.bytes.substr(c.times[i].offset, c.times[i].length);
        expect_field(records[at], (i % 5) * 14, 7, time, "time " + std::to_string(i));
        expect_field(records[at], (i % 5) * 14 + 7, 7, c.text(i), "value " + std::to_string(i));
      }
    } else {
      std::string why;
      const std::optional<v1::Descriptor> d =
          v1::parse_descriptor(records[c.descriptor_record - 1], why);
      if (!d || d->width != c.width || d->count != c.values.size()) fail("descriptor not as read");
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        const std::size_t at = c.descriptor_record + i / d->per_record;
        if (at >= records.size()) fail("value " + std::to_string(i) + " has no record");
        expect_field(records[at], (i % d->per_record) * d->width, d->width, c.text(i),
                     "value " + std::to_string(i));
      }
      // The interval times the rate is one, exactly; at least three decimals.
      const auto [interval_digits, interval_decimals] = decimal(c.interval);
      const auto [rate_digits, rate_decimals] = decimal(d->rate);
      if (interval_decimals < 3) fail("interval " + c.interval + " with fewer than 3 decimals");
      if (product(interval_digits, rate_digits) !=
          "1" + std::string(interval_decimals + rate_decimals, '0')) {
        fail("interval " + c.interval + " is not 1 / " + std::string(d->rate));
      }
    }
    std::size_t after = 0;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const series::Value v = c.values[i];
      if (pairs) {
        const series::Value t = c.times[i];
        if (t.offset < after || std::size_t{t.offset} + t.length > v.offset) {
          fail("time " + std::to_string(i) + " out of place");
        }
      }
      if (v.offset < after || std::size_t{v.offset} + v.length > bytes.size()) {
        fail("value " + std::to_string(i) + " out of place");
      }
      after = std::size_t{v.offset} + v.length;
    }
    columns.push_back(&c);
    rows = std::max(rows, c.values.size());
  }

  // The file's own times: one column when every channel has the same, else one per channel.
  const auto time_cell = [](const series::Channel& c, std::size_t i) {
    return cell(c.bytes.substr(c.times[i].offset, c.times[i].length));
  };
  bool shared = pairs;
  for (const series::Channel* c : columns) {
    shared = shared && c->values.size() == columns.front()->values.size();
    for (std::size_t i = 0; shared && i < c->values.size(); ++i) {
      shared = time_cell(*c, i) == time_cell(*columns.front(), i);
    }
  }
  series::TableWriter writer(columns);
  std::string table;
  while (!writer.done()) writer.append(table, 1 << 12);
  std::size_t line_start = table.find('\n') + 1;  // after the header row
  for (std::size_t row = 0; row < rows; ++row) {
    std::size_t line_end = table.find('\n', line_start);
    if (line_end == std::string::npos) fail("table ends at row " + std::to_string(row));
    std::string want;
    if (!pairs) {
      want = std::string(table, line_start, table.find(',', line_start) - line_start);
    } else if (shared) {
      want = time_cell(*columns.front(), row);
    }
    bool first = pairs && !shared;
    for (const series::Channel* c : columns) {
      if (pairs && !shared) {
        want += (first ? "" : ",") + (row < c->values.size() ? time_cell(*c, row) : "");
        first = false;
      }
      want += "," + (row < c->values.size() ? cell(c->text(row)) : "");
    }
    const std::string_view got(table.data() + line_start, line_end - line_start);
    if (got != want) fail("row " + std::to_string(row) + ": \"" + std::string(got) + "\"");
    line_start = line_end + 1;
  }
  if (line_start != table.size()) fail("rows after the last value");
  return 0;
}
