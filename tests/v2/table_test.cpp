// The table writer: value text, time text, interval comparison, header cells and whole tables
// of small files.
#include "v2/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/v2/v2_file.hpp"

namespace {

using v2_test::Block;
using v2_test::block_text;

// Each case pairs digits as a file writes them with the cell text. A leading plus is dropped. A
// point with no digit before it gets a 0 in front, and one with no digit after it gets a 0 behind.
// Minus signs, even on zero as in "-.000", stay as written, and so do leading and trailing zeros.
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
    // value_text returns the count of characters it put in the buffer, and the cell is cut by that
    // count rather than by a terminator.
    std::size_t n = v2::value_text(in, buffer);
    EXPECT_EQ(std::string(buffer, n), out);
  }
}

// Intervals are compared as numbers, so leading zeros, a missing 0 before the point and trailing
// zeros make no difference. ".010" against ".10" still differs.
TEST(Interval, SameNumberHowEverWritten) {
  EXPECT_TRUE(v2::same_interval(".010", "0.010"));
  EXPECT_TRUE(v2::same_interval(".01", "0.0100"));
  EXPECT_TRUE(v2::same_interval("1", "1.000"));
  EXPECT_TRUE(v2::same_interval("01.5", "1.50"));
  EXPECT_FALSE(v2::same_interval(".010", ".005"));
  EXPECT_FALSE(v2::same_interval(".010", ".10"));
  EXPECT_FALSE(v2::same_interval("1", "10"));
  v2::Channel a, b, c;
  a.interval = ".010";
  b.interval = "0.01";
  c.interval = ".005";
  // first_other_interval gives the index of the first channel whose interval differs from channel
  // 0's, or the channel count when none does. Here b's "0.01" equals a's ".010", so {a, b} gives
  // 2, the size. {a, b, c, a} also gives 2, because c differs. {a} gives 1.
  EXPECT_EQ(v2::first_other_interval({&a, &b}), 2u);
  EXPECT_EQ(v2::first_other_interval({&a, &b, &c, &a}), 2u);
  EXPECT_EQ(v2::first_other_interval({&a}), 1u);
}

// Writes the first count cells of a time column, each cut by the length next() returns, into a
// buffer 16 bytes longer than max_length().
std::vector<std::string> times(const char* interval, int count) {
  v2::TimeColumn column(interval);
  std::vector<std::string> out;
  std::vector<char> buffer(column.max_length() + 16);
  for (int i = 0; i < count; ++i) {
    std::size_t n = column.next(buffer.data());
    out.emplace_back(buffer.data(), n);
  }
  return out;
}

// Times keep the decimals of the interval as written: ".020" gives three, "1" and "2." give none,
// and "12.5" gives one, so its row 0 is "0.0".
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
    std::vector<std::string> t = times(interval, 150001);
    std::string digits = std::string(interval);
    // Removing the point leaves the interval in units of its last decimal; ".0078125" becomes
    // 78125 with 7 decimals.
    digits.erase(digits.find('.'), 1);
    const long long units = std::stoll(digits);
    for (long long i : {0LL, 1LL, 199LL, 200LL, 9999LL, 12345LL, 150000LL}) {
      // Row i is i × units split at the decimals. For "7.5" and i = 199, v = 14925 and scale 10,
      // giving "1492.5". Row 150000 of ".005" is 750000 / 1000, giving "750.000".
      long long v = i * units;
      long long scale = 1;
      for (int d = 0; d < decimals; ++d) scale *= 10;
      char expected[64];
      std::snprintf(expected, sizeof expected, "%lld.%0*lld", v / scale, decimals, v % scale);
      EXPECT_EQ(t[static_cast<std::size_t>(i)], expected) << "row " << i;
    }
  }
}

// column_name joins runs of blanks, trims both ends and appends the unit in parentheses. A name
// with a comma or a quote is quoted whole, with inner quotes doubled. An empty line leaves
// "(cm/sec2)" with no leading blank.
TEST(ColumnName, BlanksMadeOneAndQuotedWhenNeeded) {
  v2::Channel c;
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
    EXPECT_EQ(v2::column_name(c), name);
  }
}

std::string whole_table(std::vector<const v2::Channel*> columns, std::size_t capacity) {
  v2::TableWriter writer(std::move(columns));
  std::string table;
  // The buffer is never smaller than min_capacity(), so the capacity 1 case still makes progress.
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
  b.interval = "0.005";
  b.values = {"3.", "-4.0"};
  const std::string file_a = block_text(a);
  const std::string file_b = block_text(b);
  v2::Reading ra = v2::read_v2(file_a, v2::Quantity::accel);
  v2::Reading rb = v2::read_v2(file_b, v2::Quantity::accel);
  ASSERT_FALSE(ra.refusal);
  ASSERT_FALSE(rb.refusal);
  // Rows past the end of the shorter channel keep its comma and leave its cell empty. Values pass
  // through value_text, so "3." becomes "3.0".
  const std::string expected =
      "time (s),Chan 1: 360 Deg (cm/sec2),\"Chan 2: Up, east (cm/sec2)\"\n"
      "0.000,-0.000010,3.0\n"
      "0.005,1.5,-4.0\n"
      "0.010,2.25,\n"
      "0.015,-13.350390,\n";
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
  // append adds to the end of the string it is given, so the "x" stays in front of the header.
  std::string appended = "x";
  v2::TableWriter writer({&ra.channels[0]});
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
  // Values run from "-48.5" to "48.5". Writing the block twice gives one file of two channels.
  for (int i = 0; i < 2000; ++i) b.values.push_back(std::to_string(i % 97 - 48) + ".5");
  const std::string file = block_text(b) + block_text(b);
  auto convert = [&file] {
    v2::Reading r = v2::read_v2(file, v2::Quantity::displ);
    if (r.refusal) return std::string("refused");
    return whole_table({&r.channels[0], &r.channels[1]}, 4096);
  };
  const std::string expected = convert();
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 2001);
  std::vector<std::string> tables(4);
  std::vector<std::thread> threads;
  // The four strings exist before any thread starts, and each thread writes only its own.
  for (std::string& t : tables) threads.emplace_back([&t, &convert] { t = convert(); });
  for (std::thread& t : threads) t.join();
  for (const std::string& t : tables) EXPECT_TRUE(t == expected);
}

}  // namespace
