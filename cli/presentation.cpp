/*
 * Applies -u and --utc to one file's channels. present runs utc_start only under --utc. utc_start
 * reads each channel's header through the layout of its kind, parses its start time and requires
 * every channel to share the first one. It also requires the interval and each time to fit as an
 * offset from that start. Each refusal names a record, found by start_record or by counting lines
 * with record_of. Under -u, present then copies the channels into out and converts only the
 * copies, leaving the caller's channels as the reader gave them.
 */
#include "cli/presentation.hpp"

#include <string>

#include "cli/describe.hpp"
#include "metadata/header.hpp"

namespace cli {

namespace {

// The record of `bytes` that holds byte `offset`.
std::size_t record_of(std::string_view bytes, std::size_t offset) {
  // Records count from 1, and each newline before `offset` begins the next: offset 4 in "ab\ncd"
  // is record 2. An offset past the end stops the count at the last byte.
  std::size_t record = 1;
  for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) record += bytes[i] == '\n';
  return record;
}

}  // namespace

std::size_t start_record(formats::Kind kind, const series::Channel& channel) {
  // V2 "Start time:" in the 5th record of a block, V1 in the 4th, COSMOS "Rcrd start time:" on
  // the 8th line; a PEER file names its record (event and date) on its 2nd line.
  const std::size_t first = channel.first_record == 0 ? 1 : channel.first_record;
  switch (kind) {
    case formats::Kind::v2:
      return first + 4;
    case formats::Kind::v1:
      return first + 3;
    case formats::Kind::cosmos:
      return first + 7;
    case formats::Kind::peer:
      return first + 1;
    default:
      // Other kinds point at the block's first record.
      return first;
  }
}

std::string instant_text(const series::Instant& t) {
  char text[64 + series::kMaxFractionDigits];
  return std::string(text, series::utc_text(t, series::Offset{}, text));
}

std::optional<series::Refusal> utc_start(formats::Kind kind,
                                         const std::vector<series::Channel>& channels,
                                         std::optional<series::Instant>& start) {
  // A kind without a layout has no header to read, so its first channel is refused as "start time
  // not given in UTC".
  const std::optional<metadata::Layout> layout = layout_of(kind);
  // The record of the channel that set `start`, named in the message when a later channel
  // disagrees.
  std::size_t first_at = 0;
  for (const series::Channel& c : channels) {
    const std::size_t at = start_record(kind, c);
    std::optional<series::Instant> instant;
    if (layout) {
      const metadata::Header header = metadata::read_header(*layout, c);
      if (header.start_time) instant = series::parse_instant(*header.start_time);
    }
    if (!instant) return series::Refusal{at, "start time not given in UTC"};
    // The first channel's instant becomes the start; each later one must be the same instant.
    if (!start) {
      start = instant;
      first_at = at;
    } else if (!series::same_instant(*start, *instant)) {
      return series::Refusal{
          at, "start time " + instant_text(*instant) + " differs from " + instant_text(*start) +
                  " in record " + std::to_string(first_at) + ": their rows cannot share instants"};
    }
    // An empty interval is not checked; a given one must be readable as an offset.
    if (!c.interval.empty() && !series::read_offset(c.interval)) {
      return series::Refusal{c.descriptor_record,
                             "interval " + c.interval + " sec too long for instants in UTC"};
    }
    for (const series::Value& t : c.times) {
      // Each time's text is taken from the channel's bytes by its span and must read as an offset
      // from the start.
      if (!series::read_offset(c.bytes.substr(t.offset, t.length))) {
        return series::Refusal{record_of(c.bytes, t.offset),
                               "time " + std::string(c.bytes.substr(t.offset, t.length)) +
                                   " too far from the start for an instant in UTC"};
      }
    }
  }
  return std::nullopt;
}

std::optional<series::Refusal> present(formats::Kind kind, const Presentation& how,
                                       const std::vector<series::Channel>& channels,
                                       Presented& out) {
  if (how.utc) {
    if (auto refusal = utc_start(kind, channels, out.start)) return refusal;
    // With no channels, utc_start refuses nothing, and start and start_record stay unset.
    if (!channels.empty()) out.start_record = start_record(kind, channels.front());
  }
  if (!how.unit) return std::nullopt;
  // out.channels is filled only under -u, so shown() falls back to the file's own channels
  // otherwise.
  out.channels = channels;  // the spans only: the values are converted into texts of their own
  return units::to_target(*out.channels, *how.unit, out.texts);
}

}  // namespace cli
