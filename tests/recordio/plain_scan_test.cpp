// The scanner's fast path for plain values (detail::scan_plain_items), as l_read combines it
// with the general scan, must leave exactly what the general scan alone leaves: the same items,
// the same state, the same position, the same failure. Compared on tricky rows and on random
// statements, with the fast path also cut short of the text as a stream's buffer would be.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "recordio/free_format.hpp"
#include "recordio/free_format_scan.hpp"
#include "recordio/stream.hpp"
#include "tests/support/recording.hpp"
#include "tests/support/text_source.hpp"

namespace {

using recordio::ListState;
using recordio::ScanStatus;
using test_support::TextModeSource;

constexpr float kUnchanged = -7777.0f;

struct Outcome {
  std::vector<float> items;
  ScanStatus status;
  std::size_t pos = 0;
  ListState st;
};

// One statement of `count` items by the general scan alone.
Outcome general(const std::string& text, std::size_t count, const ListState& start) {
  Outcome o{std::vector<float>(count, kUnchanged), {}, 0, start};
  TextModeSource src{text};
  o.status = recordio::detail::read_items(src, o.st, count, o.items.data());
  o.pos = src.pos;
  return o;
}

// The same statement as l_read reads it: plain values from the characters [0, visible) (what a
// buffer holds), the general scan for anything else, item by item.
Outcome combined(const std::string& text, std::size_t visible, std::size_t count,
                 const ListState& start) {
  Outcome o{std::vector<float>(count, kUnchanged), {}, 0, start};
  TextModeSource src{text};
  for (std::size_t k = 0; k < count;) {
    const char* p = text.data() + src.pos;
    const char* end = text.data() + std::max(visible, src.pos);
    k += recordio::detail::scan_plain_items(p, end, o.st, o.items.data() + k, count - k);
    src.pos = static_cast<std::size_t>(p - text.data());
    if (k == count) break;
    o.status = recordio::detail::read_items(src, o.st, 1, o.items.data() + k);
    if (!o.status.ok()) break;
    ++k;
  }
  o.pos = src.pos;
  return o;
}

void expect_same(const std::string& text, std::size_t visible, std::size_t count,
                 const ListState& start = {}) {
  SCOPED_TRACE("text \"" + test_support::printable(text) + "\", visible " +
               std::to_string(visible));
  Outcome a = general(text, count, start);
  Outcome b = combined(text, visible, count, start);
  for (std::size_t k = 0; k < count; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.items[k]), std::bit_cast<std::uint32_t>(b.items[k]))
        << "item " << k << ": " << a.items[k] << " against " << b.items[k];
  }
  EXPECT_EQ(a.status.code, b.status.code);
  EXPECT_EQ(a.status.ok() ? "" : a.status.context, b.status.ok() ? "" : b.status.context);
  EXPECT_EQ(a.pos, b.pos);
  EXPECT_EQ(a.st.f__lcount, b.st.f__lcount);
  EXPECT_EQ(a.st.f__lquit, b.st.f__lquit);
  EXPECT_EQ(a.st.l_eof, b.st.l_eof);
  EXPECT_EQ(a.st.f__ltype, b.st.f__ltype);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.st.f__lx), std::bit_cast<std::uint64_t>(b.st.f__lx));
}

// Statements of one, two and ten items (where each leaves the text matters as much as what it
// reads), with every cut of the text, so that each character is once the first one the fast
// path cannot see.
void expect_same_at_every_cut(const std::string& text) {
  for (std::size_t count : {1, 2, 10}) {
    for (std::size_t visible = 0; visible <= text.size(); ++visible) {
      expect_same(text, visible, count);
    }
  }
}

TEST(PlainScan, RowsOfAComponentFile) {
  expect_same_at_every_cut(
      "     0.075     0.003    -0.153     0.012   -12.130     0.383   290.342     0.480\n");
  expect_same_at_every_cut(
      "     1.527    -2.319     -.525     2.337     2.152     2.167     3.079     5.825\r\n");
  expect_same_at_every_cut("     0.000     0.000\n     0.000\n");  // the statement goes on
}

