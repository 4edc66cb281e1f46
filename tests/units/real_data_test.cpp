// Conversions of the values of real files, each against an expectation computed here by other
// means: integers of the last decimal place and the point placed by hand; or the string judge.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"
#include "tests/units/decimal_oracle.hpp"
#include "units/unit.hpp"
#include "v2/reader.hpp"

namespace {

using units::Target;

std::string converted(std::string_view number, const units::Conversion& c) {
  std::string out(units::max_length(c, number.size()), '#');
  out.resize(units::convert(number, c, out.data()));
  return out;
}

units::Conversion conversion(std::string_view unit, Target target) {
  const units::Plan p = units::plan(units::unit_of(unit), target);
  EXPECT_EQ(p.verdict, units::Verdict::convert) << unit;
  return p.conversion;
}

// A fixed-point field as a signed integer of its last decimal place, and its decimals.
struct Fixed {
  bool negative = false;
  std::uint64_t units = 0;
  int decimals = 0;
};

Fixed fixed_of(std::string_view field) {
  Fixed f;
  bool point = false;
  for (char c : field) {
    if (c == '-') f.negative = true;
    if (c == '.') point = true;
    if (c >= '0' && c <= '9') {
      f.units = f.units * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++f.decimals;
    }
  }
  return f;
}

// An integer of the last decimal place written with `decimals` decimals.
std::string with_point(bool negative, std::uint64_t units, int decimals) {
  std::string digits = std::to_string(units);
  if (digits.size() <= static_cast<std::size_t>(decimals)) {
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  }
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

bool have_data(std::string& data) {
  data = test_support::shared_data_dir();
  struct stat st;
  return ::stat(data.c_str(), &st) == 0;
}

// A record of touching six-decimal fields (CE89146.V2, record 782), in m/s²: the point moved
// two places by hand.
TEST(RealValues, MetresPerSecondSquaredOnTouchingFields) {
  const std::string record =
      "  3.088975  -.708301 -5.193637 -9.643590-13.350390-15.788900-16.671570-15.929820";
  const char* by_hand[] = {"0.03088975",  "-0.00708301", "-0.05193637", "-0.09643590",
                           "-0.13350390", "-0.15788900", "-0.16671570", "-0.15929820"};
  const units::Conversion c = conversion("cm/sec2", Target::m_s2);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(converted(trimmed(std::string_view(record).substr(i * 10, 10)), c), by_hand[i]);
  }
  std::string data;
  if (!have_data(data)) GTEST_SKIP() << "no real files at " << data;
  const std::string bytes = test_support::read_file(data + "/v2/CE89146.V2");
  EXPECT_EQ(test_support::split_records(bytes)[781], record);
}

// Every value of the newer V2 files, each quantity in metres: the same digits, the point two
// places further left, as computed here on integers.
TEST(RealValues, EveryV2ValueInMetres) {
  std::string data;
  if (!have_data(data)) GTEST_SKIP() << "no real files at " << data;
  const Target targets[] = {Target::m_s2, Target::m_s, Target::m};
  const series::Quantity quantities[] = {series::Quantity::accel, series::Quantity::veloc,
                                         series::Quantity::displ};
  for (const char* name :
       {"v2/CE89146.V2", "v2/CE58667.V2", "imperialvalley1979-01336/CHAN01.V2"}) {
    const std::string bytes = test_support::read_file(data + "/" + name);
    std::size_t values = 0;
    for (int q = 0; q < 3; ++q) {
      const v2::Reading r = v2::read_v2(bytes, quantities[q]);
      ASSERT_FALSE(r.refusal) << name;
      for (const series::Channel& channel : r.channels) {
        const units::Conversion c = conversion(channel.unit, targets[q]);
        for (std::size_t i = 0; i < channel.values.size(); ++i) {
          const Fixed f = fixed_of(channel.text(i));
          const std::string want = with_point(f.negative, f.units, f.decimals + 2);
          const std::string got = converted(channel.text(i), c);
          if (got != want) {
            ADD_FAILURE() << name << " value " << i << " \"" << channel.text(i) << "\": " << got;
            return;
          }
          ++values;
        }
      }
    }
    EXPECT_GT(values, 3000u) << name;
  }
}

// Every acceleration of the V2 files in g, judged by the string judge.
TEST(RealValues, EveryV2AccelerationInG) {
  std::string data;
  if (!have_data(data)) GTEST_SKIP() << "no real files at " << data;
  for (const char* name : {"v2/CE89146.V2", "coalinga1983-36456/ce36456p_CE36456.V2"}) {
    const std::string bytes = test_support::read_file(data + "/" + name);
    const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
    ASSERT_FALSE(r.refusal) << name;
    for (const series::Channel& channel : r.channels) {
      const units::Conversion c = conversion(channel.unit, Target::g);
      ASSERT_EQ(c.operation, units::Operation::divide);
      for (std::size_t i = 0; i < channel.values.size(); ++i) {
        const std::string got = converted(channel.text(i), c);
        const std::string why =
            oracle::check_quotient(*oracle::read(channel.text(i)), c.multiplier, c.exponent, got);
        if (!why.empty()) {
          ADD_FAILURE() << name << " \"" << channel.text(i) << "\": " << got << ": " << why;
          return;
        }
      }
    }
  }
}

// The values of the records after a descriptor up to the channel's end line, cut by columns.
std::vector<std::string> fields_after(const std::vector<std::string>& records, std::size_t first,
                                      std::size_t width, std::size_t per_record) {
  std::vector<std::string> fields;
  for (std::size_t r = first; r < records.size() && records[r].rfind("/&", 0) != 0; ++r) {
    for (std::size_t f = 0; f < per_record && (f + 1) * width <= records[r].size(); ++f) {
      fields.push_back(trimmed(std::string_view(records[r]).substr(f * width, width)));
    }
  }
  return fields;
}

// A V1 file in g (8f9.6) to cm/s² and m/s²: micro-g times 980665, with nine and eleven decimals.
TEST(RealValues, V1FileFromGToCentimetresAndMetres) {
  std::string data;
  if (!have_data(data)) GTEST_SKIP() << "no real files at " << data;
  const std::vector<std::string> records =
      test_support::split_records(test_support::read_file(data + "/v1/CE89146.V1"));
  std::size_t channels = 0;
  for (std::size_t d = 0; d < records.size(); ++d) {
    const std::size_t at = records[d].find("in units of ");
    if (at == std::string::npos) continue;
    const std::size_t from = at + 12;
    const std::string unit = records[d].substr(from, records[d].find("Format") - from);
    const units::Conversion to_cm = conversion(unit, Target::cm_s2);
    const units::Conversion to_m = conversion(unit, Target::m_s2);
    const std::vector<std::string> fields = fields_after(records, d + 1, 9, 8);
    ASSERT_EQ(fields.size(), 13200u);
    for (const std::string& field : fields) {
      const Fixed f = fixed_of(field);
      ASSERT_EQ(f.decimals, 6) << field;
      const std::uint64_t product = f.units * 980665;
      ASSERT_EQ(converted(field, to_cm), with_point(f.negative, product, 9)) << field;
      ASSERT_EQ(converted(field, to_m), with_point(f.negative, product, 11)) << field;
    }
    ++channels;
  }
  EXPECT_EQ(channels, 3u);
}

// The older V1 layout in g/10 (time-value pairs, 10F7.3): to g the point moves one place; to
// cm/s² thousandths of g/10 times 980665, with seven decimals.
TEST(RealValues, OldV1FileFromTenthsOfG) {
  std::string data;
  if (!have_data(data)) GTEST_SKIP() << "no real files at " << data;
  const std::vector<std::string> records =
      test_support::split_records(test_support::read_file(data + "/v1/NEWPORT.RAW"));
  const std::string& units_line = records[11];  // "UNITS OF UNCOR ACCEL ARE SEC AND G/10. ..."
  const std::size_t from = units_line.find("AND ") + 4;
  const std::string unit = units_line.substr(from, units_line.find("MAX") - from);
  const units::Conversion to_g = conversion(unit, Target::g);
  const units::Conversion to_cm = conversion(unit, Target::cm_s2);
  EXPECT_EQ(to_g.operation, units::Operation::shift);
  const std::vector<std::string> fields = fields_after(records, 27, 7, 10);
  ASSERT_EQ(fields.size(), 2u * 12080);
  for (std::size_t i = 1; i < fields.size(); i += 2) {
    const Fixed f = fixed_of(fields[i]);
    ASSERT_EQ(f.decimals, 3) << fields[i];
    ASSERT_EQ(converted(fields[i], to_g), with_point(f.negative, f.units, 4)) << fields[i];
    ASSERT_EQ(converted(fields[i], to_cm), with_point(f.negative, f.units * 980665, 7))
        << fields[i];
  }
}

}  // namespace
