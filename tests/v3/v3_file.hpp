// Small synthetic V3 files for the tests: channel blocks laid out as the real files are, with
// values made up from their place (damping, list, slot), so that a test knows every value's text.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace v3_test {

/// One channel block. Record numbers within the block: 1 title, 9 channel line, 29 units
/// sentence, 31-37 integer header (value 68 = periods, 69 = dampings), 38-50 real header, 51
/// dampings, 52-64 periods, 65 FAS title, 66-78 FAS, then per damping d (from 0) its title at
/// 79 + 92 d and seven lists of 13 records, and the end record at 79 + 92 D.
struct Block {
  std::string title_count;  ///< "(<count> periods": empty gives the number of periods
  std::string line = "Chan  1: 360 Deg";
  std::string units = "Units for spectra are inches and sec, except Sa is in fraction of g.";
  int periods = 3;                               ///< value 68 and slots used
  std::vector<std::string> dampings = {".050"};  ///< the damping record's values
  bool older = false;     ///< upper case words, a blank exponent sign for exponents 00 to 09
  bool fas_zero = false;  ///< the whole FAS block zero (not computed)
};

/// Record number (from 1) of the first record of damping `d`'s list `s` (0 Sd to 6 ttSa) within
/// a block.
inline int list_record(int d, int s) {
  return 80 + 92 * d + 13 * s;
}

/// The text of slot `i` of a period list: .040, .050, ... for the used slots, .000 after.
inline std::string period_text(int i, int periods) {
  if (i >= periods) return ".000";
  const int milli = 40 + 10 * i;
  char t[16];
  if (milli < 1000) {
    std::snprintf(t, sizeof t, ".%03d", milli);
  } else {
    std::snprintf(t, sizeof t, "%d.%03d", milli / 1000, milli % 1000);
  }
  return t;
}

/// The text of slot `i` of list `list` (0 FAS, 1 + 7 d + s spectrum s at damping d): a mantissa
/// of three digits from the place, an exponent from -03 to 02; zero past the used slots.
inline std::string value_text(int list, int i, int periods, bool older) {
  const int mantissa = i < periods ? 100 + (list * 37 + i * 11) % 900 : 0;
  const int exponent = i < periods ? (list + i) % 6 - 3 : 0;
  char t[24];
  if (older && exponent >= 0) {
    std::snprintf(t, sizeof t, ".%03dE %02d", mantissa, exponent);
  } else {
    std::snprintf(t, sizeof t, ".%03dE%c%02d", mantissa, exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
  }
  return t;
}

inline std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

/// `texts` right-justified in fields of `width`, `per_record` to a record.
inline void put_fields(std::vector<std::string>& out, const std::vector<std::string>& texts,
                       std::size_t width, std::size_t per_record) {
  std::string record;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    record += std::string(texts[i].size() < width ? width - texts[i].size() : 0, ' ') + texts[i];
    if ((i + 1) % per_record == 0 || i + 1 == texts.size()) {
      out.push_back(record);
      record.clear();
    }
  }
}

/// The records of one block, without line ends.
inline std::vector<std::string> block_records(const Block& b) {
  const auto word = [&](std::string s) { return b.older ? upper(s) : s; };
  std::vector<std::string> r;
  const std::string count = b.title_count.empty() ? std::to_string(b.periods) : b.title_count;
  r.push_back(word("Response and Fourier amplitude spectra (" + count +
                   " periods,  .04 -  6.0 sec)   for"));
  r.push_back(
      word("Corrected accelerogram   89146-L2500-12044.02       Chan  1: 360 Deg     from"));
  for (int i = 3; i <= 8; ++i) r.push_back(word("text header record " + std::to_string(i)));
  r.push_back(b.line);
  for (int i = 10; i <= 28; ++i) r.push_back(i % 4 == 0 ? "" : "text " + std::to_string(i));
  r.push_back(b.units);
  r.push_back("");
  std::vector<std::string> integers(100, "0");
  integers[67] = std::to_string(b.periods);
  integers[68] = std::to_string(b.dampings.size());
  put_fields(r, integers, 5, 16);
  put_fields(r, std::vector<std::string>(100, ".000"), 10, 8);
  put_fields(r, b.dampings, 10, 8);
  std::vector<std::string> slots;
  for (int i = 0; i < 100; ++i) slots.push_back(period_text(i, b.periods));
  put_fields(r, slots, 10, 8);
  r.push_back(word("Fourier amplitude spectra in in/sec."));
  slots.clear();
  for (int i = 0; i < 100; ++i) {
    slots.push_back(b.fas_zero ? (b.older ? ".000E 00" : ".000E+00")
                               : value_text(0, i, b.periods, b.older));
  }
  put_fields(r, slots, 10, 8);
  for (std::size_t d = 0; d < b.dampings.size(); ++d) {
    std::string title = b.dampings[d];  // ".050" is titled ".05"
    if (title.size() > 3 && title.back() == '0') title.pop_back();
    r.push_back(word("Damping = " + title + ". Data of Sd,Sv,Sa,Pssv,ttSd,ttSv,ttSa :"));
    for (int s = 0; s < 7; ++s) {
      slots.clear();
      const int list = 1 + 7 * static_cast<int>(d) + s;
      for (int i = 0; i < 100; ++i) slots.push_back(value_text(list, i, b.periods, b.older));
      put_fields(r, slots, 10, 8);
    }
  }
  r.push_back(word("/&   ----------  End of spectral data for channel  1  ----------"));
  return r;
}

/// The table form of a number, written independently of the program: blanks trimmed, no '+'
/// sign, a 0 before a point without a digit before it and after one without a digit after it,
/// a blank exponent sign written '+'.
inline std::string cell(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::string out;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    if (s[0] == '-') out += '-';
    s.erase(0, 1);
  }
  if (!s.empty() && s[0] == '.') out += '0';
  const std::size_t e = std::min(s.find_first_of("Ee"), s.size());
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e);
  if (!mantissa.empty() && mantissa.back() == '.') mantissa += '0';
  if (exponent.size() > 1 && exponent[1] == ' ') exponent[1] = '+';
  return out + mantissa + exponent;
}

/// Records joined, each followed by `eol`.
inline std::string join(const std::vector<std::string>& records, const std::string& eol = "\r\n") {
  std::string t;
  for (const std::string& r : records) t += r + eol;
  return t;
}

}  // namespace v3_test
