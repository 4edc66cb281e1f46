// Instants in UTC: the start read, the time column's instants across seconds, days, months and
// years (leap years by all three rules), a file's own times added to the start, and a table of
// time-value pairs written in UTC.
#include "series/utc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "series/table.hpp"

namespace {

series::Instant instant(const char* iso) {
  auto t = series::parse_instant(iso);
  EXPECT_TRUE(t.has_value()) << iso;
  return t.value_or(series::Instant{});
}

TEST(Instant, ReadsOnlyValidUtcTimes) {
  const std::pair<const char*, bool> cases[] = {
      {"2012-02-13T21:06:45.0Z", true},
      {"2012-02-13T21:06:45Z", true},
      {"2012-02-29T00:00:00.000Z", true},  // 2012 is a leap year
      {"2000-02-29T23:59:59.9Z", true},    // a multiple of 400 too
      {"1900-02-29T00:00:00Z", false},     // a multiple of 100 is not
      {"2013-02-29T00:00:00Z", false},
      {"2012-04-31T00:00:00Z", false},
      {"2012-13-01T00:00:00Z", false},
      {"2012-02-13T24:00:00Z", false},
      {"2012-02-13T21:60:00Z", false},
      {"2012-12-31T23:59:60Z", false},  // a leap second cannot be counted from
      {"2012-02-13T21:06:45.Z", false},
      {"2012-02-13T21:06:45.0", false},  // no Z: not said to be UTC
      {"2012-02-13 21:06:45.0Z", false},
      {"12-02-13T21:06:45.0Z", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(series::parse_instant(text).has_value(), valid);
  }
  EXPECT_TRUE(
      series::same_instant(instant("2012-02-13T21:06:45.0Z"), instant("2012-02-13T21:06:45Z")));
  EXPECT_TRUE(
      series::same_instant(instant("2012-02-13T21:06:45.50Z"), instant("2012-02-13T21:06:45.5Z")));
  EXPECT_FALSE(
      series::same_instant(instant("2012-02-13T21:06:45.5Z"), instant("2012-02-13T21:06:45.05Z")));
  EXPECT_FALSE(
      series::same_instant(instant("2012-02-13T21:06:45Z"), instant("2012-02-14T21:06:45Z")));
}

// Rows 0, 1, 2 and row `far` of a time column.
struct ColumnCase {
  const char* start;
  const char* interval;
  std::vector<std::string> first;  // rows 0, 1, 2
  std::size_t far;
  const char* far_text;
};

TEST(UtcColumn, StartPlusRowTimesIntervalExactlyAcrossEveryRollover) {
  const ColumnCase cases[] = {
      {"2012-02-13T21:06:45.0Z",
       ".005",
       {"2012-02-13T21:06:45.000Z", "2012-02-13T21:06:45.005Z", "2012-02-13T21:06:45.010Z"},
       11999,
       "2012-02-13T21:07:44.995Z"},
      // Leap day of a year divisible by 4; the start's decimals outnumber the interval's.
      {"2012-02-28T23:59:59.99Z",
       ".005",
       {"2012-02-28T23:59:59.990Z", "2012-02-28T23:59:59.995Z", "2012-02-29T00:00:00.000Z"},
       200,
       "2012-02-29T00:00:00.990Z"},
      {"2012-02-28T12:00:00Z",
       "3600",
       {"2012-02-28T12:00:00Z", "2012-02-28T13:00:00Z", "2012-02-28T14:00:00Z"},
       36,
       "2012-03-01T00:00:00Z"},
      {"2013-02-28T23:59:59.5Z",
       ".5",
       {"2013-02-28T23:59:59.5Z", "2013-03-01T00:00:00.0Z", "2013-03-01T00:00:00.5Z"},
       3,
       "2013-03-01T00:00:01.0Z"},
      // Day by day through a leap year and a common one.
      {"2012-01-01T00:00:00Z",
       "86400",
       {"2012-01-01T00:00:00Z", "2012-01-02T00:00:00Z", "2012-01-03T00:00:00Z"},
       366 + 365 + 59,
       "2014-03-01T00:00:00Z"},
      {"2100-02-28T23:59:59Z",
       "1",
       {"2100-02-28T23:59:59Z", "2100-03-01T00:00:00Z", "2100-03-01T00:00:01Z"},
       86401,
       "2100-03-02T00:00:00Z"},
      {"2000-02-28T23:59:59Z",
       "1",
       {"2000-02-28T23:59:59Z", "2000-02-29T00:00:00Z", "2000-02-29T00:00:01Z"},
       86401,
       "2000-03-01T00:00:00Z"},
      {"1999-12-31T23:59:58.75Z",
       "0.625",
       {"1999-12-31T23:59:58.750Z", "1999-12-31T23:59:59.375Z", "2000-01-01T00:00:00.000Z"},
       4,
       "2000-01-01T00:00:01.250Z"},
      // An interval of more than a day.
      {"2012-12-31T12:00:00.0Z",
       "86400.25",
       {"2012-12-31T12:00:00.00Z", "2013-01-01T12:00:00.25Z", "2013-01-02T12:00:00.50Z"},
       366,
       "2014-01-01T12:01:31.50Z"},
      // An interval written with more decimals than it needs keeps them.
      {"2012-02-13T21:06:45.0Z",
       "0.0100",
       {"2012-02-13T21:06:45.0000Z", "2012-02-13T21:06:45.0100Z", "2012-02-13T21:06:45.0200Z"},
       6000,
       "2012-02-13T21:07:45.0000Z"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + i x " + c.interval);
    series::UtcColumn column(instant(c.start), series::read_offset(c.interval).value());
    std::vector<char> buffer(column.max_length());
    for (std::size_t i = 0; i <= c.far; ++i) {
      const std::string text(buffer.data(), column.next(buffer.data()));
      if (i < 3) {
        EXPECT_EQ(text, c.first[i]) << "row " << i;
      }
      if (i == c.far) {
        EXPECT_EQ(text, c.far_text);
      }
    }
  }
}

TEST(UtcText, FileTimesAddedToTheStartAsWritten) {
  const series::Instant start = instant("2012-02-13T21:06:45.0Z");
  const std::pair<const char*, const char*> cases[] = {
      {"0", "2012-02-13T21:06:45.0Z"},           {".005", "2012-02-13T21:06:45.005Z"},
      {"+15.9925", "2012-02-13T21:07:00.9925Z"}, {"-1.25", "2012-02-13T21:06:43.75Z"},
      {"-75600.5", "2012-02-13T00:06:44.5Z"},    {"-76010.", "2012-02-12T23:59:55.0Z"},
      {"1.5E+01", "2012-02-13T21:07:00.0Z"},  // the exponent moves the point: 15.0
      {".102E 01", "2012-02-13T21:06:46.02Z"},   {"5e-4", "2012-02-13T21:06:45.0005Z"},
      {"  2.000 ", "2012-02-13T21:06:47.000Z"},
  };
  for (const auto& [time, expected] : cases) {
    SCOPED_TRACE(time);
    const auto offset = series::read_offset(time);
    ASSERT_TRUE(offset.has_value());
    char out[128];
    EXPECT_EQ(std::string(out, series::utc_text(start, *offset, out)), expected);
  }
  for (const char* bad : {"", "-", ".", "1.2.3", "abc", "1e", "1e100", "1000000000",
                          "1.00000000000000000000000000000000000000001"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(series::read_offset(bad).has_value());
  }
}

// A channel of time-value pairs over its own bytes: "t v" records.
series::Channel pairs_channel(const std::string& bytes, const std::string& line) {
  series::Channel c;
  c.bytes = bytes;
  c.line = line;
  c.unit = std::string("g");  // not from a const char*: GCC 12 warns falsely (-Wrestrict)
  c.form = series::Form::any;
  c.width = 6;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t blank = bytes.find(' ', at);
    const std::size_t end = bytes.find('\n', blank);
    c.times.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(blank - at));
    c.values.emplace_back(static_cast<std::uint32_t>(blank + 1),
                          static_cast<std::uint32_t>(end - blank - 1));
    at = end + 1;
  }
  return c;
}

std::string whole_table(series::TableWriter& writer) {
  std::string out;
  while (!writer.done()) writer.append(out, 64);
  return out;
}

TEST(TableWriter, TimeValuePairsInUtc) {
  const std::string a = ".000 .016\n.004 -.013\n.0125 .001\n";
  const std::string b = ".000 1.5\n.006 2.5\n.0125 3.5\n";
  const series::Channel ca = pairs_channel(a, "CHAN 1");
  const series::Channel cb = pairs_channel(b, "CHAN 2");
  const auto start = series::parse_instant("1992-06-28T23:59:59.99Z");
  {
    series::TableWriter shared({&ca, &ca}, start);
    EXPECT_EQ(whole_table(shared),
              "time (UTC),CHAN 1 (g),CHAN 1 (g)\n"
              "1992-06-28T23:59:59.990Z,0.016,0.016\n"
              "1992-06-28T23:59:59.994Z,-0.013,-0.013\n"
              "1992-06-29T00:00:00.0025Z,0.001,0.001\n");
  }
  series::TableWriter own({&ca, &cb}, start);
  EXPECT_EQ(whole_table(own),
            "CHAN 1 time (UTC),CHAN 1 (g),CHAN 2 time (UTC),CHAN 2 (g)\n"
            "1992-06-28T23:59:59.990Z,0.016,1992-06-28T23:59:59.990Z,1.5\n"
            "1992-06-28T23:59:59.994Z,-0.013,1992-06-28T23:59:59.996Z,2.5\n"
            "1992-06-29T00:00:00.0025Z,0.001,1992-06-29T00:00:00.0025Z,3.5\n");
}

}  // namespace
