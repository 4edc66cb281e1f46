// The table writer: value text, time text, interval comparison, header cells and whole tables
// of small files.
#include "series/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/v2/v2_file.hpp"
#include "v2/reader.hpp"

namespace {

using v2_test::Block;
using v2_test::block_text;

// value_text keeps the file's digits as written, so "007.10" keeps its zeros and "-.000" keeps its
// minus sign. It drops a leading '+' and adds a zero where a point has no digit before it or after
// it.
TEST(ValueText, FileDigitsWithAZeroWhereAPointStandsAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"-.000010", "-0.000010"},
      {".5", "0.5"},
      {"+.5", "0.5"},
      {"+12.25", "12.25"},
      {"-13.350390", "-13.350390"},
      {"5.", "5.0"},
      {"-5.", "-5.0"},
      {"-.000", "-0.000"},
      {"0.000", "0.000"},
      {"007.10", "007.10"},
      {"-123456789.123456789", "-123456789.123456789"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    char buffer[64];
    // value_text returns the number of bytes written and adds no terminator, so the string is
    // built from buffer and n.
    std::size_t n = series::value_text(in, buffer);
    EXPECT_EQ(std::string(buffer, n), out);
  }
}

// same_interval compares the numbers the texts denote, so leading and trailing zeros do not count:
// ".01" equals "0.0100", while ".010" and ".10" differ.
TEST(Interval, SameNumberHowEverWritten) {
  EXPECT_TRUE(series::same_interval(".010", "0.010"));
  EXPECT_TRUE(series::same_interval(".01", "0.0100"));
  EXPECT_TRUE(series::same_interval("1", "1.000"));
  EXPECT_TRUE(series::same_interval("01.5", "1.50"));
  EXPECT_FALSE(series::same_interval(".010", ".005"));
  EXPECT_FALSE(series::same_interval(".010", ".10"));
  EXPECT_FALSE(series::same_interval("1", "10"));
  series::Channel a, b, c;
  a.interval = ".010";
  b.interval = "0.01";
  c.interval = ".005";
  // first_other_interval returns the index of the first channel whose interval differs from the
  // first channel's, or the channel count when all agree. So {a, b, c, a} gives 2 (c), and {a}
  // gives 1.
  EXPECT_EQ(series::first_other_interval({&a, &b}), 2u);
  EXPECT_EQ(series::first_other_interval({&a, &b, &c, &a}), 2u);
  EXPECT_EQ(series::first_other_interval({&a}), 1u);
}

// Each next call writes one time without a terminator and returns its length. The buffer holds
// max_length plus 16 spare bytes.
std::vector<std::string> times(const char* interval, int count) {
  series::TimeColumn column(interval);
  std::vector<std::string> out;
  std::vector<char> buffer(column.max_length() + 16);
  for (int i = 0; i < count; ++i) {
    std::size_t n = column.next(buffer.data());
    out.emplace_back(buffer.data(), n);
  }
  return out;
}

