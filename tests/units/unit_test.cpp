// Unit texts as files write them, the targets of a table, and the conversion between them.
#include "units/unit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"
#include "v2/reader.hpp"

namespace {

using units::Dimension;
using units::Operation;
using units::Target;
using units::Verdict;

// Checks what unit_of reads from a text. The defaults of 1 and 0 describe a unit whose factor is
// one, and the cases below read as a factor of digits · 10^exponent in centimetres per unit: g is
// 980665 · 10^-3 = 980.665 cm/s², and inches are 254 · 10^-2 = 2.54 cm.
void expect_unit(const std::string& text, Dimension dimension, std::uint32_t digits = 1,
                 int exponent = 0) {
  // Every failure inside then names the unit text it came from, since many texts share this
  // helper.
  SCOPED_TRACE("unit \"" + text + "\"");
  const units::Unit u = units::unit_of(text);
  EXPECT_EQ(u.dimension, dimension);
  // For unknown and counts units the factor is not compared, so those cases need only name the
  // dimension.
  if (dimension == Dimension::unknown || dimension == Dimension::counts) return;
  EXPECT_EQ(u.digits, digits);
  EXPECT_EQ(u.exponent, exponent);
}

TEST(UnitOf, EveryTextTheFilesWrite) {
  // V2 descriptors, old and new.
  expect_unit("CM/SEC/SEC", Dimension::accel);
  expect_unit("CM/SEC", Dimension::veloc);
  expect_unit("CM", Dimension::displ);
  expect_unit("cm/sec2", Dimension::accel);
  expect_unit("cm/sec", Dimension::veloc);
  expect_unit("cm", Dimension::displ);
  // V1: "in units of g ." and the older "SEC AND G/10."
  expect_unit("g .", Dimension::accel, 980665, -3);
  expect_unit("G/10.", Dimension::accel, 980665, -4);
  expect_unit("g/10", Dimension::accel, 980665, -4);
  // COSMOS "units=" with the unit's code after it.
  expect_unit("cm/sec2(04)", Dimension::accel);
  expect_unit("g.     (02)", Dimension::accel, 980665, -3);
  expect_unit("counts (50)", Dimension::counts);
  expect_unit("cm/sec (05)", Dimension::veloc);
  // PEER "IN UNITS OF G", "IN UNITS OF CM."
  expect_unit("G", Dimension::accel, 980665, -3);
  expect_unit("CM.", Dimension::displ);
  // Other spellings of the same units, and the inch and millimetre.
  expect_unit("cm/s2", Dimension::accel);
  expect_unit("cm/s/s", Dimension::accel);
  expect_unit("cm/s^2", Dimension::accel);
  expect_unit("cm/sec**2", Dimension::accel);
  expect_unit("cm/s\xc2\xb2", Dimension::accel);
  expect_unit("gal", Dimension::accel);
  // Metres carry no extra digits, only a power of ten: 1 · 10^2 cm per m, and 10^-1 cm per mm
  // below.
  expect_unit("m/s2", Dimension::accel, 1, 2);
  expect_unit("M/SEC", Dimension::veloc, 1, 2);
  expect_unit("m", Dimension::displ, 1, 2);
  expect_unit("mm/s/s", Dimension::accel, 1, -1);
  expect_unit("mm", Dimension::displ, 1, -1);
  expect_unit("in", Dimension::displ, 254, -2);
  expect_unit("in/sec", Dimension::veloc, 254, -2);
  expect_unit("inches/sec/sec", Dimension::accel, 254, -2);
  expect_unit("  Counts  ", Dimension::counts);
  // Not units, or not ones a table can be converted from.
  expect_unit("", Dimension::unknown);
  expect_unit("sec", Dimension::unknown);
  expect_unit("cm/min", Dimension::unknown);
  expect_unit("cm/sec3", Dimension::unknown);
  expect_unit("km", Dimension::unknown);
  // g/10 is read but g/100 is not, so only the tenth of g is taken as a divided unit here.
  expect_unit("g/100", Dimension::unknown);
  expect_unit("mm/s/s/s", Dimension::unknown);
  expect_unit("cm(x)", Dimension::unknown);
  expect_unit("fraction of g", Dimension::unknown);
  // This text ends in "cm" but is 101 characters long, and it must still come back unknown, so
  // recognition is not a test of the text's ending.
  expect_unit(std::string(100, 'c') + "m", Dimension::unknown);
}

// The order of kTargets must match the names below. Each target must apply to exactly one of the
// three quantities, and that one must be target_quantity's answer.
TEST(Targets, NamesQuantitiesAndWhatApplies) {
  const std::vector<std::string> names = {"cm/s2", "m/s2", "g", "cm/s", "m/s", "cm", "m"};
  // A target added to kTargets without a name here makes this count differ and fails.
  ASSERT_EQ(std::size(units::kTargets), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Target t = units::kTargets[i];
    EXPECT_EQ(units::target_name(t), names[i]);
    EXPECT_EQ(units::target_from_name(names[i]), t);
    int applying = 0;
    for (series::Quantity q :
         {series::Quantity::accel, series::Quantity::veloc, series::Quantity::displ}) {
      // applies is summed as 0 or 1, so the count equals the number of quantities that accept the
      // target.
      applying += units::applies(t, q);
    }
    EXPECT_EQ(applying, 1) << names[i];
    EXPECT_TRUE(units::applies(t, units::target_quantity(t)));
  }
  EXPECT_TRUE(units::applies(Target::g, series::Quantity::accel));
  EXPECT_FALSE(units::applies(Target::g, series::Quantity::displ));
  EXPECT_FALSE(units::applies(Target::m_s, series::Quantity::accel));
  EXPECT_TRUE(units::applies(Target::m, series::Quantity::displ));
  // Name lookup is exact: a different case, an alternative spelling or an outer blank gives no
  // target.
  for (const char* bad : {"", "G", "cm/sec2", "m/s^2", "cm/s2 ", "gal", "counts"}) {
    EXPECT_FALSE(units::target_from_name(bad)) << bad;
  }
}

// The defaults identity, 1 and 0 let the keep, unknown and mismatch cases list only the unit, the
// target and the verdict.
struct PlanCase {
  const char* unit;
  Target target;
  Verdict verdict;
  Operation operation = Operation::identity;
  std::uint32_t multiplier = 1;
  int exponent = 0;
};

// Worked factors: cm/s² to g divides by 980665 · 10^-3, giving x / 980.665. in/s² to g is 254 ·
// 10^1 / 980665, which is 2.54 / 980.665. g to m/s² multiplies by 980665 · 10^-5 = 9.80665. A
// shift with multiplier 1 only moves the point, as G/10 to g does by one place.
TEST(Plan, EachConversionIsTheExactFactor) {
  const PlanCase cases[] = {
      {"CM/SEC/SEC", Target::cm_s2, Verdict::convert, Operation::identity},
      {"cm/sec2", Target::m_s2, Verdict::convert, Operation::shift, 1, -2},
      {"cm/sec2", Target::g, Verdict::convert, Operation::divide, 1, 3},
      {"m/s2", Target::g, Verdict::convert, Operation::divide, 1, 5},
      {"mm/s/s", Target::g, Verdict::convert, Operation::divide, 1, 2},
      {"in/sec/sec", Target::g, Verdict::convert, Operation::divide, 254, 1},
      {"g", Target::cm_s2, Verdict::convert, Operation::multiply, 980665, -3},
      {"g", Target::m_s2, Verdict::convert, Operation::multiply, 980665, -5},
      {"g", Target::g, Verdict::convert, Operation::identity},
      {"G/10", Target::cm_s2, Verdict::convert, Operation::multiply, 980665, -4},
      {"G/10", Target::m_s2, Verdict::convert, Operation::multiply, 980665, -6},
      {"G/10", Target::g, Verdict::convert, Operation::shift, 1, -1},
      {"cm/sec", Target::m_s, Verdict::convert, Operation::shift, 1, -2},
      {"m/s", Target::cm_s, Verdict::convert, Operation::shift, 1, 2},
      {"in/sec", Target::cm_s, Verdict::convert, Operation::multiply, 254, -2},
      {"cm", Target::m, Verdict::convert, Operation::shift, 1, -2},
      {"mm", Target::cm, Verdict::convert, Operation::shift, 1, -1},
      {"in", Target::m, Verdict::convert, Operation::multiply, 254, -4},
      {"counts (50)", Target::g, Verdict::keep},
      {"counts", Target::cm_s2, Verdict::keep},
      {"volts", Target::cm_s2, Verdict::unknown},
      {"cm/sec", Target::g, Verdict::mismatch},
      {"g", Target::cm, Verdict::mismatch},
      {"cm", Target::cm_s, Verdict::mismatch},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + " to " + std::string(units::target_name(c.target)));
    const units::Plan p = units::plan(units::unit_of(c.unit), c.target);
    EXPECT_EQ(p.verdict, c.verdict);
    // Only a convert verdict carries a conversion worth comparing. Keep, unknown and mismatch are
    // checked by their verdict alone.
    if (p.verdict != Verdict::convert) continue;
    EXPECT_EQ(p.conversion.operation, c.operation);
    EXPECT_EQ(p.conversion.multiplier, c.multiplier);
    EXPECT_EQ(p.conversion.exponent, c.exponent);
  }
}

