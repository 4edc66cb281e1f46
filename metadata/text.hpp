// Small text helpers the metadata's parts share: blanks, letter case, plain decimals.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "series/scan.hpp"

namespace metadata::text {

/// True for the blanks of header text: space, tab, and the DOS end-of-file padding byte.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\x1a';
}

inline bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `s` without blanks at either end.
std::string_view trim(std::string_view s);

/// `s` trimmed, every run of blanks (and control characters) made one space.
std::string collapse(std::string_view s);

/// Words in any letter case: find_nocase(s, word, from), starts_nocase(s, word).
using series::scan::find_nocase;
using series::scan::starts_nocase;

/// A plain decimal at the start of `s` (blanks before it skipped): an optional sign when
/// `signed_` (a '-' then counts), digits with at most one point, at least one digit. Returns the
/// number's text and moves `s` past it; nullopt (s unchanged) when there is none.
std::optional<std::string_view> take_decimal(std::string_view& s, bool signed_);

/// The table form of a plain decimal or a number of the `any` form: '+' dropped, a '0' before a
/// bare point and after a trailing one.
std::string number(std::string_view n);

/// Valid UTF-8 kept, any other byte of 0x80-0xFF read as Latin-1 and written as UTF-8, so that
/// header text can go into JSON unchanged in meaning.
std::string utf8(std::string_view s);

}  // namespace metadata::text
