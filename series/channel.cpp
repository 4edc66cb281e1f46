/*
 * Maps each Quantity to its short name and its long word through arrays indexed by the enum's
 * value, so both arrays must keep the enum's order.
 */
#include "series/channel.hpp"

namespace series {

namespace {

constexpr std::string_view kNames[] = {"accel", "veloc", "displ"};
constexpr std::string_view kWords[] = {"acceleration", "velocity", "displacement"};

}  // namespace

std::string_view quantity_name(Quantity q) {
  return kNames[static_cast<std::size_t>(q)];
}

std::optional<Quantity> quantity_from_name(std::string_view name) {
  // Unknown or empty words give nullopt.
  for (Quantity q : {Quantity::accel, Quantity::veloc, Quantity::displ}) {
    if (name == quantity_name(q)) return q;
  }
  return std::nullopt;
}

std::string_view quantity_word(Quantity q) {
  return kWords[static_cast<std::size_t>(q)];
}

}  // namespace series
