// The exact peak: magnitudes compared by their digits, the peak of channels of every shape
// against an independent reading, the time of a row, and the agreement of a stated peak.
#include "metadata/peak.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "series/table.hpp"
#include "tests/metadata/metadata_files.hpp"
#include "v2/reader.hpp"

namespace {

using metadata::Agreement;
using metadata_test::have;
using metadata_test::real_path;

TEST(Magnitude, ComparedByDigits) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"77.280340", "-77.280339", 1},
      {"-9.643590", "13.350390", -1},
      {".5", "0.5", 0},
      {"-.5", "+0.50000", 0},
      {"0.05", ".5", -1},
      {"007.1", "7.10", 0},
      {"10", "9.999999", 1},
      {"100.", "99.9", 1},
      {"0.000", "-.000", 0},
      {"0", "0.000001", -1},
      {"3.437285e-04", "0.0003437285", 0},
      {"-.8075668E-03", "-.8075669E-03", -1},
      {".102E 01", "1.02", 0},
      {"1E+2", "99", 1},
      {"1e-2", ".01", 0},
      {"12345678901234567890.5", "12345678901234567890.49", 1},
      {"0.00000000000000000001", "1e-20", 0},
      {"5e999999999999", "4e999999999999", 1},
      {"982416", "-985881", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int got = metadata::compare_magnitude(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
    const int back = metadata::compare_magnitude(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

// An independent reading of |x|: the number written out in fixed point with 80 digits on each
// side of the point (exponents here stay within 40), so that magnitudes compare as text.
std::string fixed_point(std::string_view n) {
  std::string digits;
  long point = -1;
  long exponent = 0;
  std::size_t i = 0;
  if (n[i] == '-' || n[i] == '+') ++i;
  for (; i < n.size() && n[i] != 'e' && n[i] != 'E'; ++i) {
    if (n[i] == '.') {
      point = static_cast<long>(digits.size());
    } else {
      digits += n[i];
    }
  }
  if (i < n.size()) exponent = std::stol(std::string(n.substr(i + 1)));
  if (point < 0) point = static_cast<long>(digits.size());
  point += exponent;
  std::string out(160, '0');
  for (std::size_t k = 0; k < digits.size(); ++k) {
    out[static_cast<std::size_t>(80 - point + static_cast<long>(k))] = digits[k];
  }
  return out;
}

std::size_t reference_peak(const series::Channel& c) {
  std::size_t at = 0;
  std::string best = fixed_point(c.text(0));
  for (std::size_t i = 1; i < c.values.size(); ++i) {
    std::string x = fixed_point(c.text(i));
    if (x > best) {
      best = x;
      at = i;
    }
  }
  return at;
}

// A channel of the numbers in `texts`, one blank apart, the first at the file's first byte and
// the last at its end: reads near both ends of the bytes are exercised.
struct Built {
  std::string bytes;
  series::Channel channel;
};

Built build(const std::vector<std::string>& texts) {
  Built b;
  for (const std::string& t : texts) b.bytes += (b.bytes.empty() ? "" : " ") + t;
  b.channel.bytes = b.bytes;
  b.channel.interval = ".01";
  b.channel.form = series::Form::any;
  std::size_t at = 0;
  for (const std::string& t : texts) {
    if (at != 0) ++at;
    b.channel.values.emplace_back(static_cast<std::uint32_t>(at),
                                  static_cast<std::uint32_t>(t.size()));
    at += t.size();
  }
  return b;
}

TEST(Peak, SmallChannels) {
  struct Case {
    std::vector<std::string> values;
    std::size_t peak;
  };
  const Case cases[] = {
      {{"-.000010"}, 0},
      {{"1.000", "-2.500", ".250"}, 1},
      {{"2.500", "-2.500"}, 0},         // the first of equal magnitudes
      {{".000", "-.000", "0.000"}, 0},  // zeros only
      {{"-.000010", ".000020", "-.000020"}, 1},
      {{"9.999999", "10.000000", "-9.999999"}, 1},
      {{"77.280340", "123.4", "-77.280341"}, 1},  // a value of another shape
      {{"1.5", "+2.5", "-2.4"}, 1},
      {{"0.9", "00.95", ".94"}, 1},  // leading zeros before the point
      {{"5.", "7.", "-7.5"}, 2},
      {{"12", "-13", "7"}, 1},  // integers
      {{"3.437285e-04", "-3.5e-04", "3.4e-03"}, 2},
      {{".8075668E-03", "-.8075668E-02", ".1E-01"}, 2},
      {{".102E 01", "-.101E+01", ".9E 00"}, 0},
      {{"1.5E+00", "2.5", "-2.49E+00"}, 1},  // exponent and fixed mixed
      {{"-982416", "-985881", "985880"}, 1},
      {{"-.000023", "1.0", ".0E0009"}, 1},  // a zero with an exponent, shaped like the first
      {{"-.000023", ".0E0009"}, 0},
  };
  for (const Case& c : cases) {
    Built b = build(c.values);
    SCOPED_TRACE(b.bytes);
    EXPECT_EQ(metadata::peak_index(b.channel), c.peak);
    EXPECT_EQ(reference_peak(b.channel), c.peak);  // the reference agrees with the table
  }
  series::Channel empty;
  EXPECT_FALSE(metadata::peak_index(empty));
}

// Values of random shapes: mostly one shape per channel (as files write them), with values of
// other shapes, zeros, leading zeros, signs and exponents among them.
std::string random_value(std::mt19937_64& g, int decimals, int exponent_digits) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string s;
  const int sign = pick(g);
  if (sign < 40) s += '-';
  if (sign == 99) s += '+';
  int whole = pick(g) < 10 ? 0 : std::uniform_int_distribution<int>(0, 4)(g);
  if (pick(g) < 3) decimals = std::uniform_int_distribution<int>(0, 9)(g);  // another shape
  const int r = pick(g);
  if (r < 15) {
    s += '.';
  } else if (r < 25) {
    s += "0.";
  } else if (r < 27) {
    s += "00" + std::to_string(pick(g) % 10) + ".";
  } else {
    for (int k = 0; k < whole; ++k)
      s += static_cast<char>('0' + (k == 0 ? 1 + pick(g) % 9 : pick(g) % 10));
    if (whole == 0) s += '0';
    s += '.';
  }
  const bool quiet = pick(g) < 30;
  for (int k = 0; k < decimals; ++k)
    s += static_cast<char>('0' + (quiet && k < 3 ? 0 : pick(g) % 10));
  if (s.back() == '.' && decimals == 0 && pick(g) < 50) s.pop_back();  // an integer
  if (s == "-" || s == "+" || s.empty()) s += '0';
  if (s.back() == '.' || s.back() == '-' || s.back() == '+') s += '0';
  if (exponent_digits > 0) {
    s += pick(g) < 50 ? 'E' : 'e';
    const int e = std::uniform_int_distribution<int>(-9, 9)(g);
    s += e < 0 ? '-' : (pick(g) < 80 ? '+' : ' ');
    std::string digits = std::to_string(e < 0 ? -e : e);
    s += std::string(static_cast<std::size_t>(exponent_digits) - digits.size(), '0') + digits;
  }
  return s;
}

TEST(Peak, RandomChannelsAgainstAnIndependentReading) {
  std::mt19937_64 g(20240101);
  for (int round = 0; round < 3000; ++round) {
    const int decimals = std::uniform_int_distribution<int>(0, 9)(g);
    const int exponent_digits = round % 4 == 3 ? 1 + round % 3 : 0;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 60)(g);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i) texts.push_back(random_value(g, decimals, exponent_digits));
    Built b = build(texts);
    ASSERT_EQ(metadata::peak_index(b.channel), reference_peak(b.channel)) << b.bytes;
  }
}

