#include "metadata/text.hpp"

#include "series/number.hpp"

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

std::size_t find_nocase(std::string_view s, std::string_view word, std::size_t from) {
  if (word.empty()) return from <= s.size() ? from : std::string_view::npos;
  for (std::size_t i = from; i + word.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(s[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

bool starts_nocase(std::string_view s, std::string_view word) {
  return s.size() >= word.size() && find_nocase(s.substr(0, word.size()), word) == 0;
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
  if (digits == 0) return std::nullopt;
  std::string_view n = s.substr(start, i - start);
  s.remove_prefix(i);
  return n;
}

std::string number(std::string_view n) {
  std::string out(n.size() + 2, '\0');
  out.resize(series::number_text(n, out.data()));
  return out;
}

std::string utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80) {
      n = 1;
    } else {
      // A valid sequence of 2 to 4 bytes: no overlong forms, no surrogates, nothing past U+10FFFF.
      unsigned char lo = 0x80;
      unsigned char hi = 0xbf;
      std::size_t len = 0;
      if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
      } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
      } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
      }
      bool ok = len != 0 && i + len <= s.size();
      for (std::size_t k = 1; ok && k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xbf);
      }
      if (ok) n = len;
    }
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
