// Numbers as the formats write them, checked and copied as characters: never through floating
// point, so a table holds exactly the digits of its file.
#pragma once

#include <cstddef>
#include <string_view>

namespace series {

/// Checks a field or token of the `any` form: blanks removed from both ends, an optional sign,
/// then digits with at most one point (at least one digit), then optionally an exponent: `e` or
/// `E`, a sign or a single blank (older files write `.102E 01` for 1.02), and digits. True, with
/// `number` the text without the outer blanks, when it is one; false otherwise.
bool parse_number(std::string_view field, std::string_view& number);

/// Checks a field of the `fixed` form: an optional sign and digits with exactly one point, at
/// least one digit, blanks removed from both ends. True, with `number`, when it is one.
bool parse_fixed(std::string_view field, std::string_view& number);

/// Writes the table form of a number that parse_number or parse_fixed accepted: a '+' dropped, a
/// '0' added before a point without a digit before it and after one without a digit after it,
/// a blank exponent sign written '+'. Writes at most number.size() + 2 characters at `out` and
/// returns how many.
std::size_t number_text(std::string_view number, char* out);

}  // namespace series
