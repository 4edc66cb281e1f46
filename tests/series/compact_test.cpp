// Compact channels: the table written from them is the table written from the channels they were
// made from, byte for byte, whatever the values' forms and lengths, the number of windows of rows
// and the room given to each write.
#include "series/compact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "series/table.hpp"

namespace {

// A channel over `bytes`, whose values are separated by single blanks.
series::Channel channel_of(const std::string& bytes, const std::string& name, series::Form form) {
  series::Channel c;
  c.bytes = bytes;
  c.line = name;
  c.unit = "cm/sec2";
  c.interval = ".005";
  c.form = form;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = std::min(bytes.find(' ', at), bytes.size());
    c.values.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at));
    c.width = std::max<unsigned>(c.width, static_cast<unsigned>(end - at));
    at = end + 1;
  }
  return c;
}

template <typename Writer>
std::string whole(Writer& writer, std::size_t capacity) {
  std::string table;
  std::vector<char> buffer(std::max(capacity, writer.min_capacity()));
  while (!writer.done()) table.append(buffer.data(), writer.write(buffer.data(), buffer.size()));
  return table;
}

// `count` fixed-point values of every shape a file writes: signs, bare points, 1 to 9 digits.
std::string fixed_values(std::size_t count, unsigned seed) {
  static const char* const kShapes[] = {"-.000010", "1.5",      "+2.25", "-13.350390", "3.",
                                        "-4.0",     "123456.7", ".5",    "0.000000"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += kShapes[(i * 7 + seed) % 9];
  }
  return text;
}

TEST(CompactTable, SameTableAsTheChannelsItWasMadeFrom) {
  const std::string long_value = "-" + std::string(150, '7') + ".25";  // a length of two bytes
  struct Case {
    const char* what;
    std::vector<std::string> columns;  // values separated by blanks
    series::Form form;
  };
  const std::vector<Case> cases = {
      {"one value", {"1.5"}, series::Form::fixed},
      {"different lengths",
       {fixed_values(4, 0), fixed_values(2, 3), fixed_values(7, 5)},
       series::Form::fixed},
      {"numbers of every form",
       {"3.437285e-04 -.961E-03 +12 5. -7 1.E+02", "1 2"},
       series::Form::any},
      // A cell of 15 characters is packed; one of 16 (a '0' added) leaves its channel unpacked.
      {"cells of 15 and 16 characters",
       {"-1234567890.123 1.5", "-.1234567890123 2.5", "12345678901234. 3.5", "1234567890123. 4."},
       series::Form::fixed},
      {"signs and points at either end", {"-.5 +.5 +12. -3. 0. +0.0 -0.000"}, series::Form::fixed},
      {"an empty column", {"", "1.5 2.5"}, series::Form::fixed},
      {"long values",
       {long_value + " 1.5 " + long_value, "2.5 " + long_value},
       series::Form::fixed},
      {"many windows of rows",
       {fixed_values(70001, 1), fixed_values(40000, 2), "9.5"},
       series::Form::fixed},
      {"a channel larger than a block of the store",
       {fixed_values(1500000, 4)},
       series::Form::fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<series::Channel> channels;
    for (std::size_t k = 0; k < c.columns.size(); ++k) {
      channels.push_back(channel_of(c.columns[k], "Chan " + std::to_string(k + 1), c.form));
    }
    std::vector<const series::Channel*> columns;
    for (const series::Channel& ch : channels) columns.push_back(&ch);
    series::TableWriter reference(columns);
    const std::string expected = whole(reference, 1u << 16);

    series::CompactStore store;
    std::vector<series::CompactChannel> compacted;
    for (const series::Channel& ch : channels) compacted.push_back(series::compact(ch, store));
    channels.clear();  // nothing of the channels is needed any more
    std::vector<const series::CompactChannel*> sources;
    for (const series::CompactChannel& cc : compacted) sources.push_back(&cc);
    for (std::size_t capacity : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 16}) {
      SCOPED_TRACE(capacity);
      series::CompactTableWriter writer(sources);
      EXPECT_GE(writer.max_size(), expected.size());
      const std::string table = whole(writer, capacity);
      ASSERT_EQ(table.size(), expected.size());
      EXPECT_TRUE(table == expected);
    }
  }
}

}  // namespace
