#include "formats/kinds.hpp"

#include "peer/reader.hpp"
#include "v1/reader.hpp"
#include "v2/reader.hpp"
#include "v3/reader.hpp"

namespace formats {

namespace {

// The first `n` records of a file at most, without their line ends.
struct Head {
  explicit Head(std::string_view bytes) : bytes_(bytes) {}
  /// Record `i` (from 1), or "" past the end of the looked-at part.
  std::string_view record(std::size_t i) const {
    std::size_t pos = 0;
    for (std::size_t r = 1; pos < bytes_.size(); ++r) {
      std::size_t end = bytes_.find('\n', pos);
      if (end == std::string_view::npos) end = bytes_.size();
      std::string_view line = bytes_.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (r == i) return line;
      pos = end + 1;
    }
    return {};
  }

 private:
  std::string_view bytes_;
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

bool looks_like_v2(std::string_view bytes) {
  return starts_nocase(Head(bytes).record(1), "corrected accelerogram");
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
    {Kind::v2, "V2", looks_like_v2, read_v2},
    {Kind::v1, "V1", v1::looks_like, v1::read_v1},  // "Uncorrected ...": never taken for a V2
    {Kind::v3, "V3", v3::looks_like, refuse_v3},
    {Kind::peer, "PEER", peer::looks_like, peer::read_peer},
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