// Times carry as many decimals as the interval is written with: ".020" gives three, "1" and "2."
// give none, and "12.5" gives one.
TEST(TimeColumn, ExactDecimalsAsTheIntervalIsWritten) {
  EXPECT_EQ(times(".020", 4), (std::vector<std::string>{"0.000", "0.020", "0.040", "0.060"}));
  EXPECT_EQ(times("0.005", 3), (std::vector<std::string>{"0.000", "0.005", "0.010"}));
  EXPECT_EQ(times("1", 3), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(times("2.", 3), (std::vector<std::string>{"0", "2", "4"}));
  EXPECT_EQ(times("12.5", 3), (std::vector<std::string>{"0.0", "12.5", "25.0"}));
  // Far rows: i x dt exactly, whatever the number of digits.
  for (const auto& [interval, decimals] : {std::pair{".005", 3}, std::pair{"0.01", 2},
                                           std::pair{".0078125", 7}, std::pair{"7.5", 1}}) {
    SCOPED_TRACE(interval);
    // 150001 rows, so that index 150000 below exists.
    std::vector<std::string> t = times(interval, 150001);
    std::string digits = std::string(interval);
    // Without its point, the interval gives the step in units of its last decimal: ".0078125"
    // gives 78125 units of 1e-7.
    digits.erase(digits.find('.'), 1);
    const long long units = std::stoll(digits);
    for (long long i : {0LL, 1LL, 199LL, 200LL, 9999LL, 12345LL, 150000LL}) {
      long long v = i * units;
      long long scale = 1;
      for (int d = 0; d < decimals; ++d) scale *= 10;
      char expected[64];
      // For ".005" and row 12345, v is 61725 and scale is 1000, so the expected text is "61.725";
      // %0*lld pads the fraction to the interval's number of decimals.
      std::snprintf(expected, sizeof expected, "%lld.%0*lld", v / scale, decimals, v % scale);
      EXPECT_EQ(t[static_cast<std::size_t>(i)], expected) << "row " << i;
    }
  }
}

// column_name folds runs of blanks into one, trims both ends, and appends the unit in parentheses.
// A cell holding a comma or a quote is quoted as a whole, with inner quotes doubled. An empty line
// leaves only "(cm/sec2)".
TEST(ColumnName, BlanksMadeOneAndQuotedWhenNeeded) {
  series::Channel c;
  c.unit = "cm/sec2";
  const std::pair<const char*, const char*> cases[] = {
      {"Chan  1: 360 Deg                ", "Chan 1: 360 Deg (cm/sec2)"},
      {"  CHAN  1: UP       (STA CHN: 14)", "CHAN 1: UP (STA CHN: 14) (cm/sec2)"},
      {"CHAN 2: DECK, NEAR EAST ABUTMENT", "\"CHAN 2: DECK, NEAR EAST ABUTMENT (cm/sec2)\""},
      {"Chan 3: \"north\"", "\"Chan 3: \"\"north\"\" (cm/sec2)\""},
      {"", "(cm/sec2)"},
  };
  for (const auto& [line, name] : cases) {
    c.line = line;
    EXPECT_EQ(series::column_name(c), name);
  }
}

// Writes continue until done, and each returns the bytes it put in the buffer. The buffer is
// raised to min_capacity, so a capacity of 1 becomes the smallest size the writer accepts.
std::string whole_table(std::vector<const series::Channel*> columns, std::size_t capacity) {
  series::TableWriter writer(std::move(columns));
  std::string table;
  std::vector<char> buffer(std::max(capacity, writer.min_capacity()));
  while (!writer.done()) table.append(buffer.data(), writer.write(buffer.data(), buffer.size()));
  return table;
}

TEST(TableWriter, ChannelsOfDifferentLengthsInAnyPieceSize) {
  Block a;
  a.line = "Chan  1: 360 Deg";
  a.interval = ".005";
  a.values = {"-.000010", "1.5", "+2.25", "-13.350390"};
  Block b;
  b.line = "Chan  2: Up, east";
  // ".005" and "0.005" are the same number, so both channels share the single "time (s)" column.
  b.interval = "0.005";
  b.values = {"3.", "-4.0"};
  const std::string file_a = block_text(a);
  const std::string file_b = block_text(b);
  series::Reading ra = v2::read_v2(file_a, v2::Quantity::accel);
  series::Reading rb = v2::read_v2(file_b, v2::Quantity::accel);
  ASSERT_FALSE(ra.refusal);
  ASSERT_FALSE(rb.refusal);
  // Channel b has two values, so its cells are empty in the last two rows; the table runs as long
  // as the longer channel.
  const std::string expected =
      "time (s),Chan 1: 360 Deg (cm/sec2),\"Chan 2: Up, east (cm/sec2)\"\n"
      "0.000,-0.000010,3.0\n"
      "0.005,1.5,-4.0\n"
      "0.010,2.25,\n"
      "0.015,-13.350390,\n";
  // Small capacities split rows and cells across writes, and the table must come out the same
  // whatever the split.
  for (std::size_t capacity : {1u, 80u, 200u, 1u << 16}) {
    SCOPED_TRACE(capacity);
    EXPECT_EQ(whole_table({&ra.channels[0], &rb.channels[0]}, capacity), expected);
  }
  // The shorter channel first: the table is as long as the longest.
  EXPECT_EQ(whole_table({&rb.channels[0], &ra.channels[0]}, 1u << 16),
            "time (s),\"Chan 2: Up, east (cm/sec2)\",Chan 1: 360 Deg (cm/sec2)\n"
            "0.000,3.0,-0.000010\n"
            "0.005,-4.0,1.5\n"
            "0.010,,2.25\n"
            "0.015,,-13.350390\n");
  std::string appended = "x";
  // append adds the table after the existing "x" instead of replacing the string.
  series::TableWriter writer({&ra.channels[0]});
  while (!writer.done()) writer.append(appended, 64);
  EXPECT_EQ(appended,
            "xtime (s),Chan 1: 360 Deg (cm/sec2)\n0.000,-0.000010\n0.005,1.5\n"
            "0.010,2.25\n0.015,-13.350390\n");
}

// Reading and writing share nothing: threads converting the same bytes at once all get the
// table one thread gets alone.
TEST(TableWriter, ThreadsConvertAtOnce) {
  Block b;
  b.values.clear();
  // The values run from -48.5 to 48.5. The file holds the block twice, so reading it gives two
  // channels.
  for (int i = 0; i < 2000; ++i) b.values.push_back(std::to_string(i % 97 - 48) + ".5");
  const std::string file = block_text(b) + block_text(b);
  auto convert = [&file] {
    series::Reading r = v2::read_v2(file, v2::Quantity::displ);
    if (r.refusal) return std::string("refused");
    return whole_table({&r.channels[0], &r.channels[1]}, 4096);
  };
  const std::string expected = convert();
  // 2000 rows plus the header line make 2001 line ends.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 2001);
  std::vector<std::string> tables(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own string, and every thread reads the same file bytes through
  // convert.
  for (std::string& t : tables) threads.emplace_back([&t, &convert] { t = convert(); });
  for (std::thread& t : threads) t.join();
  for (const std::string& t : tables) EXPECT_TRUE(t == expected);
}

}  // namespace

// header_cell turns control characters, NUL included, into a blank, a run of them making one
// blank. After trimming, a cell starting with '=', '+', '-' or '@' gets an apostrophe and quotes.
// Valid UTF-8 is kept, and any other byte is read as Latin-1 and re-encoded. For example, the
// surrogate's bytes ED A0 80 become C3 AD, C2 A0 and C2 80.
TEST(HeaderCell, SafeTextForSpreadsheets) {
  const std::pair<std::string, std::string> cases[] = {
      {"Chan\x1b[31m 1\r\n: Up", "Chan [31m 1 : Up"},  // control characters are blanks
      {"=HYPERLINK(1)", "\"'=HYPERLINK(1)\""},         // formulas get an apostrophe
      {"+1 (g)", "\"'+1 (g)\""},
      {"-X, east", "\"'-X, east\""},
      {"@sum", "\"'@sum\""},
      {"  =later", "\"'=later\""},  // after the blanks are trimmed
      {"A=B", "A=B"},
      {"Stra\xc3\x9f"
       "e \xe2\x82\xac",
       "Stra\xc3\x9f"
       "e \xe2\x82\xac"},                            // valid UTF-8 kept
      {"Caf\xe9", "Caf\xc3\xa9"},                    // Latin-1 made UTF-8
      {"\xc3(", "\xc3\x83("},                        // a broken sequence is Latin-1
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate is not UTF-8
      {std::string("a\0b", 3), "a b"},
  };
  for (const auto& [text, cell] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(series::header_cell(text), cell);
  }
}

TEST(TableWriter, NumbersOfEveryFormKeepTheirDigits) {
  // Values with exponents and integers, as other formats write them.
  const std::string bytes = "3.437285e-04 -.961E-03 .102E 01 +12 5. -7 1.E+02";
  series::Channel c;
  c.bytes = bytes;
  c.line = "C";
  c.unit = "u";
  c.interval = "0.005";
  c.form = series::Form::any;
  c.width = 12;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find(' ', at);
    if (end == std::string::npos) end = bytes.size();
    // ".102E 01" holds a blank, so that value is stretched to the next blank and stays one cell of
    // 8 bytes.
    if (bytes.compare(at, 5, ".102E") == 0) end = bytes.find(' ', end + 1);
    c.values.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at));
    at = end + 1;
  }
  // With Form::any, exponents and integers pass through, rewritten the way number_text rewrites
  // them in number_test.
  EXPECT_EQ(whole_table({&c}, 1),
            "time (s),C (u)\n0.000,3.437285e-04\n0.005,-0.961E-03\n0.010,0.102E+01\n"
            "0.015,12\n0.020,5.0\n0.025,-7\n0.030,1.0E+02\n");
}

