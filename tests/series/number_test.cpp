/*
 * Checks that parse_number accepts the number forms the files write and that number_text rewrites
 * what it accepted. Rewriting drops a '+', puts a zero on either side of a bare point, and turns
 * the single blank in " .102E 01" into '+'. parse_fixed accepts only a number with exactly one
 * point and no exponent.
 */
#include "series/number.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// "" as the expectation: not a number of the form.
void expect_number(const std::string& field, const std::string& table) {
  SCOPED_TRACE("field \"" + field + "\"");
  std::string_view number;
  const bool ok = series::parse_number(field, number);
  EXPECT_EQ(ok, !table.empty());
  // A refused field checks only the boolean, so number_text is called only on accepted text; its
  // returned length bounds the string because nothing terminates out.
  if (!ok || table.empty()) return;
  char out[64];
  EXPECT_EQ(std::string(out, series::number_text(number, out)), table);
}

TEST(Number, EveryFormTheFilesWrite) {
  expect_number("  3.437285e-04", "3.437285e-04");
  expect_number(" -.961E-03 ", "-0.961E-03");
  expect_number(" .102E 01", "0.102E+01");
  expect_number("+12", "12");
  expect_number("   -7", "-7");
  expect_number("5.", "5.0");
  expect_number("-.5", "-0.5");
  expect_number("1.E+02", "1.0E+02");
  expect_number("0", "0");
  expect_number("", "");
  expect_number("   ", "");
  expect_number("-", "");
  expect_number(".", "");
  expect_number("1.2.3", "");
  expect_number("1 2", "");
  expect_number("1E", "");
  expect_number("1E+", "");
  expect_number("1E  2", "");
  expect_number("1E2.0", "");
  expect_number("E5", "");
  expect_number("1,5", "");
  expect_number("nan", "");
  expect_number("1D+02", "");
}

TEST(Number, FixedFormNeedsOnePoint) {
  std::string_view n;
  EXPECT_TRUE(series::parse_fixed(" -.5 ", n));
  EXPECT_EQ(n, "-.5");
  EXPECT_FALSE(series::parse_fixed("5", n));
  EXPECT_FALSE(series::parse_fixed("5.E1", n));
  EXPECT_FALSE(series::parse_fixed("1..", n));
}

}  // namespace
