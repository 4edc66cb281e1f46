// The PEER reader on thousands of generated files, good and damaged, against a plain reading of
// the same rules written for the test: records split at line feeds, values split at blanks,
// each checked for the form of a number piece by piece. The files have the records of real
// files (runs of one shape whose signs come and go) and others of any shape, with bytes
// changed, dropped or added anywhere among the values, so that the reader's quick path for
// records of one shape and its path by the rule are both compared at every kind of fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "peer/reader.hpp"

namespace {

struct Outcome {
  std::size_t refused_at = 0;                               ///< 0 when read
  std::vector<std::pair<std::size_t, std::size_t>> values;  ///< offset and length
};

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A number: the mantissa (an optional sign, digits and at most one point, one digit at least)
// and, after an 'e' or 'E', an exponent (an optional sign and digits).
bool is_number(std::string s) {
  std::string exponent;
  const std::size_t e = s.find_first_of("eE");
  if (e != std::string::npos) {
    exponent = s.substr(e + 1);
    s.resize(e);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
    if (!all_digits(exponent)) return false;
  }
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.erase(0, 1);
  const std::size_t point = s.find('.');
  if (point != std::string::npos) {
    if (s.find('.', point + 1) != std::string::npos) return false;
    s.erase(point, 1);
    return s.empty() || all_digits(s) ? !s.empty() : false;
  }
  return all_digits(s);
}

// The plain reading of the values of a file whose first four records are good.
Outcome plain_reading(std::string text, std::uint64_t npts) {
  while (!text.empty() && text.back() == '\x1a') text.pop_back();
  struct Record {
    std::size_t at;
    std::string text;
  };
  std::vector<Record> records;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    const std::size_t stop = lf == std::string::npos ? text.size() : lf;
    std::string r = text.substr(at, stop - at);
    while (!r.empty() && r.back() == '\r') r.pop_back();
    records.push_back({at, r});
    at = stop + 1;
  }
  Outcome out;
  std::size_t n = 0;
  std::size_t per = 0;
  std::size_t short_record = 0;
  for (std::size_t i = 4; i < records.size(); ++i) {
    const std::size_t number = i + 1;
    const std::string& r = records[i].text;
    std::size_t in_record = 0;
    for (std::size_t b = r.find_first_not_of(' '); b != std::string::npos;
         b = r.find_first_not_of(' ', b)) {
      const std::size_t e = std::min(r.find(' ', b), r.size());
      const std::string token = r.substr(b, e - b);
      if (!is_number(token) || n == npts) return {number, {}};
      if (short_record != 0) return {short_record, {}};
      if (++in_record > per && per != 0) return {number, {}};
      out.values.emplace_back(records[i].at + b, e - b);
      ++n;
      b = e;
    }
    if (n < npts && short_record == 0) {
      if (in_record == 0 || (per != 0 && in_record < per)) short_record = number;
      if (per == 0) per = in_record;
    }
  }
  if (n < npts) return {records.size() + 1, {}};
  return out;
}

// A value as real files write them (E15.7, or 0.dddddd E-format, or fixed) with its sign; or,
// for the quick path's care with values one blank apart, fixed without a sign.
std::string value(std::mt19937& rng, int shape, bool negative) {
  char number[48];
  char field[64];
  const unsigned digits = rng();
  const int exponent = static_cast<int>(rng() % 7);
  const char exponent_sign = rng() % 4 == 0 ? '+' : '-';
  const char* sign = negative ? "-" : "";
  switch (shape) {
    case 0:
      std::snprintf(number, sizeof number, "%s.%07uE%c%02d", sign, digits % 10000000, exponent_sign,
                    exponent);
      break;
    case 1:
      std::snprintf(number, sizeof number, "%s0.%06uE%c%02d", sign, digits % 1000000, exponent_sign,
                    exponent);
      break;
    case 2:
      std::snprintf(number, sizeof number, "%s%u.%04u", sign, digits % 100, digits % 10000);
      break;
    case 3:
      std::snprintf(number, sizeof number, "%s%u", negative ? "-" : "+", digits % 1000);
      break;
    default:  // values of one width, without signs, one blank apart
      std::snprintf(number, sizeof number, "%02u.%04u", digits % 100, digits % 10000);
      break;
  }
  std::snprintf(field, sizeof field, shape < 2 ? "%15s" : " %s", number);
  return field;
}

