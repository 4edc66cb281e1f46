// Values converted digit by digit: the exact shifts and products with every digit and decimal
// they have, the quotients by standard gravity rounded to one more significant digit, in the
// table's form, exponents kept where the file wrote one.
#include "units/convert.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/units/decimal_oracle.hpp"

namespace {

using units::Conversion;
using units::Operation;

// Identity changes no value but still rewrites the number in the table's form, as the identity
// test shows.
constexpr Conversion kIdentity{Operation::identity, 1, 0};
// A shift with multiplier 1 moves the decimal point by `exponent` places, or changes only the
// exponent where the number writes one; -2 divides by 100.
constexpr Conversion kCmToM{Operation::shift, 1, -2};      // cm/s2 to m/s2, cm to m
constexpr Conversion kMToCm{Operation::shift, 1, 2};       // m/s to cm/s
constexpr Conversion kTenthGToG{Operation::shift, 1, -1};  // g/10 to g
constexpr Conversion kGToCm{Operation::multiply, 980665, -3};
constexpr Conversion kGToM{Operation::multiply, 980665, -5};
constexpr Conversion kTenthGToCm{Operation::multiply, 980665, -4};
// 254 · 10^-2 is 2.54 centimetres per inch.
constexpr Conversion kInToCm{Operation::multiply, 254, -2};
// Divide, as the expectations show, gives x · multiplier · 10^exponent / 980665. Here that is x ·
// 1000 / 980665, or x / 980.665, so -13.350390 gives -0.0136136091.
constexpr Conversion kCmToG{Operation::divide, 1, 3};
constexpr Conversion kMToG{Operation::divide, 1, 5};
// x · 254 · 10 / 980665 equals x · 2.54 / 980.665, so 386.08858 gives 0.999999993.
constexpr Conversion kInToG{Operation::divide, 254, 1};

// "" as the expectation: the number is not converted (convert returns 0).
void expect_converted(const Conversion& c, const std::string& number, const std::string& want) {
  SCOPED_TRACE("number \"" + number + "\"");
  // The buffer is sized by max_length and pre-filled with '#'; ASSERT_LE checks that the reported
  // length never exceeds that bound.
  std::string out(units::max_length(c, number.size()), '#');
  // A return of 0 means the number was refused, so an empty `want` checks that nothing was
  // converted.
  const std::size_t n = units::convert(number, c, out.data());
  ASSERT_LE(n, out.size());
  EXPECT_EQ(out.substr(0, n), want);
}

TEST(Convert, ShiftMovesThePoint) {
  // Two places to the left: a 0 is written before the point, and every input digit is kept.
  expect_converted(kCmToM, "-13.350390", "-0.13350390");
  expect_converted(kCmToM, "  -.708301", "-0.00708301");
  expect_converted(kCmToM, "3.088975", "0.03088975");
  expect_converted(kCmToM, "1234.5", "12.345");
  expect_converted(kCmToM, "+12", "0.12");
  expect_converted(kCmToM, "5.", "0.05");
  // Surplus leading zeros of the integer part are dropped, but the trailing zero of 7.50 stays.
  expect_converted(kCmToM, "007.50", "0.0750");
  // Shifting right past the last decimal leaves no point at all: 1.5 becomes 150.
  expect_converted(kMToCm, "1.5", "150");
  expect_converted(kMToCm, "-2.345678", "-234.5678");
  expect_converted(kMToCm, "0.0001", "0.01");
  expect_converted(kMToCm, "12", "1200");
  expect_converted(kTenthGToG, ".549", "0.0549");
  expect_converted(kTenthGToG, "-.012", "-0.0012");
}

TEST(Convert, ShiftOfAnExponentMovesOnlyTheExponent) {
  // The mantissa's digits stay as written and only the exponent's value changes; it may grow a
  // digit, as 9999 to 10001 shows.
  expect_converted(kCmToM, "3.437285e-04", "3.437285e-06");
  // A blank after E is read as an unsigned exponent, here +1, which becomes -1 after the shift.
  expect_converted(kCmToM, ".102E 01", "0.102E-01");
  expect_converted(kCmToM, "-.961E-03", "-0.961E-05");
  expect_converted(kCmToM, "1E+01", "1E-01");
  expect_converted(kCmToM, "1e1", "1e-1");
  // A point with no digits after it gets a 0: 5.e3 becomes 5.0e1.
  expect_converted(kCmToM, "5.e3", "5.0e1");
  expect_converted(kMToCm, "1e-1", "1e+1");
  expect_converted(kMToCm, "2.5E-0002", "2.5E+0000");
  expect_converted(kCmToM, "1e9999", "1e9997");
  expect_converted(kMToCm, "1e9999", "1e10001");
}

TEST(Convert, MultiplyKeepsEveryDigitOfTheExactProduct) {
  // As many decimals as the value and the factor have together: 980.665 adds three.
  expect_converted(kGToCm, ".079", "77.472535");
  // Six decimals plus the factor's three give nine, trailing zeros included.
  expect_converted(kGToCm, "1.000000", "980.665000000");
  expect_converted(kGToCm, "-0.000001", "-0.000980665");
  // An integer gets just the factor's three decimals.
  expect_converted(kGToCm, "12", "11767.980");
  expect_converted(kGToCm, "123456789012", "121069751996452.980");    // 12 digits: 64 bits
  expect_converted(kGToCm, "1234567890123", "1210697519967471.795");  // 13: digit by digit
  expect_converted(kGToM, "1.000000", "9.80665000000");
  expect_converted(kGToM, ".079", "0.77472535");
  expect_converted(kTenthGToCm, ".549", "53.8385085");
  expect_converted(kInToCm, "1", "2.54");
  expect_converted(kInToCm, "-1.5", "-3.810");
  expect_converted(Conversion{Operation::multiply, 254, -4}, "1", "0.0254");
}

TEST(Convert, MultiplyOfAnExponentWritesItsStyle) {
  // d.ddd stays d.ddd, 0.ddd stays 0.ddd; the letter, the sign and the exponent's width stay.
  expect_converted(kGToCm, "3.437285e-04", "3.370825094525e-01");
  // .102 × 980.665 = 100.02783 is written again in the 0.ddd form as 0.100027830, and the exponent
  // rises from 01 to 04.
  expect_converted(kGToCm, ".102E 01", "0.100027830E+04");
  // -1.0 × 980.665 = -980.6650 becomes -9.806650, with the unsigned exponent raised by two, from 5
  // to 7.
  expect_converted(kGToCm, "-1.0E5", "-9.806650E7");
  expect_converted(kGToCm, "1e-0001", "9.80665e+0001");
}

TEST(Convert, DivideRoundsToOneMoreSignificantDigit) {
  // The input has 8 significant digits (13350390), so the quotient is rounded to 9: 0.0136136091.
  expect_converted(kCmToG, "-13.350390", "-0.0136136091");
  expect_converted(kCmToG, "-.708301", "-0.0007222660");
  // 9.9 / 980.665 = 0.010095..., and two significant digits in give three out: 0.0101.
  expect_converted(kCmToG, "9.9", "0.0101");
  expect_converted(kCmToG, "0.000123", "0.0000001254");
  expect_converted(kCmToG, "9999999999", "10197162.129");
  expect_converted(kCmToG, "123456789012.5", "125890889.35824");    // 13 digits
  expect_converted(kCmToG, "1234567890123.5", "1258908893.58089");  // 14 digits
  expect_converted(kMToG, "-0.13350390", "-0.0136136091");
  expect_converted(kInToG, "386.08858", "0.999999993");
  expect_converted(Conversion{Operation::divide, 1, 2}, "12.5", "0.001275");  // mm/s2
  // Exact quotients keep the count of significant digits.
  expect_converted(kCmToG, "980.665", "1.000000");
  expect_converted(kCmToG, "9.80665", "0.01000000");
}

TEST(Convert, DivideOfAnExponentWritesItsStyle) {
  expect_converted(kCmToG, "3.437285e-04", "3.5050552e-07");
  expect_converted(kCmToG, ".102E 01", "0.1040E-02");
  expect_converted(kCmToG, "-9.80665E+02", "-1.000000E+00");
}

// 1.0 has two significant digits, so three are written; 9.9999989 rounds up to 10.0, still three
// digits rather than 10.00.
TEST(Convert, RoundingUpToAPowerOfTenKeepsTheDigitCount) {
  // x · 9806649 / 980665 = 9.9999989...: three digits give 10.0 (64-bit path).
  expect_converted(Conversion{Operation::divide, 9806649, 0}, "1.0", "10.0");
  // x · 9999940 / 980665 = 999999.99999999577 (13 digits: the digit-by-digit path).
  expect_converted(Conversion{Operation::divide, 9999940, 0}, "98067.08840253", "1000000.0000000");
}

TEST(Convert, ZerosKeepTheirSignAndGetTheColumnsDecimals) {
  // Zeros get the decimals a non-zero value would: six plus two from the shift give eight.
  expect_converted(kCmToM, "0.000000", "0.00000000");
  expect_converted(kCmToM, "-0.000000", "-0.00000000");
  expect_converted(kMToCm, "0.000", "0.0");
  expect_converted(kMToCm, "-0", "-0");
  expect_converted(kGToCm, "0.000000", "0.000000000");
  expect_converted(kGToCm, "-0.000000", "-0.000000000");
  expect_converted(kGToCm, "0.0e0", "0.0000e0");
  // A zero divided gets the decimals a 1 in its last place would: 0.000001 gives 0.0000000010.
  expect_converted(kCmToG, "0.000000", "0.0000000000");
  expect_converted(kCmToG, "-0.000000", "-0.0000000000");
  // A 1 in the last place of "0" gives 1 / 980.665 = 0.00102, which is 0.0010 at two significant
  // digits, so the zero gets four decimals.
  expect_converted(kCmToG, "0", "0.0000");
  expect_converted(kCmToG, "-0.000000e+00", "-0.0000000000e+00");
  expect_converted(kCmToG, "0.000001", "0.0000000010");
  // With an exponent the shift goes into the exponent, so the mantissa keeps its six decimals and
  // e+00 becomes e-02.
  expect_converted(kCmToM, "-0.000000e+00", "-0.000000e-02");
}

TEST(Convert, FortyDigits) {
  const std::string forty = "1234567890123456789012345678901234567890";
  // Forty significant digits is the most accepted; the shift keeps all of them.
  expect_converted(kCmToM, forty, "12345678901234567890123456789012345678.90");
  expect_converted(kGToCm, forty, "1210697519967919751996791975199679197519846.850");
  expect_converted(kGToCm, "-0.9999999999999999999999999999999999999999",
                   "-980.6649999999999999999999999999999999999019335");
  expect_converted(kCmToG, forty, "1258908893580842376359251812699784909.1076");
  expect_converted(kCmToG, "0." + forty, "0.00012589088935808423763592518126997849091076");
  expect_converted(kCmToG, "-0.000000000000000000000000000000000000001",
                   "-0.0000000000000000000000000000000000000000010");
  expect_converted(kGToCm, forty + "e-30", "1.210697519967919751996791975199679197519846850e+12");
  // Leading zeros are not significant: many of them are fine.
  expect_converted(kCmToM, std::string(60, '0') + "1.5", "0.015");
  // Forty-one significant digits are refused, with any conversion.
  expect_converted(kIdentity, forty + "1", "");
  expect_converted(kCmToG, forty + "1", "");
  // The trailing 0 after the point counts as significant, making 41 digits, so this is refused.
  expect_converted(kCmToG, forty + ".0", "");
}

TEST(Convert, IdentityIsTheTablesForm) {
  expect_converted(kIdentity, " +.5 ", "0.5");
  expect_converted(kIdentity, "-5.", "-5.0");
  expect_converted(kIdentity, ".102E 01", "0.102E+01");
  expect_converted(kIdentity, "-0.000000", "-0.000000");
}

TEST(Convert, RefusesWhatIsNoNumberOrNoConversion) {
  for (const char* bad : {"", "  ", "-", ".", "1.2.3", "1 2", "1E", "1E+", "1E  2", "1E2.0", "E5",
                          "1,5", "nan", "1D+02", "--1", "1e12345", "1e-10000"}) {
    expect_converted(kCmToG, bad, "");
    expect_converted(kGToCm, bad, "");
    expect_converted(kCmToM, bad, "");
  }
  // The exponent's value is limited, not its width: leading zeros are accepted, and the result's
  // exponent keeps the same width.
  expect_converted(kCmToG, "1e9999", "1.0e9996");  // four exponent digits are fine
  expect_converted(kCmToG, "1e-0000000009999", "1.0e-0000000010002");
  char out[128];
  // A divide with multiplier 0, an eight-digit multiplier, a shift of 33 places and a shift whose
  // multiplier is not 1 are each refused.
  EXPECT_EQ(units::convert("1.5", Conversion{Operation::divide, 0, 3}, out), 0u);
  EXPECT_EQ(units::convert("1.5", Conversion{Operation::multiply, 10000000, 3}, out), 0u);
  EXPECT_EQ(units::convert("1.5", Conversion{Operation::shift, 1, 33}, out), 0u);
  EXPECT_EQ(units::convert("1.5", Conversion{Operation::shift, 2, 1}, out), 0u);
}

// Every result of the tables above is also what the independent judge says.
TEST(Convert, AgreesWithTheJudgeOnAWideGrid) {
  // 10 conversions × 12 mantissas × 5 exponent forms give 600 numbers, each judged by the oracle
  // rather than by a fixed expectation.
  const Conversion conversions[] = {kCmToM,      kMToCm,  kTenthGToG, kGToCm, kGToM,
                                    kTenthGToCm, kInToCm, kCmToG,     kMToG,  kInToG};
  const char* mantissas[] = {"1",
                             "-7",
                             "0.5",
                             "-.25",
                             "9.80665",
                             "980.665",
                             "4.903325",
                             "123.456789",
                             "-999.999999",
                             "0.000001",
                             "31415926535897932384",
                             "-2.718281828459045235360287471352662497757"};
  const char* exponents[] = {"", "e0", "E-05", "e+12", "E 03"};
  for (const Conversion& c : conversions) {
    for (const char* m : mantissas) {
      for (const char* e : exponents) {
        const std::string number = std::string(m) + e;
        SCOPED_TRACE(number + " op " + std::to_string(static_cast<int>(c.operation)) + " " +
                     std::to_string(c.multiplier) + "e" + std::to_string(c.exponent));
        std::string out(units::max_length(c, number.size()), '#');
        const std::size_t n = units::convert(number, c, out.data());
        // ASSERT stops the test at the first refusal, since the checks below would then judge an
        // empty text.
        ASSERT_GT(n, 0u);
        const std::string got = out.substr(0, n);
        // Every number of the grid is one the oracle reads, as the dereference needs.
        const oracle::Decimal x = *oracle::read(number);
        // Division is rounded and judged by check_quotient; multiply and shift are both exact, so
        // both go to check_product with the same multiplier and exponent.
        const std::string why = c.operation == Operation::divide
                                    ? oracle::check_quotient(x, c.multiplier, c.exponent, got)
                                    : oracle::check_product(x, c.multiplier, c.exponent, got);
        EXPECT_EQ(why, "") << got;
        // The result writes an exponent exactly when the input did.
        EXPECT_EQ(oracle::read(got)->has_exponent, x.has_exponent) << got;
      }
    }
  }
}

}  // namespace