// The table writer finds the peak of a column of the fixed form while it writes the rows, in
// pieces as small as it takes: the same value as the independent reading, for the small cases
// and for random channels of mostly one shape (every value with its point, as the form has it).
TEST(Peak, FoundByTheTableWriterAsItWrites) {
  std::vector<std::vector<std::string>> channels = {
      {"-.000010"},
      {"1.000", "-2.500", ".250"},
      {"2.500", "-2.500"},
      {".000", "-.000", "0.000"},
      {"-.000010", ".000020", "-.000020"},
      {"9.999999", "10.000000", "-9.999999"},
      {"77.280340", "123.4", "-77.280341"},
      {"1.5", "+2.5", "-2.4"},
      {"0.9", "00.95", ".94"},
      {"5.", "7.", "-7.5"},
      {".0123", "-0.0456", "0.0455", "-.0456"},
      {"-1.000", "0.999", "-0.9999"},
      // Below one: the decimals compared as one number while the peak is below one too.
      {"-.000010", "0.000011", ".000009", "-0.000011", "0.000100"},
      {".5", "0.4", "-.6", "0.60"},
      {"0.0000001", "-.0000002", "0.0000002", "-0.0000001"},
      {"0.00000001", ".00000002", "-0.00000002"},
      {".000", "0.001", "-.001", "1.000", "0.999"},
  };
  std::mt19937_64 g(20261215);
  for (int round = 0; round < 500; ++round) {  // values below one, each written one of four ways
    const int decimals = std::uniform_int_distribution<int>(1, 8)(g);
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 60)(g);
    std::vector<std::string> texts;
    while (texts.size() < n) {
      static const char* const kHeads[] = {"0.", ".", "-0.", "-."};
      std::string t = kHeads[std::uniform_int_distribution<int>(0, 3)(g)];
      for (int d = 0; d < decimals; ++d) {
        // Mostly small digits, so that leading zeros and ties are common.
        t += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 2)(g) *
                                         std::uniform_int_distribution<int>(0, 4)(g));
      }
      texts.push_back(t);
    }
    channels.push_back(texts);
  }
  for (int round = 0; round < 500; ++round) {  // one shape: as many digits, few of them
    const int whole = std::uniform_int_distribution<int>(1, 4)(g);
    const int decimals = std::uniform_int_distribution<int>(1, 7)(g);
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 60)(g);
    std::vector<std::string> texts;
    while (texts.size() < n) {
      std::string t = std::uniform_int_distribution<int>(0, 1)(g) ? "-" : "";
      for (int d = 0; d < whole + decimals; ++d) {
        if (d == whole) t += '.';
        static const char kDigits[] = "0199";  // ties, leading zeros and near ties are common
        t += kDigits[std::uniform_int_distribution<int>(0, 3)(g)];
      }
      texts.push_back(t);
    }
    channels.push_back(texts);
  }
  for (int round = 0; round < 2000; ++round) {
    const int decimals = std::uniform_int_distribution<int>(1, 9)(g);
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 60)(g);
    std::vector<std::string> texts;
    while (texts.size() < n) {
      std::string t = random_value(g, decimals, 0);
      if (t.find('.') != std::string::npos) texts.push_back(t);
    }
    channels.push_back(texts);
  }
  for (const std::vector<std::string>& values : channels) {
    Built b = build(values);
    SCOPED_TRACE(b.bytes);
    b.channel.form = series::Form::fixed;
    b.channel.width = 0;
    std::set<std::size_t> tails;  // each value's point from its end
    for (const std::string& v : values) {
      b.channel.width = std::max<unsigned>(b.channel.width, static_cast<unsigned>(v.size()));
      tails.insert(v.size() - v.find('.'));
    }
    // Without the reader's promise of one number of decimals, and with it where it holds.
    for (bool promise : {false, true}) {
      if (promise && tails.size() != 1) continue;
      b.channel.point_from_end = promise ? static_cast<unsigned>(*tails.begin()) : 0;
      series::TableWriter writer({&b.channel});
      writer.find_peaks();
      std::string table(writer.min_capacity(), '\0');
      while (!writer.done()) writer.write(table.data(), table.size());
      ASSERT_EQ(writer.peak(0), reference_peak(b.channel)) << promise;
    }
  }
}

