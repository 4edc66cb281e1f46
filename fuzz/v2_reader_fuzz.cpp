// Fuzz target: the V2 reader and the table writer on arbitrary bytes.
//
// Input: one control byte (its value modulo 3 chooses the quantity: accel, veloc, displ), then
// the file. Every run either refuses the file, with a record number from 1 to one past the
// file's last record and a one-line message, or returns channels whose every value is the text
// of a number by an independent reading of the rule (an optional sign, digits, exactly one
// point, at least one digit), a span of the file, each after the one before, and exactly its
// field: the columns of field i mod k of data record i / k after the descriptor (k fields a
// record), blanks trimmed. The table written from them has one row per value of the longest
// channel, and each cell is the value's text with a zero before a bare point and after a
// trailing one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/oracle.hpp"
#include "v2/reader.hpp"
#include "v2/table.hpp"

namespace {

using fuzz::cell;
using fuzz::fail;
using fuzz::is_number;
using fuzz::split_records;
using fuzz::trim;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto quantity = static_cast<v2::Quantity>(data[0] % 3);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  v2::Reading r = v2::read_v2(bytes, quantity);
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
  std::vector<const v2::Channel*> columns;
  std::size_t rows = 0;
  const std::vector<std::string_view> records = split_records(bytes);
  for (const v2::Channel& c : r.channels) {
    // Value i is field i % k of data record i / k after the descriptor, its columns cut by
    // position and trimmed of blanks: the very bytes, not only a number.
    std::string why;
    if (c.descriptor_record < 1 || c.descriptor_record > records.size()) {
      fail("descriptor record " + std::to_string(c.descriptor_record) + " out of the file");
    }
    const std::optional<v2::Descriptor> d =
        v2::parse_descriptor(records[c.descriptor_record - 1], why);
    if (!d || d->width != c.width || d->count != c.values.size()) fail("descriptor not as read");
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const std::size_t at = c.descriptor_record + i / d->per_record;
      const std::size_t column = (i % d->per_record) * d->width;
      if (at >= records.size() || records[at].size() < column + d->width) {
        fail("value " + std::to_string(i) + " has no field");
      }
      const std::string_view field = trim(records[at].substr(column, d->width));
      if (field.data() != c.text(i).data() || field.size() != c.text(i).size()) {
        fail("value " + std::to_string(i) + " is not its field: \"" + std::string(field) + "\"");
      }
    }
    if (c.values.empty()) fail("a channel without values");
    if (c.interval.empty()) fail("a channel without an interval");
    std::size_t after = 0;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const v2::Value v = c.values[i];
      if (v.offset < after || std::size_t{v.offset} + v.length > bytes.size()) {
        fail("value " + std::to_string(i) + " out of place");
      }
      after = std::size_t{v.offset} + v.length;
      if (!is_number(c.text(i))) fail("value is no number: \"" + std::string(c.text(i)) + "\"");
    }
    columns.push_back(&c);
    rows = std::max(rows, c.values.size());
  }

  v2::TableWriter writer(columns);
  std::string table;
  while (!writer.done()) writer.append(table, 1 << 12);
  std::size_t line_start = table.find('\n') + 1;  // after the header row
  for (std::size_t row = 0; row < rows; ++row) {
    std::size_t line_end = table.find('\n', line_start);
    if (line_end == std::string::npos) fail("table ends at row " + std::to_string(row));
    std::string_view line(table.data() + line_start, line_end - line_start);
    std::size_t comma = line.find(',');
    for (const v2::Channel* c : columns) {
      std::size_t next = line.find(',', comma + 1);
      std::string_view got = line.substr(
          comma + 1, next == std::string_view::npos ? std::string_view::npos : next - comma - 1);
      std::string want = row < c->values.size() ? cell(c->text(row)) : "";
      if (got != want) fail("row " + std::to_string(row) + ": \"" + std::string(got) + "\"");
      comma = next;
    }
    line_start = line_end + 1;
  }
  if (line_start != table.size()) fail("rows after the last value");
  return 0;
}
