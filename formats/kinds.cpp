#include "formats/kinds.hpp"

#include <algorithm>
#include <array>

#include "cosmos/reader.hpp"
#include "peer/reader.hpp"
#include "v1/reader.hpp"
#include "v2/reader.hpp"
#include "v3/reader.hpp"

namespace formats {

namespace {

// The first records of a file, without their line ends, split once: the signatures look at no
// more than these, so a file without line ends costs one pass over its first bytes.
class Head {
 public:
  explicit Head(std::string_view bytes) {
    bytes = bytes.substr(0, kLookedAt);
    while (count_ < kRecords && !bytes.empty()) {
      const std::size_t end = std::min(bytes.find('\n'), bytes.size());
      std::string_view line = bytes.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      records_[count_++] = line;
      bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
  }
  /// Record `i` (from 1), or "" past the end of the looked-at part.
  std::string_view record(std::size_t i) const {
    return i >= 1 && i <= count_ ? records_[i - 1] : std::string_view{};
  }

 private:
  static constexpr std::size_t kRecords = 16;
  static constexpr std::size_t kLookedAt = 64 * 1024;
  std::array<std::string_view, kRecords> records_{};
  std::size_t count_ = 0;
};

bool starts_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

using Signature = bool (*)(std::string_view bytes);
using Reader = series::Reading (*)(std::string_view bytes, series::Quantity quantity,
                                   series::Fallback fallback);

struct Entry {
  Kind kind;
  std::string_view name;
  Signature looks_like;  ///< tried in the order of the list
  Reader reader;         ///< null for a kind recognised but not read
};

bool ends_nocase(std::string_view s, std::string_view suffix) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s.size() >= suffix.size() && starts_nocase(s.substr(s.size() - suffix.size()), suffix);
}

bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// "Chan <n>:" somewhere in `s`, in any case, blanks allowed before the number.
bool has_channel_number(std::string_view s) {
  for (std::size_t at = 0; at + 4 < s.size(); ++at) {
    if (!starts_nocase(s.substr(at), "chan")) continue;
    std::size_t i = at + 4;
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t digits = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i > digits && i < s.size() && s[i] == ':') return true;
  }
  return false;
}

// GeoNet (New Zealand) V1A/V2A: "Corrected accelerogram <id> GNS Science", then "Site <code>
// ...". Its first words are V2's, so it is listed before V2.
bool looks_like_geonet(std::string_view bytes) {
  const Head head(bytes);
  const std::string_view first = head.record(1);
  if (!starts_nocase(first, "corrected accelerogram") &&
      !starts_nocase(first, "uncorrected accelerogram")) {
    return false;
  }
  return ends_nocase(first, "gns science") || starts_nocase(head.record(2), "site ");
}

// V2: "Corrected accelerogram <record id> Chan <n>: <orientation> from" (in any case). The
// channel number tells it from GeoNet's first line, whose first words are the same.
bool looks_like_v2(std::string_view bytes) {
  const std::string_view first = Head(bytes).record(1);
  return starts_nocase(first, "corrected accelerogram") && has_channel_number(first);
}

// USGS SMC: record 1 a digit, a blank and the kind of data in words ("2 CORRECTED
// ACCELEROGRAM"); record 12, the first of the integer header, eight integers of 10 columns.
bool looks_like_smc(std::string_view bytes) {
  const Head head(bytes);
  const std::string_view first = head.record(1);
  if (first.size() < 3 || !is_digit(first[0]) || first[1] != ' ') return false;
  bool letter = false;
  for (char c : first.substr(2)) {
    const char l = static_cast<char>(c | 0x20);
    if (l >= 'a' && l <= 'z') {
      letter = true;
    } else if (c != ' ') {
      return false;
    }
  }
  const std::string_view integers = head.record(12);
  if (!letter || integers.size() < 80) return false;
  for (std::size_t f = 0; f < 8; ++f) {
    std::string_view field = integers.substr(f * 10, 10);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    if (!field.empty() && field.front() == '-') field.remove_prefix(1);
    if (field.empty() || !std::all_of(field.begin(), field.end(), is_digit)) return false;
  }
  return std::all_of(integers.begin() + 80, integers.end(), [](char c) { return c == ' '; });
}

// K-NET / KiK-net: labels from column 1 on records 1, 6 and 11.
bool looks_like_knet(std::string_view bytes) {
  const Head head(bytes);
  return starts_nocase(head.record(1), "origin time ") &&
         starts_nocase(head.record(6), "station code ") &&
         starts_nocase(head.record(11), "sampling freq(hz)");
}

series::Reading read_v2(std::string_view bytes, series::Quantity quantity, series::Fallback) {
  return v2::read_v2(bytes, quantity);
}

// Spectra are no time series: a time-series run names the two ways to convert them.
series::Reading refuse_v3(std::string_view, series::Quantity, series::Fallback) {
  series::Reading reading;
  reading.refusal = series::Refusal{1, "V3 file (response spectra): use -q spectra or -d"};
  return reading;
}

// The list of kinds. A signature earlier in the list wins: a kind whose first records resemble
// another's comes before it.
constexpr Entry kKinds[] = {
    {Kind::geonet, "GeoNet V1A/V2A", looks_like_geonet, nullptr},
    {Kind::v2, "V2", looks_like_v2, read_v2},
    {Kind::v1, "V1", v1::looks_like, v1::read_v1},  // "Uncorrected ...": never taken for a V2
    {Kind::v3, "V3", v3::looks_like, refuse_v3},
    {Kind::peer, "PEER", peer::looks_like, peer::read_peer},
    {Kind::cosmos, "COSMOS", cosmos::looks_like, cosmos::read_cosmos},
    {Kind::smc, "USGS SMC", looks_like_smc, nullptr},
    {Kind::knet, "K-NET/KiK-net", looks_like_knet, nullptr},
};

const Entry* entry_of(Kind kind) {
  for (const Entry& e : kKinds) {
    if (e.kind == kind) return &e;
  }
  return nullptr;
}

}  // namespace

Kind kind_of(std::string_view bytes) {
  for (const Entry& e : kKinds) {
    if (e.looks_like(bytes)) return e.kind;
  }
  return Kind::unknown;
}

std::string_view kind_name(Kind kind) {
  const Entry* e = entry_of(kind);
  return e ? e->name : "unknown";
}

bool is_read(Kind kind) {
  const Entry* e = entry_of(kind);
  return e != nullptr && e->reader != nullptr;
}

bool is_spectra(Kind kind) {
  return kind == Kind::v3;
}

std::string unknown_kind_text() {
  std::string text = "not a ";
  std::size_t n = 0;
  for (const Entry& e : kKinds) n += e.reader != nullptr;
  std::size_t i = 0;
  for (const Entry& e : kKinds) {
    if (e.reader == nullptr) continue;
    if (i > 0) text += i + 1 == n ? " or " : ", ";
    text += e.name;
    ++i;
  }
  return text + " file";
}

series::Reading read(Kind kind, std::string_view bytes, series::Quantity quantity,
                     series::Fallback fallback) {
  series::Reading reading;
  const Entry* e = entry_of(kind);
  if (e == nullptr) {
    reading.refusal = series::Refusal{1, unknown_kind_text()};
  } else if (e->reader == nullptr) {
    reading.refusal = series::Refusal{1, std::string(e->name) + " file: not supported"};
  } else {
    reading = e->reader(bytes, quantity, fallback);
  }
  return reading;
}

}  // namespace formats
