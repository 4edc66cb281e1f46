/*
 * Converts one file's channels into a requested target unit. to_target looks up each channel's
 * unit and plans it against the target. Kept channels are left untouched, and unknown or
 * mismatched units end with a refusal at the descriptor record. Identity plans only rename the
 * unit; all other plans go through convert_channel. convert_channel writes every converted value,
 * then the file's times, into one new buffer and rebuilds the channel with spans into it. The
 * channel's bytes point into that buffer, so the ConvertedText pushed to `texts` must outlive the
 * channel.
 */
#include "units/column.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace units {

namespace {

// The record (from 1) that holds byte `offset` of `bytes`: only for a message, so counted then.
std::size_t record_of(std::string_view bytes, std::size_t offset) {
  // Counts the LFs before the offset: a byte in the third record has two LFs before it and gives
  // 3.
  return 1 + static_cast<std::size_t>(std::count(
                 bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// A unit's text as a message may show it: printable ASCII kept, any other byte a '?'.
std::string shown(std::string_view text) {
  std::string s;
  // Whether char is signed or not, bytes from 0x7f up fail one of the two bounds, so they show as
  // '?' just like control bytes.
  for (char c : text) s += c >= 0x20 && c < 0x7f ? c : '?';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return "'" + s + "'";
}

// Any dimension other than veloc or displ maps to acceleration.
series::Quantity quantity_of(Dimension d) {
  return d == Dimension::veloc   ? series::Quantity::veloc
         : d == Dimension::displ ? series::Quantity::displ
                                 : series::Quantity::accel;
}

}  // namespace

std::optional<series::Refusal> convert_channel(const series::Channel& channel,
                                               const Conversion& conversion, std::string_view unit,
                                               series::Channel& converted, ConvertedText& text) {
  // Room for every value at its longest, and the times as they are, plus the wide writes' slack.
  const std::size_t per_value = max_length(conversion, channel.width);
  // per_value is max_length for the channel's width, which bounds one converted value, so this sum
  // bounds the whole buffer.
  std::size_t room = channel.values.size() * per_value + 16;
  for (const series::Value& t : channel.times) room += t.length;
  text.text.reset(new char[room]);
  char* const base = text.text.get();
  std::size_t at = 0;
  converted.bytes = {};
  converted.line = channel.line;
  converted.quantity = channel.quantity;
  converted.unit = unit;
  converted.interval = channel.interval;
  converted.first_record = channel.first_record;
  converted.descriptor_record = channel.descriptor_record;
  converted.values.resize(channel.values.size());
  // The widest converted value or copied time, which becomes the converted channel's width.
  unsigned width = 0;
  // Values of the fixed form stay plain decimals; they keep the table's fast copy as long as
  // every one keeps a point (a product can lose it: 12. m is 1200 cm).
  bool fixed = channel.form == series::Form::fixed;
  for (std::size_t i = 0; i < channel.values.size(); ++i) {
    const std::size_t n = convert(channel.text(i), conversion, base + at);
    if (n == 0) {
      return series::Refusal{record_of(channel.bytes, channel.values[i].offset),
                             "value " + shown(channel.text(i)) + " cannot be converted to " +
                                 std::string(unit) + " (more than " + std::to_string(kMaxDigits) +
                                 " digits, or its exponent)"};
    }
    // Value holds 32-bit offsets, so the running end is checked before the casts below.
    if (at + n > UINT32_MAX) {
      return series::Refusal{channel.first_record, "converted values too long for one table"};
    }
    // A single value without a point, such as "12." times 100 giving "1200", turns the whole
    // channel to the any form.
    if (fixed && std::memchr(base + at, '.', n) == nullptr) fixed = false;
    converted.values[i] =
        series::Value(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(n));
    width = std::max(width, static_cast<unsigned>(n));
    at += n;
  }
  converted.times.resize(channel.times.size());
  for (std::size_t i = 0; i < channel.times.size(); ++i) {
    const series::Value t = channel.times[i];
    // Times are copied verbatim after all values, so every value's offset lies below every time's.
    std::memcpy(base + at, channel.bytes.data() + t.offset, t.length);
    converted.times[i] = series::Value(static_cast<std::uint32_t>(at), t.length);
    width = std::max(width, static_cast<unsigned>(t.length));
    at += t.length;
  }
  text.size = at;
  converted.form = fixed ? series::Form::fixed : series::Form::any;
  converted.bytes = std::string_view(base, at);
  converted.width = width;
  return std::nullopt;
}

std::optional<series::Refusal> to_target(std::vector<series::Channel>& channels, Target target,
                                         std::vector<ConvertedText>& texts) {
  const std::string_view name = target_name(target);
  for (series::Channel& c : channels) {
    const Unit source = unit_of(c.unit);
    const Plan p = plan(source, target);
    switch (p.verdict) {
      case Verdict::keep:
        // A kept channel changes nothing, not even its unit text.
        continue;
      case Verdict::unknown:
        return series::Refusal{c.descriptor_record, "unit " + shown(c.unit) +
                                                        " is not one this program knows: its "
                                                        "values cannot be written in " +
                                                        std::string(name)};
      case Verdict::mismatch:
        return series::Refusal{c.descriptor_record,
                               std::string(series::quantity_word(c.quantity)) + " in " +
                                   shown(c.unit) + " cannot be written in " + std::string(name)};
      case Verdict::convert:
        break;
    }
    // A convertible plan is still refused when the channel's stated quantity disagrees with its
    // unit's dimension, such as velocity given in a unit of acceleration.
    if (c.quantity != quantity_of(source.dimension)) {
      return series::Refusal{c.descriptor_record,
                             std::string(series::quantity_word(c.quantity)) + " in " +
                                 shown(c.unit) + ", a unit of " +
                                 std::string(series::quantity_word(quantity_of(source.dimension)))};
    }
    if (p.conversion.operation == Operation::identity) {
      c.unit = name;  // already in the target: no pass over the values
      continue;
    }
    series::Channel converted;
    ConvertedText text;
    if (auto refusal = convert_channel(c, p.conversion, name, converted, text)) return refusal;
    // Moving the unique_ptr moves only the pointer, so the spans in `converted` stay valid once
    // the text sits in `texts`.
    texts.push_back(std::move(text));
    c = std::move(converted);
  }
  return std::nullopt;
}

}  // namespace units
