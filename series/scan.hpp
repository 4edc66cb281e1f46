// Reading the words of a header record: a scan that compares words without regard to letter
// case and takes runs of blanks, and the small pieces the readers of the text formats share
// (trimming, a layout "(8f10.3)", a text shown in a message). Pure, header-only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace series::scan {

/// The blank of a record: a space (a tab is not one in these formats).
inline bool is_blank(char c) {
  return c == ' ';
}

/// An ASCII decimal digit.
inline bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

/// An ASCII letter in lower case; any other byte as it is.
inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// An ASCII letter of either case.
inline bool is_letter(char c) {
  return static_cast<unsigned char>(lower(c) - 'a') < 26;
}

/// True when `s` begins with `prefix` (lower case) in any letter case.
inline bool starts_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

/// Where `word` (lower case) first stands in `s` from `from` on, in any letter case; npos if not.
inline std::size_t find_nocase(std::string_view s, std::string_view word, std::size_t from = 0) {
  for (std::size_t i = from; i + word.size() <= s.size(); ++i) {
    if (starts_nocase(s.substr(i), word)) return i;
  }
  return std::string_view::npos;
}

/// True when `s` is `word` (lower case) in any letter case.
inline bool equal_nocase(std::string_view s, std::string_view word) {
  return s.size() == word.size() && starts_nocase(s, word);
}

/// Bounds of k and w in a (kFw.d) layout.
inline constexpr unsigned kMaxLayoutNumber = 1000;

/// A scan over a header or descriptor record: words compared without regard to letter case,
/// runs of blanks.
class Scan {
 public:
  explicit Scan(std::string_view s) : s_(s) {}
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  std::size_t position() const { return i_; }
  void skip_blanks() {
    while (!at_end() && is_blank(s_[i_])) ++i_;
  }
  /// One or more blanks.
  bool blanks() {
    std::size_t start = i_;
    skip_blanks();
    return i_ > start;
  }
  /// `word` (lower case) in any letter case.
  bool word(std::string_view word) {
    if (s_.size() - i_ < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (lower(s_[i_ + k]) != word[k]) return false;
    }
    i_ += word.size();
    return true;
  }
  /// `w` (lower case) as a whole word: not followed by a letter. Nothing taken otherwise.
  bool whole_word(std::string_view w) {
    const std::size_t start = i_;
    if (word(w) && !is_letter(peek())) return true;
    i_ = start;
    return false;
  }
  /// A word then one or more blanks.
  bool word_then_blanks(std::string_view w) { return word(w) && blanks(); }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  std::string_view digits() {
    std::size_t start = i_;
    while (!at_end() && is_digit(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  /// Characters up to (not including) the next blank or the end.
  std::string_view token() {
    std::size_t start = i_;
    while (!at_end() && !is_blank(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  /// Characters up to (not including) `c`; nullopt (nothing taken) when there is none.
  std::optional<std::string_view> until(char c) {
    std::size_t at = s_.find(c, i_);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view r = s_.substr(i_, at - i_);
    i_ = at;
    return r;
  }
  std::string_view rest() const { return s_.substr(std::min(i_, s_.size())); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

/// `s` without its leading and trailing blanks.
inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

/// A small decimal number of at most four digits, or nullopt.
inline std::optional<unsigned> small_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

/// "(kFw.d)" with k and w from 1 to kMaxLayoutNumber: k values per record, each w wide.
inline bool parse_layout(std::string_view text, unsigned& per_record, unsigned& width) {
  Scan s(text);
  if (!s.take('(')) return false;
  auto k = small_number(s.digits());
  if (!k || !s.word("f")) return false;
  auto w = small_number(s.digits());
  if (!w || !s.take('.') || s.digits().empty() || !s.take(')') || !s.at_end()) return false;
  if (*k == 0 || *w == 0 || *k > kMaxLayoutNumber || *w > kMaxLayoutNumber) return false;
  per_record = *k;
  width = *w;
  return true;
}

/// A text for a message: at most 40 characters, control characters shown as \xHH.
inline std::string shown(std::string_view s) {
  std::string out;
  bool cut = s.size() > 40;
  if (cut) s = s.substr(0, 40);
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return "\"" + out + (cut ? "...\"" : "\"");
}

}  // namespace series::scan
