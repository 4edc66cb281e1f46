// Fuzz target: a value's text converted to another unit.
//
// Input: one control byte (modulo the list below, the conversion), then the text. The result
// is written into a buffer of exactly max_length() bytes (the sanitizer catches a write past
// it). A text that series::parse_number refuses gives 0; one it accepts gives 0 only for more
// than 40 significant digits or an exponent beyond 9999, and otherwise a number in the table's
// form (as number_text writes it) with the value's sign and an exponent only where the value
// had one, whose value the independent judge of the tests finds exact (shift, multiply) or
// correctly rounded to one more significant digit (divide). The same value padded with 20
// leading zeros (which takes the digit-by-digit path) gives the same text, unless the mantissa
// is kept as written (the identity, a shift of a value with an exponent).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "series/number.hpp"
#include "tests/units/decimal_oracle.hpp"
#include "units/convert.hpp"

namespace {

using units::Conversion;
using units::Operation;

// The conversions of the program's units, then the extremes of the ranges.
constexpr Conversion kConversions[] = {
    {Operation::shift, 1, -2},          {Operation::shift, 1, 2},
    {Operation::shift, 1, -1},          {Operation::multiply, 980665, -3},
    {Operation::multiply, 980665, -5},  {Operation::multiply, 980665, -4},
    {Operation::multiply, 254, -2},     {Operation::divide, 1, 3},
    {Operation::divide, 1, 5},          {Operation::divide, 254, 1},
    {Operation::divide, 1, 2},          {Operation::identity, 1, 0},
    {Operation::shift, 1, 32},          {Operation::shift, 1, -32},
    {Operation::multiply, 9999999, 32}, {Operation::multiply, 9999999, -32},
    {Operation::divide, 9999999, -32},  {Operation::divide, 9806649, 0},
};

[[noreturn]] void fail(const std::string& what, std::string_view text) {
  std::fprintf(stderr, "property failed: %s (input \"%.*s\")\n", what.c_str(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

std::string converted(std::string_view text, const Conversion& c) {
  std::vector<char> out(units::max_length(c, text.size()));  // exactly the room promised
  return std::string(out.data(), units::convert(text, c, out.data()));
}

// Significant digits and exponent digits (after leading zeros) of a number the parser accepted.
void counts(std::string_view number, std::size_t& significant, std::size_t& exponent) {
  significant = 0;
  exponent = 0;
  std::size_t i = 0;
  bool started = false;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] >= '1' && number[i] <= '9') started = true;
    if (started && number[i] >= '0' && number[i] <= '9') ++significant;
  }
  started = false;
  for (; i < number.size(); ++i) {
    if (number[i] >= '1' && number[i] <= '9') started = true;
    if (started && number[i] >= '0' && number[i] <= '9') ++exponent;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Conversion& c = kConversions[data[0] % std::size(kConversions)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string got = converted(text, c);
  std::string_view number;
  if (!series::parse_number(text, number)) {
    if (!got.empty()) fail("a result for no number: " + got, text);
    return 0;
  }
  std::size_t significant = 0;
  std::size_t exponent = 0;
  counts(number, significant, exponent);
  if (significant > units::kMaxDigits || exponent > 4) {
    if (!got.empty()) fail("a result beyond the limits: " + got, text);
    return 0;
  }
  if (got.empty()) fail("no result", text);

  std::string_view checked;
  if (!series::parse_number(got, checked) || checked.size() != got.size()) {
    fail("not a number: " + got, text);
  }
  std::string normal(got.size() + 2, '\0');
  normal.resize(series::number_text(got, normal.data()));
  if (normal != got) fail("not in the table's form: " + got, text);
  if ((got[0] == '-') != (number[0] == '-')) fail("sign not kept: " + got, text);
  const std::optional<oracle::Decimal> x = oracle::read(number);
  if (!x) fail("the judge cannot read the value", text);
  if (oracle::read(got)->has_exponent != x->has_exponent) fail("exponent form: " + got, text);
  const std::string why = c.operation == Operation::divide
                              ? oracle::check_quotient(*x, c.multiplier, c.exponent, got)
                              : oracle::check_product(*x, c.multiplier, c.exponent, got);
  if (!why.empty()) fail(why + ": " + got, text);

  // The digit-by-digit path must agree with the register path (the identity, and a shift of a
  // value with an exponent, keep the mantissa as written, zeros and all).
  if (c.operation == Operation::identity || (c.operation == Operation::shift && x->has_exponent)) {
    return 0;
  }
  const std::size_t sign = number[0] == '-' || number[0] == '+' ? 1 : 0;
  std::string padded(number.substr(0, sign));
  padded.append(20, '0').append(number.substr(sign));
  if (converted(padded, c) != got) fail("padded value gives " + converted(padded, c), text);
  return 0;
}