TEST(TableWriter, TimeValuePairsShareOneTimeColumnOrBringTheirOwn) {
  // Offsets into bytes: ".000" at 0, "1.5" at 5, ".016" at 9, "-2." at 14, "0.016" at 18 and "3"
  // at 24.
  const std::string bytes = ".000 1.5 .016 -2. 0.016 3";
  const auto v = [](std::uint32_t at, std::uint32_t n) { return series::Value(at, n); };
  series::Channel a;
  a.bytes = bytes;
  a.line = "Chan 1";
  a.unit = "G/10";
  a.form = series::Form::any;
  a.width = 5;
  a.times = {v(0, 4), v(9, 4)};
  a.values = {v(5, 3), v(14, 3)};
  series::Channel b = a;
  b.line = "Chan 2";
  // ".016" and "0.016" name the same instant, so both channels share one "time (s)" column.
  b.times = {v(0, 4), v(18, 5)};  // the same instants, written otherwise
  b.values = {v(24, 1), v(24, 1)};
  EXPECT_EQ(whole_table({&a, &b}, 1),
            "time (s),Chan 1 (G/10),Chan 2 (G/10)\n0.000,1.5,3\n0.016,-2.0,3\n");
  b.times = {v(0, 4)};  // fewer, and other instants
  b.values = {v(24, 1)};
  // With times that differ in count or instant, each channel gets its own "<line> time (s)"
  // column. The shorter channel leaves empty cells, and a time is rewritten like a value, so "-2."
  // shows as "-2.0".
  a.times[1] = v(14, 3);  // "-2." read as a time: a time of its own
  EXPECT_EQ(whole_table({&a, &b}, 1),
            "Chan 1 time (s),Chan 1 (G/10),Chan 2 time (s),Chan 2 (G/10)\n"
            "0.000,1.5,0.000,3\n-2.0,-2.0,,\n");
}
