// Fuzz target: instants in UTC, a start plus a time from it.
//
// Input: the start's text, a line end, the time's text. A start that parse_instant accepts and
// a time that read_offset accepts give an instant written into a buffer of exactly the length
// utc_length allows (the sanitizer catches a write past it). When the instant falls in a
// four-digit year it reads back as an instant, and taking the time away again gives the start,
// whatever the rollovers on the way. For a time that is not negative, the time column from that
// start by that interval gives the start then the same instant for its first two rows, and the
// instant plus the interval for its third.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "series/utc.hpp"

namespace {

void check(bool ok, const char* what, std::string_view a, std::string_view b) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s | %.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

// start + offset, written into a buffer of exactly the allowed length.
std::string plus(const series::Instant& start, const series::Offset& offset) {
  const std::size_t decimals = std::max(start.fraction.size(), offset.fraction.size());
  std::vector<char> out(series::utc_length(decimals));
  return std::string(out.data(), series::utc_text(start, offset, out.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  if (end == std::string_view::npos) return 0;
  const auto start = series::parse_instant(input.substr(0, end));
  const auto offset = series::read_offset(input.substr(end + 1));
  if (!start || !offset) return 0;
  const std::string sum = plus(*start, *offset);
  const auto back = series::parse_instant(sum);
  if (back) {
    series::Offset minus = *offset;
    minus.negative = !minus.negative;
    const std::string again = plus(*back, minus);
    const auto original = series::parse_instant(again);
    check(original && series::same_instant(*original, *start), "no way back", sum, again);
  } else {
    check(sum.size() < 4 || sum[0] == '+' || sum[0] == '-', "unreadable instant", sum, "");
  }
  if (offset->negative || !back) return 0;
  series::UtcColumn column(*start, *offset);
  std::vector<char> out(column.max_length());
  std::string rows[3];
  for (std::string& row : rows) row.assign(out.data(), column.next(out.data()));
  const auto first = series::parse_instant(rows[0]);
  check(first && series::same_instant(*first, *start), "row 0", rows[0], input);
  check(rows[1] == sum, "row 1", rows[1], sum);
  if (series::parse_instant(rows[2])) check(rows[2] == plus(*back, *offset), "row 2", rows[2], sum);
  return 0;
}
