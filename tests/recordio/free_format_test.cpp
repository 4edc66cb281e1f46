// The free-format scanner over a string: statements of eight single-precision items as the
// component reader issues them, and the conversion of numbers against strtod.
#include "recordio/free_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "recordio/free_format_scan.hpp"
#include "recordio/stream.hpp"
#include "tests/support/recording.hpp"
#include "tests/support/text_source.hpp"

namespace {

using recordio::ListState;
using recordio::ScanStatus;
using test_support::StringSource;

constexpr float kUnchanged = 99.0f;

// The nearest double to a decimal text, rounded to single precision; exponent letters D and d are
// read as e.
float nearest_float(std::string text) {
  std::replace(text.begin(), text.end(), 'D', 'e');
  std::replace(text.begin(), text.end(), 'd', 'e');
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

struct Statement {
  const char* records;  ///< '$' marks where the scan must stop; rows without it do not check
  const char* items;    ///< eight words: the value each item must hold, or _ for unchanged
  int code = 0;
  const char* context = nullptr;
};

// Reads one statement of eight items, each starting at kUnchanged, from a fresh state.
void expect_statements(std::initializer_list<Statement> rows) {
  for (const Statement& row : rows) {
    std::string text = row.records;
    SCOPED_TRACE(test_support::printable(text));
    std::size_t stop = text.find('$');
    if (stop != std::string::npos) text.erase(stop, 1);
    StringSource src{text};
    ListState st;
    float items[8];
    std::fill(std::begin(items), std::end(items), kUnchanged);
    ScanStatus s = recordio::detail::read_items(src, st, 8, items);
    EXPECT_EQ(s.code, row.code);
    EXPECT_STREQ(s.context, row.context);
    std::istringstream want(row.items);
    for (int k = 0; k < 8; ++k) {
      std::string word;
      want >> word;
      float w = word == "_" ? kUnchanged : nearest_float(word);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(items[k]), std::bit_cast<std::uint32_t>(w))
          << "item " << k + 1 << ": got " << items[k] << ", want " << word;
    }
    if (stop != std::string::npos) {
      EXPECT_EQ(src.pos, stop) << "where the scan stopped";
    }
  }
}

constexpr int kBad = 112;
constexpr int kEnd = -1;
constexpr const char* kInvalid = "invalid number";
constexpr const char* kBadCount = "bad repetition count";
constexpr const char* kBadExponent = "exponent field";
constexpr const char* kListIn = "list in";

TEST(FreeFormatStatement, DocumentedRecords) {
  expect_statements({
      {"1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 $9.0\n", "1 2 3 4 5 6 7 8"},
      {"1,2,,4/$\n", "1 2 _ 4 _ _ _ _"},
      {"3*1.5 2*\n7 8 9$\n", "1.5 1.5 1.5 _ _ 7 8 9"},
      {"3* 1.5\n2 3 4 5$\n", "_ _ _ 1.5 2 3 4 5"},
      {"1.5e3 -2.5D-2 .5 -.25 1.0-3 +7 0 00.0$\n", "1500 -0.025 0.5 -0.25 0.001 7 0 0"},
      {"1-2-3 1.5.3 -0.0 05*2.0$\n", "0.01 -3 1.5 0.3 +0 2 2 2"},
      {"1 2\n3 4 5 6 7 8$\n", "1 2 3 4 5 6 7 8"},
      {"1.5x 2 3 4 5 6 7 8\n", "1.5 _ _ _ _ _ _ _", kBad, kInvalid},
      {"1.5*2 3 4 5 6 7 8\n", "1.5 _ _ _ _ _ _ _", kBad, kBadCount},
      {"abc\n", "_ _ _ _ _ _ _ _", kBad, kInvalid},
      {"0*1.0\n", "_ _ _ _ _ _ _ _", kBad, kBadCount},
      {"1.0E \n", "_ _ _ _ _ _ _ _", kBad, kBadExponent},
      {"2*5.0", "5 _ _ _ _ _ _ _", kEnd, kListIn},
  });
}

TEST(FreeFormatStatement, CarriageReturnTabAndOtherCharacters) {
  expect_statements({
      {"\r1 2 3 4 5 6 7 8\n", "_ _ _ _ _ _ _ _", kBad, kInvalid},
      {"1.5\r2 3 4 5 6 7 8\n", "1.5 _ _ _ _ _ _ _", kBad, kInvalid},
      {"1 2 3 4 5 6 7 8$\r9\n", "1 2 3 4 5 6 7 8"},
      {"\t1\t2,\t3 4\t5 6 7 8\t$\n", "1 2 3 4 5 6 7 8"},
      {"-\t5 6 7 8 9 1 2 3\n", "_ _ _ _ _ _ _ _", kBad, kInvalid},
      {"1 2 3 4 5 6 7 8$x\n", "1 2 3 4 5 6 7 8"},
      {"1q5 2 3 4 5 6 7 8\n", "1 _ _ _ _ _ _ _", kBad, kInvalid},
      {"\xe9 1\n", "_ _ _ _ _ _ _ _", kBad, kInvalid},
      {"1 2 3 4 5 6 7 8$\xe9\n", "1 2 3 4 5 6 7 8"},
  });
}

TEST(FreeFormatStatement, EndOfStream) {
  expect_statements({
      {"", "_ _ _ _ _ _ _ _", kEnd, kListIn},
      {"\n\n \t\n", "_ _ _ _ _ _ _ _", kEnd, kListIn},
      {"1 2\n", "1 2 _ _ _ _ _ _", kEnd, kListIn},
      {"1 2 3 4 5 6 7 8$", "1 2 3 4 5 6 7 8"},
      {"1 3*", "1 _ _ _ _ _ _ _", kBad, kInvalid},
  });
}

TEST(FreeFormatStatement, NullsAndSlash) {
  expect_statements({
      {",,,,,,,,$\n", "_ _ _ _ _ _ _ _"},
      {"2*,5 6 7 8 9 10$\n", "_ _ 5 6 7 8 9 10"},
      {"1/$ 2 3\n", "1 _ _ _ _ _ _ _"},
      {"/$1 2\n", "_ _ _ _ _ _ _ _"},
  });
}

TEST(FreeFormatStatement, RepeatCounts) {
  expect_statements({
      {"+3*1 2 3 4 5 6$\n", "1 1 1 2 3 4 5 6"},
      {"0003*1 2 3 4 5 6$\n", "1 1 1 2 3 4 5 6"},
      {"2*-1.5 3*+2 1 .5 4$\n", "-1.5 -1.5 2 2 2 1 0.5 4"},
      {"-3*1\n", "_ _ _ _ _ _ _ _", kBad, kBadCount},
      {"00*1\n", "_ _ _ _ _ _ _ _", kBad, kBadCount},
      {"*1\n", "_ _ _ _ _ _ _ _", kBad, kBadCount},
      {"2*3*4\n", "3 3 _ _ _ _ _ _", kBad, kBadCount},  // a second star ends the number
      // Counts beyond 32 bits saturate instead of wrapping.
      {"99999999999*1.5$\n", "1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5"},
      {"1234567890123456789012345678901234567890*2$\n", "2 2 2 2 2 2 2 2"},
      {"12345678901234567890123456789012345678901*2\n", "_ _ _ _ _ _ _ _", kBad, kBadCount},
  });
}

TEST(FreeFormatStatement, Exponents) {
  expect_statements({
      {"5+2 1.5d+2 2E-1 1e0000000000005 1e99999999 1e-99999999 -1e99999999 7.$\n",
       "500 150 0.2 1e5 inf 0 -inf 7"},
      {"1e100000000\n", "_ _ _ _ _ _ _ _", kBad, kBadExponent},
      {"1e+\n", "_ _ _ _ _ _ _ _", kBad, kBadExponent},
      {"1.5-\n", "_ _ _ _ _ _ _ _", kBad, kBadExponent},
      {"e5\n", "_ _ _ _ _ _ _ _", kBad, kInvalid},  // an exponent letter needs a digit first
      {". 1\n", "_ _ _ _ _ _ _ _", kBad, kInvalid},
  });
}

// One number scanned as a one-item statement; it must equal strtod of its full text, as a
// double and rounded to single precision.
void expect_like_strtod(const std::string& number) {
  SCOPED_TRACE(number);
  const std::string input = number + " ";
  StringSource src{input};
  ListState st;
  float item = kUnchanged;
  ScanStatus s = recordio::detail::read_items(src, st, 1, &item);
  ASSERT_EQ(s.code, 0) << s.context;
  std::string text = number;
  std::replace(text.begin(), text.end(), 'D', 'e');
  std::replace(text.begin(), text.end(), 'd', 'e');
  double want = std::strtod(text.c_str(), nullptr);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(st.f__lx), std::bit_cast<std::uint64_t>(want))
      << "got " << st.f__lx << ", want " << want;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(item),
            std::bit_cast<std::uint32_t>(static_cast<float>(want)));
}

