// Fuzz target: the V3 reader and the spectra table on arbitrary bytes.
//
// Input: one control byte (the room, beyond the least, the table is written into at a time),
// then the file. Every run either refuses the file, with a record number from 1 to one past the
// file's last record and a one-line message, or returns channels whose every kept period,
// amplitude and value is exactly its field by an independent reading of the layout (slot i of a
// list in record i / 8 of the list, columns 10 (i % 8) to 10 (i % 8) + 9, blanks trimmed) and a
// number by an independent reading of the rule (fixed point for periods and dampings; else an
// optional sign, digits with at most one point, an optional exponent whose sign may be a
// blank). The table written from them, in pieces, has one row per channel, damping and period,
// each cell the value's text normalised independently, the FAS cells empty exactly when the
// channel has no amplitudes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/oracle.hpp"
#include "v3/reader.hpp"
#include "v3/table.hpp"

namespace {

using fuzz::fail;
using fuzz::trim;

bool digits_only(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional sign, then digits with at most one point (exactly one when `fixed`), at least one
// digit; when not `fixed`, then optionally E or e, a sign or a blank or nothing, and digits.
bool is_number(std::string_view s, bool fixed) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  std::size_t e = s.find_first_of("Ee");
  std::string_view mantissa = s.substr(0, e);
  std::string_view power = e == std::string_view::npos ? std::string_view{} : s.substr(e + 1);
  const std::size_t point = mantissa.find('.');
  std::string digits(mantissa);
  if (point != std::string_view::npos) digits.erase(point, 1);
  if (!digits_only(digits) || digits.find('.') != std::string::npos) return false;
  if (fixed) return point != std::string_view::npos && e == std::string_view::npos;
  if (e == std::string_view::npos) return true;
  if (!power.empty() && (power[0] == '-' || power[0] == '+' || power[0] == ' ')) {
    power.remove_prefix(1);
  }
  return digits_only(power);
}

std::string cell(std::string_view s) {
  std::string out;
  if (s[0] == '-') out += '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  const std::size_t e = std::min(s.find_first_of("Ee"), s.size());
  std::string mantissa(s.substr(0, e));
  std::string power(s.substr(e));
  if (mantissa[0] == '.') mantissa.insert(0, "0");
  if (mantissa.back() == '.') mantissa += '0';
  if (power.size() > 1 && power[1] == ' ') power[1] = '+';
  return out + mantissa + power;
}

std::vector<std::string_view> split_records(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<std::string_view> records;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    std::string_view record = bytes.substr(0, lf);
    if (lf != std::string_view::npos && !record.empty() && record.back() == '\r') {
      record.remove_suffix(1);
    }
    records.push_back(record);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return records;
}

// The cells of a row: fields between commas, a field in double quotes taken whole.
std::vector<std::string> cells(std::string_view row) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t extra = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const v3::Spectra s = v3::read_v3(bytes);
  if (s.refusal) {
    if (!s.channels.empty()) fail("channels beside a refusal");
    std::size_t records = 1;
    for (char c : bytes) records += c == '\n';
    if (s.refusal->record < 1 || s.refusal->record > records + 1) {
      fail("refusal at record " + std::to_string(s.refusal->record) + " of " +
           std::to_string(records));
    }
    if (s.refusal->what.empty() || s.refusal->what.find('\n') != std::string::npos) {
      fail("message not one line: " + s.refusal->what);
    }
    return 0;
  }
  if (s.channels.empty()) fail("no channel and no refusal");
  const std::vector<std::string_view> records = split_records(bytes);
  std::size_t rows = 0;
  std::size_t after = 0;  // spans follow each other through the file
  for (const v3::Channel& c : s.channels) {
    const std::size_t p = c.periods;
    const std::size_t d = c.dampings.size();
    if (p < 1 || p > 100 || d < 1) fail("counts out of range");
    if (c.period_values.size() != p || (!c.fas.empty() && c.fas.size() != p) ||
        c.values.size() != d * v3::kSpectra * p) {
      fail("lists of the wrong size");
    }
    const std::size_t first = c.first_record - 1;  // index of the block's title
    // Slot i of a list: field i % per_record of the list's record i / per_record.
    const auto check = [&](const std::vector<v3::Value>& list, std::size_t at, std::size_t n,
                           std::size_t record, bool fixed, std::size_t per_record = 8) {
      for (std::size_t i = 0; i < n; ++i) {
        const v3::Value v = list[at + i];
        const std::size_t r = record + i / per_record;
        const std::size_t column = 10 * (i % per_record);
        if (r >= records.size() || records[r].size() <= column) fail("no field");
        const std::string_view field = trim(records[r].substr(column, 10));
        if (v.offset < after || field.data() != bytes.data() + v.offset ||
            field.size() != v.length) {
          fail("a value is not its field: \"" + std::string(field) + "\"");
        }
        after = std::size_t{v.offset} + v.length;
        if (!is_number(field, fixed)) fail("no number: \"" + std::string(field) + "\"");
      }
    };
    check(c.dampings, 0, d, first + 50, true, d);  // all on one record
    check(c.period_values, 0, p, first + 51, true);
    if (!c.fas.empty()) check(c.fas, 0, p, first + 65, false);
    for (std::size_t k = 0; k < d; ++k) {
      for (std::size_t sp = 0; sp < v3::kSpectra; ++sp) {
        check(c.values, (k * v3::kSpectra + sp) * p, p, first + 79 + 92 * k + 13 * sp, false);
      }
    }
    rows += d * p;
  }

  const std::vector<v3::Source> sources = {{"F,\"1\".V3", &s}};
  v3::SpectraWriter writer(sources);
  if (writer.rows() != rows) fail("rows counted wrong");
  std::string table;
  std::string piece(writer.min_capacity() + extra, '\0');
  while (!writer.done()) {
    const std::size_t n = writer.write(piece.data(), piece.size());
    if (n == 0 || piece[n - 1] != '\n') fail("a piece that is not whole rows");
    table.append(piece, 0, n);
  }
  if (table.size() > writer.max_size()) fail("table larger than its bound");
  std::string_view rest = table;
  const auto next_row = [&] {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) fail("a row without its line end");
    const std::string_view row = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    return row;
  };
  if (std::string(next_row()) + "\n" != v3::header_row()) fail("not the header row");
  for (const v3::Channel& c : s.channels) {
    for (std::size_t k = 0; k < c.dampings.size(); ++k) {
      for (std::size_t i = 0; i < c.periods; ++i) {
        const std::vector<std::string> got = cells(next_row());
        if (got.size() != 12 || got[0] != "F,\"1\".V3") fail("a row of other cells");
        std::vector<std::string> want = {cell(s.text(c.dampings[k])),
                                         cell(s.text(c.period_values[i])),
                                         c.fas.empty() ? "" : cell(s.text(c.fas[i]))};
        for (std::size_t sp = 0; sp < v3::kSpectra; ++sp) {
          want.push_back(cell(s.text(c.values[(k * v3::kSpectra + sp) * c.periods + i])));
        }
        for (std::size_t j = 0; j < want.size(); ++j) {
          if (got[2 + j] != want[j]) {
            fail("cell " + std::to_string(2 + j) + ": \"" + got[2 + j] + "\", not \"" + want[j] +
                 "\"");
          }
        }
      }
    }
  }
  if (!rest.empty()) fail("rows after the last");
  return 0;
}
