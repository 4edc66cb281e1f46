// Editing of output fields: the fixed-point field of table rows, the real and integer items of
// list-style writes. Rows pin the chosen values; the oracle tests compare with the C library's
// formatting over large sets of single-precision values.
#include "recordio/field_edit.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/exhaustive/fixed_field_reference.hpp"

namespace {

using recordio::wrt_F;

std::string describe(float v) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.9g (bits 0x%08x)", static_cast<double>(v),
                std::bit_cast<std::uint32_t>(v));
  return buf;
}

std::string edit(float value, int w, int d) {
  std::string field(static_cast<std::size_t>(w), '?');
  wrt_F(value, w, d, field.data());
  return field;
}

struct FieldCase {
  float value;
  int w;
  int d;
  const char* want;
};

void expect_fields(std::initializer_list<FieldCase> rows) {
  for (const FieldCase& c : rows) {
    SCOPED_TRACE(describe(c.value) + " w=" + std::to_string(c.w) + " d=" + std::to_string(c.d));
    EXPECT_EQ(edit(c.value, c.w, c.d), c.want);
  }
}

const float kNegativeNan = std::bit_cast<float>(0xffc00000u);

TEST(FixedField, TableValues) {
  expect_fields({
      {0.0f, 10, 3, "     0.000"},
      {-0.0004f, 10, 3, "     0.000"},
      {0.5f, 10, 3, "     0.500"},
      {-0.123f, 10, 3, "    -0.123"},
      {123456.789f, 10, 3, "123456.789"},
      {-123456.789f, 10, 3, "**********"},
      {59.98f, 7, 3, " 59.980"},
      {-0.123f, 7, 3, " -0.123"},
      {-9999.999f, 10, 3, " -9999.999"},
  });
}

TEST(FixedField, SignAndRounding) {
  expect_fields({
      {-0.0f, 10, 3, "     0.000"},     // negative zero gets no sign
      {-0.0004f, 7, 3, "  0.000"},      // rounds to zero: no sign
      {-0.0005f, 10, 3, "    -0.001"},  // slightly more than 0.0005 in magnitude
      {-1e-45f, 10, 3, "     0.000"},   // smallest subnormal
      {0.0625f, 10, 3, "     0.062"},   // exact ties go to the even digit
      {0.1875f, 10, 3, "     0.188"},
      {-0.0625f, 10, 3, "    -0.062"},
      {999999.9375f, 10, 3, "999999.938"},  // a tie at full width
      {0.5f, 7, 0, "     0."},              // the point is always written
      {-0.5f, 7, 0, "     0."},
      {1.5f, 7, 0, "     2."},
      {2.5f, 7, 0, "     2."},
  });
}

TEST(FixedField, WidthLimits) {
  expect_fields({
      {999999.875f, 10, 3, "999999.875"},  // fills the field, no blank before it
      {-99999.992f, 10, 3, "-99999.992"},
      {999999.999f, 10, 3, "**********"},  // stored as 1000000
      {-99999.999f, 10, 3, "**********"},  // stored as -100000
      {1234567.0f, 10, 3, "**********"},
      {FLT_MAX, 10, 3, "**********"},
      {999.999f, 7, 3, "999.999"},
      {-999.999f, 7, 3, "*******"},
      {10000.0f, 7, 3, "*******"},
      {-0.5f, 5, 3, "-.500"},  // one short: the leading 0 goes
      {0.5f, 4, 3, ".500"},
      {-0.5f, 6, 3, "-0.500"},  // it stays whenever it fits
      {-0.5f, 4, 3, "****"},    // two short
      {0.9996f, 5, 3, "1.000"},
      {-0.9996f, 5, 3, "*****"},  // rounded up to 1: no leading 0 to drop
      {0.123456789f, 10, 9, ".123456791"},
      {-0.123456789f, 10, 9, "**********"},
  });
}

// The digits of a value that is not a number are the C library's; the sign follows the value.
TEST(FixedField, NotANumberAndInfinity) {
  expect_fields({
      {NAN, 10, 3, "       nan"},
      {kNegativeNan, 10, 3, "       nan"},
      {INFINITY, 10, 3, "       inf"},
      {INFINITY, 7, 0, "    inf"},
      {-INFINITY, 10, 3, "      -inf"},
  });
}

// Single-precision values around every kind of boundary of the editor.
std::vector<float> value_grid() {
  std::vector<float> v = {0.0f,    -0.0f,    INFINITY,     -INFINITY,   NAN,
                          FLT_MAX, -FLT_MAX, FLT_MIN,      -FLT_MIN,    FLT_TRUE_MIN,
                          1e-45f,  -1e-45f,  999999.875f,  -99999.992f, 999999.9375f,
                          1e6f,    -1e5f,    kNegativeNan, 0.0005f,     -0.0005f};
  auto with_neighbours = [&v](float x) {
    for (float y : {x, std::nextafter(x, 0.0f), std::nextafter(x, INFINITY)}) {
      v.push_back(y);
      v.push_back(-y);
    }
  };
  for (int e = -149; e <= 127; ++e) with_neighbours(std::ldexp(1.0f, e));
  for (int e = -45; e <= 38; ++e)
    with_neighbours(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  // Thousandths and the ties between them, where three decimals round.
  for (int k = 0; k <= 20000; ++k) {
    with_neighbours(static_cast<float>(k / 1000.0));
    with_neighbours(static_cast<float>((k + 0.5) / 1000.0));
  }
  // Odd multiples of 1/1024 are exact decimal ties for 0, 1, 3, 6 and 9 decimals.
  for (int j = 1; j < (1 << 15); j += 2) with_neighbours(std::ldexp(static_cast<float>(j), -10));
  std::mt19937 gen(20240611);
  for (int i = 0; i < 200000; ++i)
    v.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(gen())));
  return v;
}

