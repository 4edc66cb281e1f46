/*
 * Reads V2 files held in memory. Each channel block is 45 header records, then an acceleration, a
 * velocity and a displacement section, then a record starting "/&"; each section is a descriptor
 * record followed by its data records. parse_descriptor turns a descriptor record into a count, an
 * interval, a unit and a field layout. read_v2 walks the records with one Records cursor, checks
 * every field of the requested quantity and keeps it as an offset and length into the caller's
 * bytes, and only counts the records of the other two sections. Any fault ends the read with a
 * refusal naming a record; where the fault may come from lines ended by CR alone,
 * record_of_lone_cr is asked first.
 */
#include "v2/reader.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "series/records.hpp"
#include "series/scan.hpp"
#include "v2/field.hpp"

namespace v2 {

namespace {

using namespace series::scan;

constexpr std::size_t kHeaderRecords = 45;  // before the acceleration descriptor
constexpr std::size_t kChannelLineRecord = 8;

// Indexed by static_cast<int> of a Quantity, so its order must follow the enum's.
constexpr std::string_view kLongNames[] = {"an acceleration", "a velocity", "a displacement"};

using series::Records;

std::string section_name(Quantity q) {
  return std::string(quantity_name(q));
}

// The number of the record holding the first line end made of a CR alone (a CR with text right
// after it) in text[from, to), where the record at `from` is number `first`; 0 when there is
// none. Lines so ended read as one long record, and the fault would otherwise show as a record
// missing far from its cause.
std::size_t record_of_lone_cr(std::string_view text, std::size_t from, std::size_t to,
                              std::size_t first) {
  // `record` is the number of the record at `from`; each search adds the LFs passed before the CR
  // it finds. Example: first 46, text "a\nb\rc": the CR at 3 has one LF before it, so record 47,
  // and the 'c' after it makes 47 the answer.
  std::size_t record = first;
  while (from < to) {
    const void* cr = std::memchr(text.data() + from, '\r', to - from);
    if (cr == nullptr) return 0;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    record +=
        static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                            text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    // A CR followed by LF or by another CR is not lone, and neither is a CR that ends the range,
    // since what follows it is outside the scan.
    if (at + 1 < to && text[at + 1] != '\n' && text[at + 1] != '\r') return record;
    from = at + 1;
  }
  return 0;
}

// The Reading holds only the refusal, so channels already read are dropped with it.
Reading refuse(std::size_t record, std::string what) {
  Reading r;
  r.refusal = Refusal{record, std::move(what)};
  return r;
}

}  // namespace

// The field's own size is also the readable limit, so nothing past the view is read.
bool parse_field(std::string_view field, std::string_view& number) {
  return check_field(field.data(), field.size(), field.size(), number);
}

std::optional<Descriptor> parse_descriptor(std::string_view record, std::string& why) {
  why.clear();
  // Expects "<count> points of accel|veloc|displ data equally spaced at <interval> sec", then ",
  // in <unit>." or ". (UNITS: <unit>)", then an optional layout.
  Scan s(record);
  Descriptor d;
  s.skip_blanks();
  std::string_view count = s.digits();
  if (count.empty() || !s.blanks() || !s.word_then_blanks("points") || !s.word_then_blanks("of")) {
    return std::nullopt;
  }
  if (s.word("accel")) {
    d.quantity = Quantity::accel;
  } else if (s.word("veloc")) {
    d.quantity = Quantity::veloc;
  } else if (s.word("displ")) {
    d.quantity = Quantity::displ;
  } else {
    return std::nullopt;
  }
  if (!s.blanks() || !s.word("data")) return std::nullopt;
  // From here on the record is a descriptor: a fault is a bad descriptor, not another record.
  const std::string name = section_name(d.quantity) + " descriptor: ";
  while (count.size() > 1 && count.front() == '0') count.remove_prefix(1);
  // Leading zeros are gone, so eleven or more digits means at least 10^10 points; ten digits at
  // most cannot overflow the uint64 built below.
  if (count.size() > 10) {
    why = name + "too many points: " + std::string(count);
    return std::nullopt;
  }
  for (char c : count) d.count = d.count * 10 + static_cast<std::uint64_t>(c - '0');
  // Zero points would give zero data records and a section with no values.
  if (d.count == 0) {
    why = name + "0 points";
    return std::nullopt;
  }
  if (!s.blanks() || !s.word_then_blanks("equally") || !s.word_then_blanks("spaced") ||
      !s.word_then_blanks("at")) {
    why = name + "expected \"equally spaced at <interval> sec\"";
    return std::nullopt;
  }
  // A copy of the scanner at the interval's start, so the interval is kept as written, e.g.
  // "0.005" or ".01", rather than rebuilt from its parts.
  Scan interval_start = s;
  std::string_view whole = s.digits();
  bool point = s.take('.');
  std::string_view fraction = point ? s.digits() : std::string_view{};
  // The interval may lack a whole part or a fraction ("5", "5.", ".01") but not both.
  if (whole.empty() && fraction.empty()) {
    why = name + "no interval after \"at\"";
    return std::nullopt;
  }
  d.interval = interval_start.rest().substr(0, whole.size() + (point ? 1 : 0) + fraction.size());
  // Only zeros and a point, such as "0.000" or "00.", is a zero interval; a bare "." was already
  // refused above.
  if (std::all_of(d.interval.begin(), d.interval.end(),
                  [](char c) { return c == '0' || c == '.'; })) {
    why = name + "interval is zero: " + std::string(d.interval);
    return std::nullopt;
  }
  if (!s.blanks() || !s.word("sec")) {
    why = name + "expected \"sec\" after the interval";
    return std::nullopt;
  }
  s.skip_blanks();
  if (s.take(',')) {  // ", in cm/sec2."
    s.skip_blanks();
    if (!s.word_then_blanks("in")) {
      why = name + "expected \", in <unit>.\" after the interval";
      return std::nullopt;
    }
    d.unit = s.token();
    if (!d.unit.empty() && d.unit.back() == '.') d.unit.remove_suffix(1);
  } else if (s.take('.')) {  // ".  (UNITS: CM/SEC/SEC)"
    s.skip_blanks();
    // The comma operator skips blanks between "(" and "UNITS:" only once the parenthesis has been
    // taken.
    if (!s.take('(') || (s.skip_blanks(), !s.word("units:"))) {
      why = name + "expected \"(UNITS: <unit>)\" after the interval";
      return std::nullopt;
    }
    auto unit = s.until(')');
    if (!unit) {
      why = name + "no \")\" after the unit";
      return std::nullopt;
    }
    d.unit = trim_blanks(*unit);
    s.take(')');
  } else {
    why = name + "no unit after the interval";
    return std::nullopt;
  }
  if (d.unit.empty()) {
    why = name + "empty unit";
    return std::nullopt;
  }
  s.skip_blanks();
  // Anything after the unit must be a layout; without one, per_record and width keep their
  // defaults of 8 and 10.
  if (!s.at_end()) {
    std::string_view layout = trim_blanks(s.rest());
    if (!parse_layout(layout, d.per_record, d.width)) {
      why = name + "layout " + shown(layout) + " is not (kFw.d)";
      return std::nullopt;
    }
  }
  return d;
}

Reading read_v2(std::string_view bytes, Quantity quantity) {
  // Value keeps offsets and lengths as std::uint32_t, so the size is checked before any offset is
  // taken.
  if (bytes.size() > kMaxFileBytes) {
    return refuse(1, "file larger than 4 GiB");
  }
  // Only `text` loses the trailing 0x1A bytes; it starts where `bytes` does, so offsets measured
  // in it are offsets into `bytes`.
  std::string_view text = bytes;
  while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);  // DOS end padding
  Records records(text);
  Reading reading;
  std::string why;
  std::string_view record;
  // At least one block is read; after each "/&" record another block follows unless only blank
  // records remain.
  do {
    Channel channel;
    channel.bytes = bytes;
    channel.first_record = records.number() + 1;
    const std::size_t block_start = records.position();
    // A block cut short, or a record where a descriptor belongs, may be lines ended by CR alone.
    auto cr_alone = [&]() -> std::optional<Reading> {
      // Scans only this block's records, from its first to the current position, and numbers them
      // from channel.first_record, so the record it names is a file record number.
      std::size_t at =
          record_of_lone_cr(text, block_start, records.position(), channel.first_record);
      if (at == 0) return std::nullopt;
      return refuse(at, "lines end with CR alone");
    };
    for (std::size_t i = 1; i <= kHeaderRecords; ++i) {
      if (!records.next(record)) {
        // Only when not a single record was taken is the file empty; a later block cannot start
        // here, as the loop ends when only blanks remain.
        if (records.number() == 0) return refuse(1, "empty file: expected a channel block");
        if (auto r = cr_alone()) return std::move(*r);
        return refuse(records.number() + 1,
                      "file ends inside a channel header: expected " +
                          std::to_string(kHeaderRecords) +
                          " header records before the acceleration descriptor");
      }
      if (i == kChannelLineRecord) channel.line = record;
    }
    for (Quantity section : {Quantity::accel, Quantity::veloc, Quantity::displ}) {
      const std::string name = section_name(section);
      const std::string_view long_name = kLongNames[static_cast<int>(section)];
      if (!records.next(record)) {
        if (auto r = cr_alone()) return std::move(*r);
        return refuse(records.number() + 1,
                      "file ends before " + std::string(long_name) + " descriptor");
      }
      std::optional<Descriptor> d = parse_descriptor(record, why);
      if (!d) {
        if (auto r = cr_alone()) return std::move(*r);
        // A record that is a descriptor with a bad value is refused for that fault; any other
        // record is refused as the wrong record.
        if (!why.empty()) return refuse(records.number(), why);
        return refuse(records.number(), "not " + std::string(long_name) + " descriptor");
      }
      // Sections must come in the order accel, veloc, displ; a descriptor of another quantity is
      // refused where it stands.
      if (d->quantity != section) {
        return refuse(records.number(), "not " + std::string(long_name) + " descriptor (found " +
                                            section_name(d->quantity) + ")");
      }
      const std::size_t descriptor_record = records.number();
      // Ceiling division: 1001 values at 8 per record take 126 records, the last holding one
      // field.
      const std::uint64_t data_records = (d->count + d->per_record - 1) / d->per_record;
      auto cut = [&] {
        return refuse(records.number() + 1, "file ends inside the " + name + " data: expected " +
                                                std::to_string(data_records) +
                                                " records after the descriptor of record " +
                                                std::to_string(descriptor_record));
      };
      const std::size_t full = std::size_t{d->per_record} * d->width;
      // Sections not asked for are checked only for having data_records records after their
      // descriptor.
      if (section != quantity) {
        if (!records.skip(data_records)) return cut();
        continue;
      }
      channel.quantity = section;
      channel.unit = d->unit;
      channel.interval = d->interval;
      channel.descriptor_record = descriptor_record;
      // Room for every value the rest of the file can hold (each takes `width` columns), but
      // never more: a damaged count must not reserve memory the file cannot fill.
      channel.values.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(d->count, records.left() / d->width + 1)));
      // `out` moves on as fields are taken. For the resize above: a descriptor claiming 10^9
      // points with 800 bytes left and width 10 gets 81 slots.
      Value* out = channel.values.data();
      channel.width = d->width;
      std::uint64_t left = d->count;
      // Whether every value has its point as many characters from its end: `tail`, else 0.
      unsigned tail = ~0u;
      // Once two values disagree, tail becomes 0 and stays 0, since a value with a point gives a t
      // of at least 1. E.g. "1.234" and "-0.500" both give 4; a later "12.5" gives 2 and makes it
      // 0.
      auto same_tail = [&tail](unsigned t) { tail = tail == ~0u || tail == t ? t : 0; };
#if defined(V2_HAVE_RECORD_CHECK)
      RecordShape shape = record_shape(d->per_record, d->width);
#endif
      for (std::uint64_t r = 0; r < data_records; ++r) {
        // Only the last record may hold fewer fields: with 1001 values and 8 per record, left is 1
        // on record 126.
        const unsigned fields = left < d->per_record ? static_cast<unsigned>(left) : d->per_record;
        const char* const end = bytes.data() + bytes.size();
        // A full record on the fast path: all its columns are fields, so a LF among them fails
        // a field check, and the record is then read again on the careful path.
        if (fields == d->per_record) {
          // The mark lets a full record that fails the fast check be taken again by records.next
          // below.
          const Records::Mark mark = records.mark();
          if (records.next_of_length(full, record)) {
            const char* p = record.data();
#if defined(V2_HAVE_RECORD_CHECK)
            ColumnMask starts;
            // The bit check reads shape.chunks blocks of 16 bytes from p, so it runs only when
            // that many bytes remain in `bytes`, and never when shape.fields is 0.
            if (shape.fields != 0 && static_cast<std::size_t>(end - p) >= shape.chunks * 16u &&
                record_number_starts(p, shape, starts)) {
              const auto at = static_cast<std::uint32_t>(p - bytes.data());
              std::uint32_t field_end = d->width;  // each start bit is the next field's number
              // `starts` has one bit per record column, taken as two 64-bit halves, lowest bit
              // first. Each bit is the first column of a number, which runs to its field's end:
              // with width 10, a bit at column 13 is the second field, field_end 20, a value of 7
              // columns.
              auto lo = static_cast<std::uint64_t>(starts);
              auto hi = static_cast<std::uint64_t>(starts >> 64);
              for (; lo != 0; lo &= lo - 1, field_end += d->width) {
                const auto column = static_cast<std::uint32_t>(__builtin_ctzll(lo));
                *out++ = Value{at + column, field_end - column};
              }
              for (; hi != 0; hi &= hi - 1, field_end += d->width) {
                const auto column = 64u + static_cast<std::uint32_t>(__builtin_ctzll(hi));
                *out++ = Value{at + column, field_end - column};
              }
              // Every field ends the digits after its point, in the same column.
              same_tail(d->width - shape.point_column);
              left -= fields;
              continue;
            }
#endif
            // The portable path checks field by field; the first failure sends the whole record to
            // the careful path, whose message names the field.
            std::string_view number;
            unsigned f = 0;
            for (; f < fields; ++f, p += d->width) {
              if (!check_field(p, d->width, static_cast<std::size_t>(end - p), number)) break;
              out[f] = Value{static_cast<std::uint32_t>(number.data() - bytes.data()),
                             static_cast<std::uint32_t>(number.size())};
              same_tail(static_cast<unsigned>(number.size() - number.find('.')));
            }
            if (f == fields) {
              out += fields;
              left -= fields;
              continue;
            }
            // Fields already written to out are overwritten there, as out has not moved.
            records.back(mark);
          }
        }
        // A missing record here means the file ends inside the section.
        if (!records.next(record)) return cut();
        const std::size_t need = std::size_t{fields} * d->width;
        if (record.size() < need) {
          return refuse(records.number(), name + " record too short: " + std::to_string(fields) +
                                              " fields of " + std::to_string(d->width) +
                                              " columns need " + std::to_string(need) + ", found " +
                                              std::to_string(record.size()));
        }
        const char* p = record.data();
        for (unsigned f = 0; f < fields; ++f, p += d->width) {
          std::string_view number;
          if (!check_field(p, d->width, static_cast<std::size_t>(end - p), number)) {
            return refuse(records.number(),
                          name + " field " + std::to_string(f + 1) +
                              " is not a number: " + shown(trim_blanks({p, d->width})));
          }
          *out++ = Value{static_cast<std::uint32_t>(number.data() - bytes.data()),
                         static_cast<std::uint32_t>(number.size())};
          same_tail(static_cast<unsigned>(number.size() - number.find('.')));
        }
        // Text past the fields is allowed only when it is all blank.
        if (record.size() > need) {
          std::string_view tail = trim_blanks(record.substr(need));
          if (!tail.empty()) {
            return refuse(records.number(), name + " record has text after its " +
                                                std::to_string(fields) + " fields: " + shown(tail));
          }
        }
        left -= fields;
      }
      channel.values.resize(static_cast<std::size_t>(out - channel.values.data()));
      // 0 unless every value had its point the same number of characters from its end.
      channel.point_from_end = tail == ~0u ? 0 : tail;
    }
    if (!records.next(record)) {
      return refuse(records.number() + 1, "file ends before the end-of-channel record (\"/&\")");
    }
    // Only the first two characters are checked; the rest of the end record may hold anything.
    if (record.substr(0, 2) != "/&") {
      return refuse(records.number(), "not the end-of-channel record (\"/&\"): " + shown(record));
    }
    reading.channels.push_back(std::move(channel));
  } while (!records.only_blank_left());
  return reading;
}

}  // namespace v2
