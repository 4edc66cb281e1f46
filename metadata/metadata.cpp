/*
 * Builds one Column from a reader's channel and its header facts. describe copies the source,
 * unquotes the header cell, and takes the quantity ("spectra" for V3), unit, count, and either the
 * first and last time or the interval. Outside spectra it locates the peak and compares it with
 * the stated peak, but only when unit_key makes both units equal. Otherwise it adds a warning to
 * the header, which is moved in last.
 */
#include "metadata/metadata.hpp"

#include "metadata/peak.hpp"
#include "metadata/text.hpp"
#include "series/table.hpp"

namespace metadata {

namespace {

// A header cell as a CSV reader gives it back: the quotes of a quoted cell removed, doubled
// quotes made one.
std::string unquoted(const std::string& cell) {
  if (cell.size() < 2 || cell.front() != '"') return cell;
  std::string out;
  for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
    out += cell[i];
    // Only the inner characters are walked, and a quote skips the next one: the cell "a""b" yields
    // a"b.
    if (cell[i] == '"') ++i;
  }
  return out;
}

// A unit in a form where spellings of one unit meet: lower case, no blanks, no trailing period
// or unit code ("cm/sec2(04)"), "/sec/sec" and "/s/s" as "/sec2", "sec" as "s".
std::string unit_key(std::string_view unit) {
  std::string u;
  for (char c : unit) {
    if (!text::is_blank(c)) u += text::lower(c);
  }
  // A '(' at position 0 is kept, so only a trailing code such as "cm/sec2(04)" is cut to
  // "cm/sec2".
  if (std::size_t open = u.find('('); open != std::string::npos && open > 0) u.erase(open);
  while (!u.empty() && (u.back() == '.' || u.back() == ',')) u.pop_back();
  auto replace = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = u.find(from); at != std::string::npos;
         at = u.find(from, at + to.size())) {
      u.replace(at, from.size(), to);
    }
  };
  // Order matters, since "sec" becomes "s" last: "cm/sec/sec" gives "cm/sec2", then "cm/s2", and
  // "cm/s/s" reaches the same key.
  replace("/sec/sec", "/sec2");
  replace("/s/s", "/sec2");
  replace("**2", "2");
  replace("^2", "2");
  replace("sec", "s");
  return u;
}

}  // namespace

Column describe(const series::Channel& channel, Header header, Source source) {
  // With no known peak, peak_index scans the values.
  return describe(channel, std::move(header), std::move(source), std::nullopt);
}

Column describe(const series::Channel& channel, Header header, Source source,
                std::optional<std::size_t> known_peak) {
  Column c;
  c.source = std::move(source);
  c.channel = unquoted(series::column_name(channel));
  const bool spectra = header.layout == Layout::v3;
  c.quantity = spectra ? "spectra" : std::string(series::quantity_word(channel.quantity));
  c.unit = text::utf8(channel.unit);
  c.count = channel.values.size();
  // Recorded times mean time-value pairs, so the interval is left empty.
  if (!channel.times.empty()) {
    c.first_time = text::number(
        channel.bytes.substr(channel.times.front().offset, channel.times.front().length));
    c.last_time = text::number(
        channel.bytes.substr(channel.times.back().offset, channel.times.back().length));
  } else if (!channel.interval.empty()) {
    c.interval = text::number(channel.interval);
  }
  if (!spectra) {
    // A known index is used as given; an empty peak_index result leaves peak empty.
    if (std::optional<std::size_t> i = known_peak ? known_peak : peak_index(channel)) {
      Peak p;
      p.index = *i;
      p.value = text::number(channel.text(*i));
      if (!channel.times.empty()) {
        const series::Value t = channel.times[*i];
        p.time = text::number(channel.bytes.substr(t.offset, t.length));
      } else {
        p.time = time_at(channel.interval, *i);
      }
      c.peak = std::move(p);
    }
  }
  // Without both peaks, peak_disagrees stays empty.
  if (c.peak && header.stated_peak) {
    const StatedPeak& s = *header.stated_peak;
    if (s.unit.empty()) {
      header.warnings.push_back("stated peak names no unit: not compared");
    } else if (unit_key(s.unit) == unit_key(channel.unit)) {
      const Agreement a = stated_peak_agreement(s.value, channel, c.peak->index);
      c.peak_disagrees = a == Agreement::disagrees;
      if (a == Agreement::magnitude_only) {
        header.warnings.push_back("stated peak " + s.value + " is the magnitude of the peak " +
                                  c.peak->value);
      }
    } else {
      header.warnings.push_back("stated peak is in " + text::utf8(s.unit) + ", the column in " +
                                c.unit + ": not compared");
    }
  }
  c.header = std::move(header);
  return c;
}

}  // namespace metadata
