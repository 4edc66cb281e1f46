/*
 * Gives the header parser its text steps: trimming, folding blanks, taking a plain decimal off the
 * front of a view, rewriting numbers in table form, and turning header bytes into UTF-8.
 */
#include "metadata/text.hpp"

#include "series/number.hpp"
#include "series/table.hpp"

namespace metadata::text {

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string collapse(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes and DEL are treated as blanks too; a space is written only before a kept
    // character that follows dropped ones, so the result has no space at either end.
    if (is_blank(c) || u < 0x20 || u == 0x7f) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::optional<std::string_view> take_decimal(std::string_view& s, bool signed_) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  const std::size_t start = i;
  if (signed_ && i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  unsigned digits = 0;
  unsigned points = 0;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && points == 0) {
      ++points;
    } else {
      break;
    }
  }
  // Returning here leaves `s` as it was, so a lone sign or point such as "-." takes nothing.
  if (digits == 0) return std::nullopt;
  std::string_view n = s.substr(start, i - start);
  s.remove_prefix(i);
  return n;
}

std::string number(std::string_view n) {
  // Two spare bytes leave room for a '0' added before a bare point and one after a trailing point.
  std::string out(n.size() + 2, '\0');
  out.resize(series::number_text(n, out.data()));
  return out;
}

std::string utf8(std::string_view s) {
  std::size_t ascii = 0;  // most header text is ASCII through and through: kept as it is
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
  if (ascii == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : series::utf8_sequence(s.substr(i));
    if (n != 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {  // Latin-1
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
      ++i;
    }
  }
  return out;
}

}  // namespace metadata::text
