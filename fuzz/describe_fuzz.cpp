// Fuzz target: describing a column (the metadata) on arbitrary bytes.
//
// Input: one control byte (its value modulo 5 chooses the layout, divided by 5 the first record
// of the block, from 1), then the file. Every run reads the block's header without throwing;
// counting records back from any byte agrees with counting them from the start; the numbers of
// the file (its blank-separated tokens that are numbers) make a channel whose peak is the first
// of the largest magnitude by the general comparison; and the description's JSON reads back with
// the library, its catalog rows being one line per column.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/oracle.hpp"
#include "metadata/header.hpp"
#include "metadata/output.hpp"
#include "metadata/peak.hpp"
#include "series/number.hpp"

namespace {

using fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto layout = static_cast<metadata::Layout>(data[0] % 5);
  const std::size_t first = 1 + data[0] / 5;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  metadata::Header h = metadata::read_header(layout, bytes, first, series::Quantity::accel);
  for (const std::string& w : h.warnings) {
    if (w.empty() || w.find('\n') != std::string::npos) fail("warning not one line: " + w);
  }

  // Back from a byte of some record, counted against the start.
  if (!bytes.empty()) {
    const std::size_t at = (first * 7919) % bytes.size();
    std::size_t record = 1;
    for (std::size_t i = 0; i < at; ++i) record += bytes[i] == '\n';
    for (std::size_t back = 0; back < 4; ++back) {
      const std::size_t got = metadata::record_offset_before(bytes, at, back);
      const std::size_t want =
          back < record ? metadata::record_offset(bytes, record - back) : std::string_view::npos;
      if (got != want) {
        fail("record " + std::to_string(record) + " back " + std::to_string(back) + ": " +
             std::to_string(got) + " not " + std::to_string(want));
      }
    }
  }

  series::Channel c;
  c.bytes = bytes;
  c.line = "fuzz";
  c.unit = "g";
  c.interval = ".005";
  c.form = series::Form::any;
  for (std::size_t at = 0; at < bytes.size();) {
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n')) ++at;
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] != ' ' && bytes[end] != '\n') ++end;
    std::string_view n;
    if (end > at && series::parse_number(bytes.substr(at, end - at), n)) {
      c.values.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at));
    }
    at = end;
  }
  const std::optional<std::size_t> peak = metadata::peak_index(c);
  if (peak.has_value() != !c.values.empty()) fail("a peak without values, or none with");
  if (peak) {
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const int order = metadata::compare_magnitude(c.text(i), c.text(*peak));
      if (order > 0 || (order == 0 && i < *peak)) {
        fail("value " + std::to_string(i) + " \"" + std::string(c.text(i)) + "\" above peak \"" +
             std::string(c.text(*peak)) + "\"");
      }
    }
  }

  metadata::Table t;
  t.columns.push_back(metadata::describe(c, std::move(h), {"fuzz.V2", std::nullopt, std::nullopt}));
  const std::string json = metadata::to_json(t);
  if (!nlohmann::json::accept(json)) fail("JSON does not read back: " + json);
  const std::string rows = metadata::catalog_rows(t, "fuzz.csv");
  std::size_t lines = 0;
  bool quoted = false;
  for (char ch : rows) {
    if (ch == '"') quoted = !quoted;
    if (ch == '\n' && !quoted) ++lines;
  }
  if (lines != 1 || quoted) fail("catalog rows not one line: " + rows);
  return 0;
}