TEST(FreeFormatNumber, FortyDigitBuffer) {
  const std::string zeros50(50, '0');
  for (const std::string& number : {
           // integer digits beyond the 40th only scale the value
           std::string("123456789012345678901234567890123456789012345e-20"),
           std::string("123456789012345678901234567890123456789012345"),
           std::string("-98765432109876543210987654321098765432109876543210D-30"),
           // fraction digits beyond the 40th are dropped
           std::string("0.123456789012345678901234567890123456789012345678"),
           std::string("1234567890.12345678901234567890123456789012345678901234567890"),
           std::string("1.") + zeros50 + "1",
           std::string("9999999999999999999999999999999999999999e-10"),
           // leading zeros, also after the point, are not buffered
           zeros50 + "1.5",
           "-" + zeros50 + "12345678901234567890123456789012345678901234567e-30",
           "0." + zeros50 + "123456789012345678901234567890123456789012345e60",
       }) {
    expect_like_strtod(number);
  }
}

// Numbers of 1 to 40 significant digits with the point anywhere, every exponent letter and both
// signs, over the whole double range and densely around the limits of single precision.
TEST(FreeFormatNumber, AgreesWithStrtod) {
  std::mt19937 gen(1983);
  auto digits = [&gen](int n) {
    std::string s(1, static_cast<char>('1' + gen() % 9));
    while (static_cast<int>(s.size()) < n) s += static_cast<char>('0' + gen() % 10);
    return s;
  };
  const char kLetters[] = {'E', 'e', 'D', 'd'};
  int count = 0;
  auto check = [&](const std::string& mantissa, int exponent) {
    std::string sign = count % 3 == 0 ? "-" : count % 3 == 1 ? "+" : "";
    std::string exp_sign = exponent < 0 ? "-" : count % 2 == 0 ? "+" : "";
    std::string number = sign + mantissa + kLetters[count % 4] + exp_sign;
    ++count;
    expect_like_strtod(number + std::to_string(std::abs(exponent)));
  };
  for (int n = 1; n <= 40; ++n) {
    for (int e = -330; e <= 310; ++e) {
      std::string m = digits(n);
      m.insert(m.begin() + static_cast<std::ptrdiff_t>(gen() % (m.size() + 1)), '.');
      check(m, e);
    }
    for (int e : {-47, -46, -45, -44, -39, -38, -37, 37, 38, 39}) {
      for (int i = 0; i < 40; ++i) {
        std::string m = digits(n);
        m.insert(m.begin() + 1, '.');
        check(m, e);
      }
    }
  }
  EXPECT_GT(count, 40000);
}

}  // namespace
