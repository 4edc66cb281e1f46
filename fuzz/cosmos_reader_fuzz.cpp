// Fuzz target: the COSMOS reader and the table writer on arbitrary bytes.
//
// Input: one control byte (its value modulo 3 chooses the quantity: accel, veloc, displ; bit 7
// asks for the directory run's fallback), then the file. Every run either refuses the file, with
// a record number from 1 to one past the file's last record and a one-line message, or returns
// channels whose every value is, by an independent reading, a number of its layout's form, a
// span of the file after the one before, and exactly its field: the columns of field i mod r of
// the i / r-th line after the record's data line (r fields a line), blanks trimmed; as many as
// the data line says. A channel has the wanted quantity unless the fallback was asked. The table
// written from them has one row per value of the longest channel, each cell the value's text in
// the table's form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cosmos/reader.hpp"
#include "fuzz/oracle.hpp"
#include "series/table.hpp"

namespace {

using fuzz::fail;
using fuzz::trim;

bool digits(std::string_view s, std::size_t& i) {
  const std::size_t first = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > first;
}

// The forms, read independently: I an optional sign and digits; F a sign, digits with exactly
// one point; E the same, then optionally e or E, a sign or one blank, and digits.
bool is_number(std::string_view s, cosmos::FieldForm form) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const bool whole = digits(s, i);
  if (form == cosmos::FieldForm::integer) return whole && i == s.size();
  if (i >= s.size() || s[i] != '.') return false;
  ++i;
  const bool fraction = digits(s, i);
  if (!whole && !fraction) return false;
  if (i == s.size()) return true;
  if (form == cosmos::FieldForm::fixed || (s[i] != 'e' && s[i] != 'E')) return false;
  ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+' || s[i] == ' ')) ++i;
  return digits(s, i) && i == s.size();
}

// The file's records by an independent split: LF ends a record, a CR before it belongs to the
// line end. Each with the offset where it starts.
struct Line {
  std::size_t at;
  std::string_view text;
};
std::vector<Line> split_records(std::string_view bytes) {
  std::vector<Line> records;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) lf = bytes.size();
    std::string_view record = bytes.substr(at, lf - at);
    if (lf < bytes.size() && !record.empty() && record.back() == '\r') record.remove_suffix(1);
    records.push_back({at, record});
    at = lf + 1;
  }
  return records;
}

// The cell an independent reading gives for a number: no '+', a zero before a bare point and
// after a trailing one of the mantissa, a blank exponent sign written '+'.
std::string cell(std::string_view s) {
  std::string out;
  if (s[0] == '-') out += '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  const std::size_t e = std::min(s.find_first_of("eE"), s.size());
  std::string_view mantissa = s.substr(0, e);
  if (mantissa[0] == '.') out += '0';
  out += mantissa;
  if (mantissa.back() == '.') out += '0';
  if (e < s.size()) {
    out += s[e];
    std::string_view exponent = s.substr(e + 1);
    if (exponent[0] == ' ') {
      out += '+';
      exponent.remove_prefix(1);
    }
    out += exponent;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto wanted = static_cast<series::Quantity>(data[0] % 3);
  const auto fallback =
      (data[0] & 0x80) != 0 ? series::Fallback::only_quantity : series::Fallback::refuse;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const series::Reading r = cosmos::read_cosmos(bytes, wanted, fallback);
  const std::vector<Line> records = split_records(bytes);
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
  if (r.channels.empty()) fail("no channel and no refusal");
  std::vector<const series::Channel*> columns;
  std::size_t rows = 0;
  for (const series::Channel& c : r.channels) {
    if (c.values.empty()) fail("a channel without values");
    if (c.interval.empty() || c.interval.find_first_of("123456789") == std::string::npos) {
      fail("a channel without an interval: \"" + c.interval + "\"");
    }
    if (fallback == series::Fallback::refuse && c.quantity != wanted) fail("another quantity");
    // The record that holds the first value; the data line is the one before it.
    const auto holding =
        std::upper_bound(records.begin(), records.end(), std::size_t{c.values[0].offset},
                         [](std::size_t offset, const Line& l) { return offset < l.at; });
    const std::size_t first_line = static_cast<std::size_t>(holding - records.begin()) - 1;
    if (first_line == 0) fail("values without a data line");
    std::string why;
    const std::optional<cosmos::DataLine> d =
        cosmos::parse_data_line(records[first_line - 1].text, why);
    if (!d) fail("the line before the values is no data line: " + why);
    if (d->count != c.values.size()) fail("not as many values as the data line says");
    if (d->quantity != c.quantity) fail("quantity not the data line's");
    if (d->layout.width != c.width) fail("width not the layout's");
    if ((c.form == series::Form::fixed) != (d->layout.form == cosmos::FieldForm::fixed)) {
      fail("form not the layout's");
    }
    const std::size_t per = d->layout.per_line;
    const std::size_t width = d->layout.width;
    std::size_t after = 0;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const std::size_t at = first_line + i / per;
      const std::size_t column = (i % per) * width;
      if (at >= records.size() || records[at].text.size() < column + width) {
        fail("value " + std::to_string(i) + " has no field");
      }
      const std::string_view field = trim(records[at].text.substr(column, width));
      if (field.data() != c.text(i).data() || field.size() != c.text(i).size()) {
        fail("value " + std::to_string(i) + " is not its field: \"" + std::string(field) + "\"");
      }
      if (!is_number(field, d->layout.form)) {
        fail("value is no number of its form: \"" + std::string(field) + "\"");
      }
      const series::Value v = c.values[i];
      if (v.offset < after || std::size_t{v.offset} + v.length > bytes.size()) {
        fail("value " + std::to_string(i) + " out of place");
      }
      after = std::size_t{v.offset} + v.length;
    }
    columns.push_back(&c);
    rows = std::max(rows, c.values.size());
  }

  series::TableWriter writer(columns);
  std::string table;
  while (!writer.done()) writer.append(table, 1 << 12);
  std::size_t line_start = table.find('\n') + 1;  // after the header row
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t line_end = table.find('\n', line_start);
    if (line_end == std::string::npos) fail("table ends at row " + std::to_string(row));
    const std::string_view line(table.data() + line_start, line_end - line_start);
    std::size_t comma = line.find(',');
    for (const series::Channel* c : columns) {
      const std::size_t next = line.find(',', comma + 1);
      const std::string_view got = line.substr(
          comma + 1, next == std::string_view::npos ? std::string_view::npos : next - comma - 1);
      const std::string want = row < c->values.size() ? cell(c->text(row)) : "";
      if (got != want) fail("row " + std::to_string(row) + ": \"" + std::string(got) + "\"");
      comma = next;
    }
    line_start = line_end + 1;
  }
  if (line_start != table.size()) fail("rows after the last value");
  return 0;
}