struct Generated {
  std::string bytes;
  std::uint64_t npts;
};

Generated generate(std::mt19937& rng) {
  const unsigned per_options[] = {5, 5, 5, 4, 8, 1};
  const unsigned per = per_options[rng() % std::size(per_options)];
  const std::size_t count = 1 + rng() % 200;
  const int shape = static_cast<int>(rng() % 5);
  const char* eols[] = {"\n", "\r\n", "\r\r\n"};
  const std::string eol = eols[rng() % 3];
  std::string data;
  bool negative = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (rng() % 6 == 0) negative = !negative;  // signs in runs, as a record's samples
    data += value(rng, rng() % 16 == 0 ? static_cast<int>(rng() % 5) : shape, negative);
    if ((i + 1) % per == 0 || i + 1 == count) data += eol;
  }
  if (rng() % 8 == 0) data += " \n" + eol;
  if (rng() % 8 == 0 && data.size() > eol.size()) data.resize(data.size() - eol.size());
  // Damage: bytes changed, dropped or added among the values.
  const char bytes[] = {' ', '\r', '\n', '\t', '\0', 'E', 'e', 'D', '+', '-', '.', '0', '7', 'x'};
  const unsigned damages = rng() % 3 == 0 ? 0 : 1 + rng() % 3;
  for (unsigned d = 0; d < damages && !data.empty(); ++d) {
    const std::size_t at = rng() % data.size();
    const char byte = bytes[rng() % std::size(bytes)];
    switch (rng() % 4) {
      case 0:
        data[at] = byte;
        break;
      case 1:
        data.erase(at, 1);
        break;
      case 2:
        data.insert(at, 1, byte);
        break;
      default:  // a sign in a blank: values that touch, or a sign before a value
        if (const std::size_t blank = data.find(' ', at); blank != std::string::npos) {
          data[blank] = rng() % 2 == 0 ? '-' : '+';
        }
        break;
    }
  }
  std::uint64_t npts = count;
  if (rng() % 10 == 0) npts += rng() % 2 == 0 ? 1 : -1;
  if (npts == 0) npts = 1;
  std::string bytes_text;
  for (const std::string& record :
       {std::string("PEER NGA STRONG MOTION DATABASE RECORD"), std::string("Generated"),
        std::string("ACCELERATION TIME SERIES IN UNITS OF G"),
        "NPTS=" + std::to_string(npts) + ", DT= .0050 SEC"}) {
    bytes_text += record;
    bytes_text += eol;
  }
  bytes_text += data;
  if (rng() % 16 == 0) bytes_text += "\x1a\x1a";
  return {bytes_text, npts};
}

TEST(Generated, ReaderAgreesWithAPlainReadingOfTheRules) {
  std::mt19937 rng(20260115);
  int read = 0;
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const Generated g = generate(rng);
    SCOPED_TRACE("file " + std::to_string(i) + ":\n" + g.bytes);
    const Outcome expected = plain_reading(g.bytes, g.npts);
    const series::Reading r =
        peer::read_peer(g.bytes, series::Quantity::accel, series::Fallback::refuse);
    if (expected.refused_at != 0) {
      ASSERT_TRUE(r.refusal);
      ASSERT_EQ(r.refusal->record, expected.refused_at) << r.refusal->what;
      ASSERT_TRUE(r.channels.empty());
      ++refused;
      continue;
    }
    ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
    const series::Channel& c = r.channels.at(0);
    ASSERT_EQ(c.values.size(), expected.values.size());
    std::size_t longest = 0;
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      ASSERT_EQ(c.values[k].offset, expected.values[k].first) << "value " << k;
      ASSERT_EQ(c.values[k].length, expected.values[k].second) << "value " << k;
      longest = std::max(longest, expected.values[k].second);
    }
    ASSERT_EQ(c.width, longest);
    ++read;
  }
  // Both outcomes are common enough to be compared often.
  EXPECT_GT(read, 500);
  EXPECT_GT(refused, 500);
}

}  // namespace