TEST(Peak, RealFilesByHand) {
  const char* file = "coalinga1983-36456/ce36456p_CE36456.V2";
  if (!have(file)) GTEST_SKIP() << "no real file at " << real_path(file);
  const std::string bytes = test_support::read_file(real_path(file));
  const v2::Reading r = v2::read_v2(bytes, series::Quantity::accel);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  // The largest |value| of each channel (PROVENANCE.md: sample 548, 585 and 388, from 1).
  const std::pair<std::size_t, const char*> peaks[] = {
      {547, "-267.957"}, {584, "-94.805"}, {387, "-256.231"}};
  for (std::size_t c = 0; c < 3; ++c) {
    const auto i = metadata::peak_index(r.channels[c]);
    ASSERT_TRUE(i);
    EXPECT_EQ(*i, peaks[c].first);
    EXPECT_EQ(r.channels[c].text(*i), peaks[c].second);
    EXPECT_EQ(*i, reference_peak(r.channels[c]));
  }
}

TEST(TimeAt, AsTheTimeColumnWritesIt) {
  const char* intervals[] = {".005", "0.010", ".0050",      "1",   "5.",
                             "0.25", "12.5",  ".001953125", "007", "00.5"};
  for (const char* interval : intervals) {
    SCOPED_TRACE(interval);
    series::TimeColumn column(interval);
    char buffer[128];
    for (std::size_t row = 0; row < 20050; ++row) {
      const std::size_t len = column.next(buffer);
      if (row < 50 || row % 997 == 0 || row > 20000) {
        ASSERT_EQ(metadata::time_at(interval, row), std::string(buffer, len)) << row;
      }
    }
  }
  EXPECT_EQ(metadata::time_at(".005", 6117), "30.585");
  EXPECT_EQ(metadata::time_at(".0050", 673), "3.3650");
  EXPECT_EQ(metadata::time_at("0.001", 4294967295u), "4294967.295");
}

