// A file's channels put in the unit asked for: no pass where the unit is already the target, a
// converted copy whose spans (values and the file's own times) point into its own text, raw
// counts kept, and each refusal at its record.
#include "units/column.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One channel over `bytes`, a value per line: "value" or "time value".
series::Channel channel_of(const std::string& bytes, const std::string& unit,
                           series::Quantity quantity = series::Quantity::accel) {
  series::Channel c;
  c.bytes = bytes;
  c.line = "Chan 1";
  c.unit = unit;
  c.quantity = quantity;
  c.interval = ".01";
  c.first_record = 1;
  c.descriptor_record = 1;
  c.form = series::Form::fixed;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    const std::size_t blank = bytes.find(' ', at);
    std::size_t value = at;
    if (blank < end) {
      c.times.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(blank - at));
      value = blank + 1;
      c.interval.clear();
    }
    c.values.emplace_back(static_cast<std::uint32_t>(value),
                          static_cast<std::uint32_t>(end - value));
    c.width = std::max<unsigned>(c.width, static_cast<unsigned>(end - value));
    at = end + 1;
  }
  return c;
}

std::vector<std::string> texts(const series::Channel& c, bool times = false) {
  std::vector<std::string> out;
  for (const series::Value& v : times ? c.times : c.values)
    out.emplace_back(c.bytes.substr(v.offset, v.length));
  return out;
}

TEST(ToTarget, ConvertsCopiesOrLeavesEachChannel) {
  const std::string file = "-.000010\n12.5\n";
  const std::string pairs = ".000 .016\n.005 -1.\n";
  std::vector<series::Channel> channels = {channel_of(file, "CM/SEC/SEC"),
                                           channel_of(pairs, "G/10"), channel_of(file, "counts"),
                                           channel_of(file, "cm/sec2")};
  std::vector<units::ConvertedText> kept;
  ASSERT_FALSE(units::to_target(channels, units::Target::cm_s2, kept).has_value());
  // The point moved by no place: the same digits, no copy, only the unit's name.
  EXPECT_EQ(channels[0].bytes.data(), file.data());
  EXPECT_EQ(channels[0].unit, "cm/s2");
  EXPECT_EQ(channels[3].bytes.data(), file.data());
  // Counts keep their unit, and their digits.
  EXPECT_EQ(channels[2].bytes.data(), file.data());
  EXPECT_EQ(channels[2].unit, "counts");
  // g/10 times 98.0665 exactly, into a text of its own; the times copied beside the values.
  ASSERT_EQ(kept.size(), 1u);
  const series::Channel& g = channels[1];
  EXPECT_EQ(g.bytes.data(), kept[0].text.get());
  EXPECT_EQ(g.unit, "cm/s2");
  EXPECT_EQ(g.form, series::Form::fixed);  // every value keeps its point: the fast copy
  EXPECT_EQ(texts(g), (std::vector<std::string>{"1.5690640", "-98.0665"}));
  EXPECT_EQ(texts(g, true), (std::vector<std::string>{".000", ".005"}));
  EXPECT_EQ(g.width, 9u);
  EXPECT_EQ(g.line, "Chan 1");
  EXPECT_EQ(g.interval, "");
  // Metres to centimetres can take the point away: then no longer the fixed form.
  const std::string metres = "1.25\n12.\n";
  std::vector<series::Channel> displ = {channel_of(metres, "m", series::Quantity::displ)};
  ASSERT_FALSE(units::to_target(displ, units::Target::cm, kept).has_value());
  EXPECT_EQ(texts(displ[0]), (std::vector<std::string>{"125", "1200"}));
  EXPECT_EQ(displ[0].form, series::Form::any);
}

TEST(ToTarget, RefusesAtTheRecordThatSaysWhy) {
  const std::string file = "1.5\n2.5\n";
  const std::string long_value = "1.5\n2.5\n1" + std::string(40, '0') + ".5\n";
  const struct {
    series::Channel channel;
    units::Target target;
    std::size_t record;
    const char* what;
  } cases[] = {
      {channel_of(file, "furlong"), units::Target::g, 1,
       "unit 'furlong' is not one this program knows: its values cannot be written in g"},
      {channel_of(file, "cm", series::Quantity::displ), units::Target::g, 1,
       "displacement in 'cm' cannot be written in g"},
      {channel_of(file, "cm/sec"), units::Target::m_s, 1,
       "acceleration in 'cm/sec', a unit of velocity"},
      {channel_of(long_value, "cm/sec2"), units::Target::m_s2, 3,
       "value '10000000000000000000000000000000000000000.5' cannot be converted to m/s2 (more "
       "than 40 digits, or its exponent)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<series::Channel> channels = {c.channel};
    std::vector<units::ConvertedText> kept;
    const auto refusal = units::to_target(channels, c.target, kept);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->record, c.record);
    EXPECT_EQ(refusal->what, c.what);
  }
}

}  // namespace
