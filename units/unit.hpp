// The units files write their values in, the units a table can be asked for, and the conversion
// between the two. A unit is known by its size in the base unit of its dimension (cm/s², cm/s,
// cm) as an exact decimal, digits times a power of ten: g is 980665 · 10^-3 cm/s², an inch
// 254 · 10^-2 cm. Two units of one dimension then differ by a shift of the point, a product by an
// exact decimal, or a division by standard gravity.
//
// Pure: no state, safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "series/channel.hpp"
#include "units/convert.hpp"

namespace units {

/// What a unit measures.
enum class Dimension : std::uint8_t {
  accel,    ///< acceleration: cm/s², m/s², g, g/10, gal, in/s², ...
  veloc,    ///< velocity: cm/s, m/s, in/s, ...
  displ,    ///< displacement: cm, m, mm, in
  counts,   ///< raw counts of a recorder: no physical unit, kept as they are
  unknown,  ///< a text not recognised as a unit
};

/// A file's unit: its dimension and its size in the base unit of that dimension, digits ·
/// 10^exponent (meaningful for accel, veloc and displ only).
struct Unit {
  Dimension dimension = Dimension::unknown;
  std::uint32_t digits = 1;  ///< the size's digits, without trailing zeros: 980665 for g
  int exponent = 0;          ///< the size's power of ten: -3 for g (980.665 cm/s²)
};

/// The unit that a file's unit text names, whatever its case, blanks, a final period or a
/// trailing code in parentheses ("cm/sec2", "CM/SEC/SEC", "g.     (02)", "G/10", "counts (50)",
/// "in/sec"); Dimension::unknown for any other text.
Unit unit_of(std::string_view text);

/// The units a table's values can be converted to.
enum class Target : std::uint8_t { cm_s2, m_s2, g, cm_s, m_s, cm, m };

/// Every target, in the order the help text lists them.
inline constexpr Target kTargets[] = {Target::cm_s2, Target::m_s2, Target::g, Target::cm_s,
                                      Target::m_s,   Target::cm,   Target::m};

/// The target's name as the option takes it and the header row writes it: "cm/s2", "m/s2", "g",
/// "cm/s", "m/s", "cm", "m".
std::string_view target_name(Target target);

/// The target named exactly `name` (one of the names above); nullopt for any other text.
std::optional<Target> target_from_name(std::string_view name);

/// The quantity whose values the target measures.
series::Quantity target_quantity(Target target);

/// True when values of `quantity` can be written in `target`; asking for another is a usage
/// error ("g" for displacements).
bool applies(Target target, series::Quantity quantity);

/// What to do with the values of a column whose file writes them in a unit.
enum class Verdict : std::uint8_t {
  convert,   ///< convert every value with the plan's conversion; the header gives the target
  keep,      ///< raw counts: values and unit stay as the file writes them
  unknown,   ///< the file's unit text is not a known unit: the values cannot be converted
  mismatch,  ///< the file's unit is of another dimension than the target (cm/s to g)
};

/// A verdict and, for Verdict::convert, the conversion.
struct Plan {
  Verdict verdict = Verdict::unknown;
  Conversion conversion;  ///< meaningful for Verdict::convert only
};

/// How values in `source` become values in `target`: identity, a shift of the point, a product
/// by an exact decimal, or a division by standard gravity (to g from any unit not a multiple of
/// g).
Plan plan(Unit source, Target target);

}  // namespace units
