#include "units/unit.hpp"

#include <cstddef>

namespace units {

namespace {

// Standard gravity in cm/s² (980.665) as digits and a power of ten.
constexpr std::uint32_t kGravityDigits = 980665;
constexpr int kGravityExponent = -3;

// Unit texts are short; a longer text is no unit this program knows.
constexpr std::size_t kMaxText = 32;

struct TargetInfo {
  std::string_view name;
  series::Quantity quantity;
  std::uint32_t digits;
  int exponent;
};

constexpr TargetInfo kTargetInfo[] = {
    {"cm/s2", series::Quantity::accel, 1, 0},
    {"m/s2", series::Quantity::accel, 1, 2},
    {"g", series::Quantity::accel, kGravityDigits, kGravityExponent},
    {"cm/s", series::Quantity::veloc, 1, 0},
    {"m/s", series::Quantity::veloc, 1, 2},
    {"cm", series::Quantity::displ, 1, 0},
    {"m", series::Quantity::displ, 1, 2},
};

const TargetInfo& info(Target target) {
  return kTargetInfo[static_cast<std::size_t>(target)];
}

// A length unit at the start of `text`, as digits and exponent of centimetres; the rest of the
// text after it in `rest`.
struct Length {
  std::string_view word;
  std::uint32_t digits;
  int exponent;
};

// Longer words first, so that "mm" is not read as "m" followed by "m".
constexpr Length kLengths[] = {
    {"inches", 254, -2}, {"inch", 254, -2}, {"cm", 1, 0},
    {"mm", 1, -1},       {"in", 254, -2},   {"m", 1, 2},
};

// What may follow a length unit to make a velocity, and then an acceleration. Files write the
// seconds as "s" or "sec" and the square as "2", "^2", "**2", "²" or a second "/sec".
constexpr std::string_view kPerSecond[] = {"/sec", "/s"};
constexpr std::string_view kSquared[] = {"2", "^2", "**2", "\xc2\xb2", "/sec", "/s"};

bool take(std::string_view& s, std::string_view word) {
  if (s.substr(0, word.size()) != word) return false;
  s.remove_prefix(word.size());
  return true;
}

}  // namespace

Unit unit_of(std::string_view text) {
  // Lower case without blanks: "CM/SEC/SEC", "cm/sec2", "g .", "G/10." all become comparable.
  char buffer[kMaxText];
  std::size_t n = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (n == kMaxText) return Unit{};
    buffer[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view s(buffer, n);
  // COSMOS writes the unit's code after it: "cm/sec2(04)", "counts (50)", "g.     (02)".
  if (!s.empty() && s.back() == ')') {
    const std::size_t open = s.rfind('(');
    if (open != std::string_view::npos && open + 2 < s.size()) {
      bool digits = true;
      for (std::size_t i = open + 1; i + 1 < s.size(); ++i)
        digits = digits && s[i] >= '0' && s[i] <= '9';
      if (digits) s = s.substr(0, open);
    }
  }
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);  // "cm/sec2.", "g .", "G/10."

  if (s == "g") return Unit{Dimension::accel, kGravityDigits, kGravityExponent};
  if (s == "g/10") return Unit{Dimension::accel, kGravityDigits, kGravityExponent - 1};
  if (s == "gal" || s == "gals") return Unit{Dimension::accel, 1, 0};
  if (s == "counts" || s == "count") return Unit{Dimension::counts, 1, 0};

  for (const Length& length : kLengths) {
    std::string_view rest = s;
    if (!take(rest, length.word)) continue;
    if (rest.empty()) return Unit{Dimension::displ, length.digits, length.exponent};
    bool per_second = false;
    for (std::string_view p : kPerSecond) per_second = per_second || take(rest, p);
    if (!per_second) continue;
    if (rest.empty()) return Unit{Dimension::veloc, length.digits, length.exponent};
    for (std::string_view q : kSquared) {
      if (rest == q) return Unit{Dimension::accel, length.digits, length.exponent};
    }
  }
  return Unit{};
}

std::string_view target_name(Target target) {
  return info(target).name;
}

std::optional<Target> target_from_name(std::string_view name) {
  for (Target t : kTargets) {
    if (info(t).name == name) return t;
  }
  return std::nullopt;
}

series::Quantity target_quantity(Target target) {
  return info(target).quantity;
}

bool applies(Target target, series::Quantity quantity) {
  return info(target).quantity == quantity;
}

Plan plan(Unit source, Target target) {
  switch (source.dimension) {
    case Dimension::counts:
      return Plan{Verdict::keep, {}};
    case Dimension::unknown:
      return Plan{Verdict::unknown, {}};
    case Dimension::accel:
    case Dimension::veloc:
    case Dimension::displ:
      break;
  }
  const TargetInfo& t = info(target);
  const Dimension wanted = t.quantity == series::Quantity::accel   ? Dimension::accel
                           : t.quantity == series::Quantity::veloc ? Dimension::veloc
                                                                   : Dimension::displ;
  if (source.dimension != wanted) return Plan{Verdict::mismatch, {}};

  // x in the source is x · source / target in the target.
  const int exponent = source.exponent - t.exponent;
  Conversion c;
  if (source.digits == t.digits) {
    c.operation = exponent == 0 ? Operation::identity : Operation::shift;
  } else if (t.digits == 1) {
    c.operation = Operation::multiply;
    c.multiplier = source.digits;
  } else {
    // The only target not a power of ten of the base unit is g: divide by its digits.
    c.operation = Operation::divide;
    c.multiplier = source.digits;
  }
  c.exponent = exponent;
  return Plan{Verdict::convert, c};
}

}  // namespace units
