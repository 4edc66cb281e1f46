/*
 * Classifies archive members by name, orders them naturally, turns their stored names into checked
 * relative output paths, and walks nested archives depth first. walk_member classifies an entry
 * with kind_of, checks its name with safe_path and derives the output path with without_extension.
 * It charges the entry's stated size to the shared Budget before inflating anything. It then
 * either extracts a record into the reused scratch buffer, or opens a nested archive from memory,
 * sorts its entries with sort_naturally and recurses. A false return from Visit, or a budget
 * refusal, stops the whole walk.
 */
#include "archive/members.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace archive {

namespace {

// Only the name's tail is folded to lower case, so `suffix` must already be lower case: ".V2"
// would never match.
bool ends_with_nocase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Example: "CHAN2" against "CHAN10" compares the digit runs "2" and "10", of lengths 1 and 2, so
// it returns -1. "CHAN02" against "CHAN2" finds both runs equal without their zeros and records
// zeros = 1; both names then end, so it returns 1.
int natural_compare(std::string_view a, std::string_view b) {
  int zeros = 0;  // the first difference of leading zeros: breaks a tie
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool end_a = is_separator(a[i]);
    const bool end_b = is_separator(b[j]);
    if (end_a || end_b) {  // one component ends: the shorter one comes first
      if (!end_a) return 1;
      if (!end_b) return -1;
      ++i;
      ++j;
      continue;
    }
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::size_t start_a = i;
      const std::size_t start_b = j;
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      const std::size_t digits_a = i;
      const std::size_t digits_b = j;
      while (i < a.size() && is_digit(a[i])) ++i;
      while (j < b.size() && is_digit(b[j])) ++j;
      // Without leading zeros, the longer run is the larger number; runs as long compare by digit.
      if (i - digits_a != j - digits_b) return i - digits_a < j - digits_b ? -1 : 1;
      if (int c = a.substr(digits_a, i - digits_a).compare(b.substr(digits_b, j - digits_b)))
        return c < 0 ? -1 : 1;
      // Only the first run that differs in leading zeros is recorded; a later difference in
      // letters or digit values still returns at once and wins.
      if (zeros == 0 && i - start_a != j - start_b) zeros = i - start_a < j - start_b ? -1 : 1;
      continue;
    }
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;  // b is a beginning of a
  if (j < b.size()) return -1;
  if (zeros != 0) return zeros;
  // Reached by names that differ only in case or in '/' against '\\': "A" before "a" by their
  // bytes. It returns 0 only for identical bytes.
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void sort_naturally(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return natural_compare(x.name, y.name) < 0;
  });
}

Kind kind_of(std::string_view name) {
  // A trailing separator marks a directory entry, even one named "x.zip/".
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return Kind::other;
  for (std::string_view ext :
       {".v1", ".v2", ".v3", ".raw", ".v0c", ".v1c", ".v2c", ".at2", ".vt2", ".dt2"}) {
    if (ends_with_nocase(name, ext)) return Kind::record;
  }
  if (ends_with_nocase(name, ".zip")) return Kind::zip;
  return Kind::other;
}

std::string lower_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A last dot before the last '/' belongs to a folder ("a.b/c" gives ""); a name like ".V2" still
  // gives "v2".
  if (dot == std::string_view::npos || dot < base) return "";
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string safe_path(std::string_view name, std::string& error) {
  if (name.find('\0') != std::string_view::npos) {
    error = "member name holds a NUL byte: refused";
    return "";
  }
  std::string path(name);
  for (char& c : path) {
    // Backslashes become '/' before the absolute check, so "\\x" is refused as absolute.
    if (c == '\\') c = '/';
  }
  bool drive =
      path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
  if ((!path.empty() && path[0] == '/') || drive) {
    error = "absolute member path: refused";
    return "";
  }
  std::string clean;
  std::size_t start = 0;
  // `<=` makes the loop also check the component after the last '/': "a//./b/" gives "a/b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    if (part == "..") {
      error = "member path climbs out of the archive with '..': refused";
      return "";
    }
    if (!part.empty() && part != ".") {
      if (!clean.empty()) clean += '/';
      clean += part;
    }
    start = end + 1;
  }
  // A name such as "./" is left with no components: empty result with an error.
  if (clean.empty()) error = "member path names nothing: refused";
  return clean;
}