// The unit text of every channel the V2 reader finds in the real files, and the unit texts the
// other kinds write (cut here by their layout), are all recognised, with the right dimension.
TEST(UnitOf, RealFilesUnitTexts) {
  // When the shared data directory does not exist, the test is skipped rather than failed.
  const std::string data = test_support::shared_data_dir();
  struct stat st;
  if (::stat(data.c_str(), &st) != 0) GTEST_SKIP() << "no real files at " << data;
  const char* v2_files[] = {"v2/CE89146.V2", "v2/CE58667.V2",
                            "coalinga1983-36456/ce36456p_CE36456.V2",
                            "imperialvalley1979-01336/CHAN01.V2"};
  const series::Quantity quantities[] = {series::Quantity::accel, series::Quantity::veloc,
                                         series::Quantity::displ};
  const Dimension dimensions[] = {Dimension::accel, Dimension::veloc, Dimension::displ};
  for (const char* name : v2_files) {
    const std::string bytes = test_support::read_file(data + "/" + name);
    // Each quantity is read on its own, and every channel found must give the dimension of the
    // quantity that was asked for.
    for (int q = 0; q < 3; ++q) {
      const v2::Reading r = v2::read_v2(bytes, quantities[q]);
      // A refusal means the reader could not take the file, which makes the unit check below
      // meaningless.
      ASSERT_FALSE(r.refusal) << name;
      for (const series::Channel& c : r.channels) {
        EXPECT_EQ(units::unit_of(c.unit).dimension, dimensions[q]) << name << ": " << c.unit;
      }
    }
  }
  // Text after a marker up to a delimiter, on every record that has the marker.
  struct Cut {
    const char* file;
    const char* marker;
    const char* end;
    Dimension dimension;
  };
  // Each end delimiter is the first character of what follows the unit in that layout, such as
  // "Format" or "MAX". The cut text therefore keeps trailing blanks or points, and unit_of must
  // accept it with them.
  const Cut cuts[] = {
      {"v1/CE89146.V1", "in units of ", "F", Dimension::accel},
      {"v1/NEWPORT.RAW", "SEC AND ", "M", Dimension::accel},
      {"cosmos/CE23837.V1C", "units=", "F", Dimension::accel},
      {"cosmos/NCMLI--n.00725272.HNE.--.V1c", "units=", ",", Dimension::accel},
      {"cosmos/us1000hyfh_akbmrp_AKBMR--n.1000hyfh.BNZ.--.acc.V2c", "units=", ",",
       Dimension::accel},
      {"cosmos/NP1795-n.305.v0c", "units=", ",", Dimension::counts},
      {"at2/RSN763_LOMAP_GIL067.AT2", "IN UNITS OF ", "\r", Dimension::accel},
      {"at2/NIS090.AT2", "IN UNITS OF ", "\r", Dimension::accel},
      {"at2/RSN31_PARKF_C08050.AT2", "IN UNITS OF ", " ", Dimension::accel},
      {"at2/IELC180.DT2", "IN UNITS OF ", " ", Dimension::displ},
  };
  for (const Cut& cut : cuts) {
    const std::string bytes = test_support::read_file(data + "/" + cut.file);
    int found = 0;
    for (const std::string& record : test_support::split_records(bytes)) {
      const std::size_t at = record.find(cut.marker);
      if (at == std::string::npos) continue;
      const std::size_t from = at + std::string(cut.marker).size();
      // When the end delimiter is missing, find returns npos. substr then takes the rest of the
      // record, because a count past the end is clamped.
      const std::string text = record.substr(from, record.find(cut.end, from) - from);
      EXPECT_EQ(units::unit_of(text).dimension, cut.dimension)
          << cut.file << ": \"" << text << "\"";
      ++found;
    }
    // Each file must contain the marker at least once, so a wrong marker fails here instead of
    // passing with nothing checked.
    EXPECT_GT(found, 0) << cut.file;
  }
}

}  // namespace