TEST(Agreement, ToTheStatedDecimals) {
  struct Case {
    const char* stated;
    const char* value;
    bool agrees;
  };
  const Case cases[] = {
      {"77.280", "77.280340", true},
      {"77.281", "77.280340", false},
      {"-267.957", "-267.957", true},
      {"267.957", "-267.957", false},  // the sign counts
      {"0.165", ".1653718", true},
      {".165", "0.1655", true},  // a tie: both roundings agree
      {".166", "0.1655", true},
      {".166", "0.16550001", true},
      {".165", "0.16550001", false},
      {".166", "0.16549999", false},
      {"-0.055", "-.0549", true},
      {"0.000", "-.0004", true},  // zero has no sign
      {"-0.000", ".0004", true},
      {"0.000", ".0005", true},
      {"0.001", ".0005", true},
      {"0.000", ".0006", false},
      {"985881", "-985881", false},
      {"985881", "985880.6", true},
      {"1000", "999.5", true},
      {"99.9", "99.96", false},
      {"100.0", "99.96", true},
      {"-6.852", "-6.851512", true},
      {"-0.359", "-.3585328E+00", true},
      {"0.000", "1e-300", true},
      {"10", "1E+1", true},
      {"10", "1E+2", false},
      {"5", "4.5E+00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stated) + " vs " + c.value);
    EXPECT_EQ(metadata::agrees_to_decimals(c.stated, c.value), c.agrees);
  }
}

TEST(Agreement, OfAStatedPeakWithAColumn) {
  Built b = build({"1.000", "-2.500", "2.500", ".250"});
  const series::Channel& c = b.channel;
  const std::size_t peak = *metadata::peak_index(c);
  EXPECT_EQ(peak, 1u);
  EXPECT_EQ(metadata::stated_peak_agreement("-2.50", c, peak), Agreement::agrees);
  // The file chose the other of two equal magnitudes.
  EXPECT_EQ(metadata::stated_peak_agreement("2.5", c, peak), Agreement::agrees);
  EXPECT_EQ(metadata::stated_peak_agreement("2.6", c, peak), Agreement::disagrees);
  Built n = build({"1.000", "-2.500", "2.400"});
  // Written without sign, the magnitude of a negative peak; with a sign, a disagreement.
  EXPECT_EQ(metadata::stated_peak_agreement("2.5", n.channel, 1), Agreement::magnitude_only);
  EXPECT_EQ(metadata::stated_peak_agreement("-2.4", n.channel, 1), Agreement::disagrees);
}

}  // namespace