std::string without_extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= base) return std::string(path);
  // "...zip" must not become the folder "..", nor "..V2" the name ".".
  std::string_view stem = path.substr(base, dot - base);
  if (stem == "." || stem == "..") return std::string(path);
  return std::string(path.substr(0, dot));
}

// The product saturates at UINT64_MAX rather than wrapping; a ratio of 0 leaves 0 bytes. Example:
// 1000 bytes at ratio 200 allow 200000.
Budget::Budget(std::uint64_t archive_size, std::uint64_t max_ratio)
    : left_(max_ratio != 0 && archive_size > UINT64_MAX / max_ratio ? UINT64_MAX
                                                                    : archive_size * max_ratio),
      max_ratio_(max_ratio) {}

bool Budget::take(std::uint64_t bytes) {
  // A failed take leaves left_ unchanged; take(0) always succeeds.
  if (bytes > left_) {
    passed_ = true;
    return false;
  }
  left_ -= bytes;
  return true;
}

std::string Budget::refusal() const {
  return "members would inflate to more than " + std::to_string(max_ratio_) +
         " times the archive's size (see --max-ratio): refused";
}

bool walk_member(Zip& zip, const Entry& entry, const std::string& display,
                 const std::string& prefix, bool extract, Buffer& scratch, Budget& budget,
                 const Visit& visit, int depth) {
  Kind kind = kind_of(entry.name);
  if (kind == Kind::other) return true;
  Leaf leaf;
  // Messages use the raw stored name, not the cleaned path.
  leaf.display = display + "/" + entry.name;
  std::string path = safe_path(entry.name, leaf.error);
  if (!leaf.error.empty()) return visit(leaf);
  leaf.path = prefix + without_extension(path);
  // A stated size that cannot be right is refused by extract, unread: it takes nothing.
  auto beyond_budget = [&] {
    // Implausible entries are not charged: extract refuses them before inflating anything.
    if (!entry.plausible || budget.take(entry.size)) return false;
    leaf.error = budget.refusal();
    // The visit's answer is ignored here: a refusal stops the walk regardless.
    visit(leaf);
    return true;
  };
  // A record is charged even when not extracted, so listing meets the same refusals as extracting.
  if (kind == Kind::record) {
    if (beyond_budget()) return false;
    leaf.size = entry.size;
    if (extract) {
      leaf.error = zip.extract(entry, scratch);
      // `bytes` views scratch, which the next extraction overwrites.
      if (leaf.error.empty()) leaf.bytes = scratch.view();
    }
    return visit(leaf);
  }
  // Top-level entries have depth 0, so a nested archive at depth 7 is refused.
  if (depth + 1 >= kMaxNesting) {
    leaf.error = "archives nested more than " + std::to_string(kMaxNesting) + " deep: refused";
    return visit(leaf);
  }
  if (beyond_budget()) return false;
  // A local buffer, not scratch: the inner Zip keeps reading these bytes while scratch is reused
  // for its members.
  Buffer inner_bytes;
  leaf.error = zip.extract(entry, inner_bytes);
  if (leaf.error.empty() && !is_zip(inner_bytes.view())) leaf.error = "not a zip archive";
  std::unique_ptr<Zip> inner;
  if (leaf.error.empty()) inner = Zip::open_memory(inner_bytes.view(), leaf.error);
  if (!inner) return visit(leaf);
  // A directory error is kept; the entries read before it are still walked, and the leaf is
  // visited with the error afterwards.
  std::vector<Entry> entries = inner->entries(leaf.error);
  sort_naturally(entries);
  for (const Entry& e : entries) {
    if (!walk_member(*inner, e, leaf.display, leaf.path + "/", extract, scratch, budget, visit,
                     depth + 1)) {
      return false;
    }
  }
  if (!leaf.error.empty()) return visit(leaf);  // the part of its directory that was readable
  return true;
}

}  // namespace archive