const std::vector<float>& grid() {
  static const std::vector<float> g = value_grid();
  return g;
}

TEST(FixedField, AgreesWithReferenceEditorOverGrid) {
  int mismatches = 0;
  for (float x : grid()) {
    for (int w : {7, 10}) {
      for (int d : {0, 1, 3, 6, 9}) {
        std::string want(static_cast<std::size_t>(w), '?');
        reference::fixed_field(x, w, d, want.data());
        std::string got = edit(x, w, d);
        if (got != want && ++mismatches <= 20) {
          ADD_FAILURE() << describe(x) << " w=" << w << " d=" << d << ": got \"" << got
                        << "\", want \"" << want << "\"";
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "over " << grid().size() << " values";
}

TEST(FixedText, AgreesWithSnprintfForWidenedFloats) {
  int mismatches = 0;
  char got[400];
  char want[400];
  for (float x : grid()) {
    double m = std::fabs(static_cast<double>(x));
    for (int d : {0, 1, 2, 3, 6, 9, 10, 17, 30}) {
      std::size_t n = recordio::fixed_text(m, d, got);
      std::snprintf(want, sizeof want, "%#.*f", d, m);
      if (std::string(got, n) != want && ++mismatches <= 20) {
        ADD_FAILURE() << describe(x) << " d=" << d << ": got \"" << std::string(got, n)
                      << "\", want \"" << want << "\"";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

std::string real_item(double v) {
  char out[recordio::kRealItemMax];
  return std::string(out, recordio::l_g(v, out));
}

TEST(RealItem, Renders) {
  struct Case {
    double value;
    const char* want;
  };
  static const Case kCases[] = {
      {0.02f, "  0.0199999996"},
      {0.1f, "  0.100000001"},
      {1e10, "  1.E+10"},
      {1e9, "  1.E+09"},  // nine digits before the point already ask for the exponent
      {999999999.5, "  1.E+09"},
      {123456789.0, "  123456789."},
      {123456789.0f, "  123456792."},
      {100.0, "  100."},
      {1e-5, "  1.E-05"},
      {1e-5f, "  9.99999975E-06"},
      {0.0001, "  0.0001"},
      {-2.5, " -2.5"},
      {0.0, "  0."},
      {-0.0, "  0."},
      {1e300, "  1.E+300"},
      {-1e-300, " -1.E-300"},
      {5e-324, "  4.94065646E-324"},
      {FLT_MAX, "  3.40282347E+38"},
      {-DBL_MAX, " -1.79769313E+308"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(real_item(c.value), c.want);
  }
}

// " ", the sign or a blank, "%.9G" of the magnitude with a point before the exponent or at the end.
std::string reference_real_item(double v) {
  char g[64];
  std::snprintf(g, sizeof g, "%.9G", std::fabs(v));
  std::string_view digits = g;
  std::string item = v < 0 ? " -" : "  ";
  std::size_t e = digits.find('E');
  item += digits.substr(0, e);
  if (digits.find('.') == std::string_view::npos) item += '.';
  if (e != std::string_view::npos) item += digits.substr(e);
  return item;
}

TEST(RealItem, AgreesWithSnprintfOverGrid) {
  std::vector<double> values(grid().begin(), grid().end());
  std::mt19937_64 gen(7);
  for (int i = 0; i < 100000; ++i) values.push_back(std::bit_cast<double>(gen()));
  for (int e = -9; e <= 10; ++e) {
    for (double m : {1.0, 9.99999999, 9.999999995, 9.9999999949, 5.000000005}) {
      values.push_back(m * std::pow(10.0, e));
    }
  }
  int mismatches = 0;
  for (double v : values) {
    std::string want = reference_real_item(v);
    std::string got = real_item(v);
    if (got != want && ++mismatches <= 20) {
      ADD_FAILURE() << v << ": got \"" << got << "\", want \"" << want << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0) << "over " << values.size() << " values";
}

TEST(IntegerItem, DigitsOfTheMagnitude) {
  struct Case {
    std::int64_t value;
    const char* want;
  };
  static const Case kCases[] = {
      {0, "0"},
      {3000, "3000"},
      {-3000, "3000"},
      {-1, "1"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "9223372036854775808"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    char out[recordio::kIntDigitsMax];
    EXPECT_EQ(std::string(out, recordio::f__icvt(c.value, out)), c.want);
  }
}

}  // namespace