TEST(PlainScan, ValuesAtTheEdgesOfThePlainForm) {
  const char* const rows[] = {
      "-0.000 0 -0 +0. .0 -.0 0.\n",                           // zeros: +0 whatever the sign
      "1234567890123456789 12345678901234567890\n",            // 19 and 20 digits
      "99999999999999999999 18446744073709551617 1\n",         // 20 digits past 2^64
      "9007199254740991 9007199254740992 9007199254740993\n",  // around 2^53
      "0.0000000000000000001 0.00000000000000000000001 1e-30\n",
      "000000000000000000000001.5 1.5000000000000000000000\n",
      "3.4028235e38 3.4028236e38 1.4e-45 7.0e-46\n",  // float limits, through the general scan
      "0.1 0.2 0.3 0.30000001192092896 16777217 16777216.5\n",
      "  5\t\t6 \t 7,8 , 9,,10\n",                // tabs, commas, nulls
      "1 2/ 3 4\n",                               // a slash ends the statement
      "3*1.5 2* 4\n",                             // repeat counts
      "1.5e3 1.5d3 1.5E-3 1.5D+3 1.5-3 1.5+3\n",  // exponents, with and without a letter
      "1.5x 2\n",                                 // a value ended by a letter
      "1.5.5 2\n",                                // a second point
      "- 5\n",                                    // a sign alone
      ". 5\n",                                    // a point alone
      "5\r 6\r\n 7\n",                            // a lone CR
      "5 \r\n6\r\n\r\n7\n",                       // blanks before a CR LF; empty records
      "5 , 6 ,7\t,\t8,9\n",                       // commas after blanks and tabs
      "12",                                       // no line end at all
      "1 2 3",                                    // the end of the stream inside the statement
      "",
  };
  for (const char* row : rows) expect_same_at_every_cut(row);
}

TEST(PlainScan, StatementsThatDoNotStartAtAFreshItem) {
  ListState counted;
  counted.f__lcount = 2;  // a repeat count still stands for two items
  counted.f__lx = 4.5;
  counted.f__ltype = 1;
  expect_same("1.0 2.0 3.0\n", 12, 3, counted);
  ListState quit;
  quit.f__lquit = true;
  expect_same("1.0 2.0\n", 8, 2, quit);
  ListState ended;
  ended.l_eof = true;
  expect_same("1.0 2.0\n", 8, 2, ended);
}

TEST(PlainScan, RandomStatements) {
  std::mt19937 rng(20240611);
  auto pick = [&](std::initializer_list<const char*> choices) {
    auto i = std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng);
    return std::string(choices.begin()[i]);
  };
  auto digits = [&](int most) {
    std::string d;
    int n = std::uniform_int_distribution<int>(0, most)(rng);
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t tokens = std::uniform_int_distribution<std::size_t>(1, 12)(rng);
    for (std::size_t t = 0; t < tokens; ++t) {
      text += pick({"", " ", "  ", "     ", "\t", "\n", "\r\n", ",", " , ", "\r"});
      switch (rng() % 10) {
        case 0:
          text += pick({"/", "*", "3*", "2*1.5", "x", "-", ".", "+"});
          break;
        case 1:
          text += digits(22) + "." + digits(25);
          break;
        case 2:
          text += pick({"", "-", "+"}) + digits(3) + "." + digits(3) +
                  pick({"e", "E", "d", "D", "e-", "+", "-"}) + digits(3);
          break;
        default:
          text += pick({"", "-", "-", "+"}) + digits(4) + pick({".", ".", ""}) + digits(4);
          break;
      }
    }
    text += pick({"\n", "\r\n", "", " \n"});
    std::size_t count = std::uniform_int_distribution<std::size_t>(1, tokens + 2)(rng);
    std::size_t visible = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
    expect_same(text, text.size(), count);
    expect_same(text, visible, count);
    if (HasFailure()) break;  // one text to look at is enough
  }
}

}  // namespace
