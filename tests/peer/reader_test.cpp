// The PEER reader on small files built in the test from records cut from real files: record 3
// and record 4 in every spelling, the signature, the values and every refusal with its record
// number.
#include "peer/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "series/table.hpp"

namespace {

using series::Fallback;
using series::Quantity;

// The first records of RSN763_LOMAP_GIL067.AT2, as the file has them.
const std::string kTitle = "PEER NGA STRONG MOTION DATABASE RECORD";
// The record's name holds commas, so the table header written from it must quote it, as the
// expected head shows.
const std::string kName = "Loma Prieta, 10/18/1989, Gilroy - Gavilan Coll., 67";
const std::string kQuantity = "ACCELERATION TIME SERIES IN UNITS OF G";
// Twelve values at an interval kept as the text ".0050"; the trailing blanks after "SEC," must not
// disturb the count or the interval.
const std::string kCount12 =
    "NPTS=     12, DT=   .0050 SEC,                                             ";
// Five values to a record and two in the last, each 15 bytes wide: two blanks and a 13-character
// value. Records 5, 6 and 7 of the built file hold 5, 5 and 2 values, which the damage cases below
// count on.
const std::vector<std::string> kRows = {
    "  -.8075668E-03  -.8063926E-03  -.8051829E-03  -.8039424E-03  -.8026800E-03",
    "  -.8013834E-03  -.8000500E-03  -.7986933E-03  -.7973354E-03  -.7959652E-03",
    "  -.7946940E-03  -.7936498E-03",
};

// Every record, the last included, is followed by `eol`, so a built file always ends with a line
// end; a case that needs no final line feed cuts it off itself.
std::string join(const std::vector<std::string>& records, const std::string& eol) {
  std::string text;
  for (const std::string& r : records) text += r + eol;
  return text;
}

// A file of the four header records and `rows`, every record ended by `eol`.
std::string file(const std::vector<std::string>& rows, const std::string& count = kCount12,
                 const std::string& quantity = kQuantity, const std::string& eol = "\n") {
  std::vector<std::string> records = {kTitle, kName, quantity, count};
  records.insert(records.end(), rows.begin(), rows.end());
  return join(records, eol);
}

// Each value is read back as its own slice of the file's bytes, so the comparisons below are of
// text exactly as written, not of parsed numbers.
std::vector<std::string> texts(const series::Channel& c) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < c.values.size(); ++i) out.emplace_back(c.text(i));
  return out;
}

// The table is built in pieces of at most 256 bytes until the writer reports it is done, so a long
// table is checked across piece boundaries.
std::string table_of(const series::Channel& c) {
  series::TableWriter writer({&c});
  std::string table;
  while (!writer.done()) writer.append(table, 256);
  return table;
}

// --- record 3 ----------------------------------------------------------------------------------

TEST(QuantityLine, ReadsQuantityAndUnitInEverySpelling) {
  // The quantity word may be in any case and after leading blanks, with anything between it and
  // "IN UNITS OF". A period or comma after the unit is not part of it: "CM." gives "CM" and
  // "cm/s," gives "cm/s".
  const std::tuple<const char*, Quantity, const char*> cases[] = {
      {"ACCELERATION TIME SERIES IN UNITS OF G", Quantity::accel, "G"},
      {"ACCELERATION TIME HISTORY IN UNITS OF G", Quantity::accel, "G"},
      {"DISPLACEMENT TIME HISTORY IN UNITS OF CM. FILTER POINTS: HP=0.2 Hz LP=15.0 Hz",
       Quantity::displ, "CM"},
      {"VELOCITY TIME HISTORY IN UNITS OF CM/SEC", Quantity::veloc, "CM/SEC"},
      {"  velocity time series in  units   of cm/s, filtered", Quantity::veloc, "cm/s"},
      {"ACCELERATION IN UNITS OF G.", Quantity::accel, "G"},
  };
  for (const auto& [record, quantity, unit] : cases) {
    SCOPED_TRACE(record);
    // `why` starts out non-empty, so a success that leaves a message behind fails the check on
    // `why` below.
    std::string why = "stale";
    auto line = peer::parse_quantity_line(record, why);
    ASSERT_TRUE(line.has_value()) << why;
    EXPECT_EQ(why, "");
    EXPECT_EQ(line->quantity, quantity);
    EXPECT_EQ(line->unit, unit);
  }
}

TEST(QuantityLine, RefusesWhatCannotBeKnown) {
  // The quantity must be a whole word at the start: "ACCELERATIONS" and a word joined to
  // "ACCELERATION" by a CR are both refused. A control byte in the record is quoted as \x0d, and a
  // unit made of nothing but a period counts as no unit.
  const std::pair<const char*, const char*> cases[] = {
      {"", "no quantity: expected ACCELERATION, VELOCITY or DISPLACEMENT first, found \"\""},
      {"TIME SERIES IN UNITS OF G",
       "no quantity: expected ACCELERATION, VELOCITY or DISPLACEMENT first, found \"TIME SERIES "
       "IN UNITS OF G\""},
      {"ACCELERATIONS IN UNITS OF G",
       "no quantity: expected ACCELERATION, VELOCITY or DISPLACEMENT first, found "
       "\"ACCELERATIONS IN UNITS OF G\""},
      {"ACCELERATION TIME SERIES",
       "no unit: expected \"IN UNITS OF <unit>\" after the quantity, found \"ACCELERATION TIME "
       "SERIES\""},
      {"ACCELERATION TIME SERIES IN G",
       "no unit: expected \"IN UNITS OF <unit>\" after the quantity, found \"ACCELERATION TIME "
       "SERIES IN G\""},
      {"ACCELERATION TIME SERIES IN UNITS OF",
       "no unit after \"IN UNITS OF\": \"ACCELERATION "
       "TIME SERIES IN UNITS OF\""},
      {"ACCELERATION TIME SERIES IN UNITS OF .  ",
       "no unit after \"IN UNITS OF\": \"ACCELERATION TIME SERIES IN UNITS OF .  \""},
      {"ACCELERATION\rTIME SERIES IN UNITS OF G",
       "no quantity: expected ACCELERATION, VELOCITY or DISPLACEMENT first, found "
       "\"ACCELERATION\\x0dTIME SERIES IN UNITS OF G\""},
  };
  for (const auto& [record, why_expected] : cases) {
    SCOPED_TRACE(record);
    std::string why;
    EXPECT_FALSE(peer::parse_quantity_line(record, why).has_value());
    EXPECT_EQ(why, why_expected);
  }
}

// --- record 4 ----------------------------------------------------------------------------------

TEST(CountLine, ReadsTheThreeSpellingsWithTextAfter) {
  // Both spellings are read: "NPTS= n, DT= s" in any case and with any blanks, and "n s NPTS, DT"
  // with the numbers first. A plain interval keeps its text, leading zeros and trailing zeros
  // included; one with an exponent is written out in decimals with at least three, so "1E2"
  // becomes "100.000" and "1.25e-4" becomes "0.000125".
  const std::tuple<const char*, std::uint64_t, const char*> cases[] = {
      {"NPTS=   7999, DT=   .0050 SEC,                                             ", 7999,
       ".0050"},
      {"NPTS=  1215, dt=  .02000", 1215, ".02000"},
      {"4096    0.0100    NPTS, DT", 4096, "0.0100"},
      {"NPTS=   1991, DT=   .0100 SEC,   0 POLE @ 30.00000 HZ, ", 1991, ".0100"},
      {"NPTS=  4000, DT= .01000 SEC", 4000, ".01000"},
      {"npts=4000,dt=.01", 4000, ".01"},
      {" 0012 .005 npts dt and more", 12, ".005"},
      {"NPTS= 10, DT= 2 SEC", 10, "2"},
      // An exponent: the same number in decimals, at least three.
      {"NPTS= 10, DT= 5.0E-03 SEC", 10, "0.005"},
      {"NPTS= 10, DT= 1.25e-4", 10, "0.000125"},
      {"NPTS= 10, DT= .5E+1", 10, "5.000"},
      {"NPTS= 10, DT= 25E-1", 10, "2.500"},
      {"NPTS= 10, DT= 1E2", 10, "100.000"},
      {"NPTS= 10, DT= 0.01E0", 10, "0.010"},
  };
  for (const auto& [record, count, interval] : cases) {
    SCOPED_TRACE(record);
    std::string why = "stale";
    auto line = peer::parse_count_line(record, why);
    ASSERT_TRUE(line.has_value()) << why;
    EXPECT_EQ(why, "");
    EXPECT_EQ(line->count, count);
    EXPECT_EQ(line->interval, interval);
  }
}

TEST(CountLine, RefusesMissingAndUnusableValues) {
  // Every record that matches neither spelling is refused with this prefix followed by the record
  // quoted, so the cases add only the quoted text.
  const std::string expected =
      "no NPTS and DT: expected \"NPTS= <count>, DT= <seconds>\" or \"<count> <seconds> NPTS, "
      "DT\", found ";
  // Words in the wrong order, a missing comma, a negative or suffixed DT and an exponent with no
  // digits all count as unreadable. A count of zero, a count too large, a zero DT and a DT out of
  // range each have their own message instead.
  const std::pair<const char*, std::string> cases[] = {
      {"", expected + "\"\""},
      {"NPTS 7999 DT .005", expected + "\"NPTS 7999 DT .005\""},
      {"NPTS= , DT= .005", expected + "\"NPTS= , DT= .005\""},
      {"NPTS= 7999 DT .005", expected + "\"NPTS= 7999 DT .005\""},
      {"NPTS= 7999, DT= -.005", expected + "\"NPTS= 7999, DT= -.005\""},
      {"NPTS= 7999, DT= .005s", expected + "\"NPTS= 7999, DT= .005s\""},
      {"NPTS= 7999, DT= 1.0E", expected + "\"NPTS= 7999, DT= 1.0E\""},
      {"NPTS=7999DT=.005", expected + "\"NPTS=7999DT=.005\""},
      {"4096 0.0100", expected + "\"4096 0.0100\""},
      {"4096 0.0100 DT, NPTS", expected + "\"4096 0.0100 DT, NPTS\""},
      {"NPTS=      0, DT=   .0050 SEC", "NPTS is 0: no values"},
      {"NPTS= 1234567890123456789, DT= .005", "NPTS too large: \"1234567890123456789\""},
      {"NPTS=   7999, DT=   .0000 SEC", "DT is zero: \".0000\""},
      {"0 0.0100 NPTS, DT", "NPTS is 0: no values"},
      {"4096 0.0 NPTS, DT", "DT is zero: \"0.0\""},
      {"NPTS= 10, DT= 0.0E-3", "DT is zero: \"0.0E-3\""},
      {"NPTS= 10, DT= 1.0E-41", "DT out of range: \"1.0E-41\""},
      {"NPTS= 10, DT= 1.0E+123", "DT out of range: \"1.0E+123\""},
  };
  for (const auto& [record, why_expected] : cases) {
    SCOPED_TRACE(record);
    std::string why;
    EXPECT_FALSE(peer::parse_count_line(record, why).has_value());
    EXPECT_EQ(why, why_expected);
  }
}

// --- the signature -----------------------------------------------------------------------------

TEST(Signature, RecordFourOrRecordThreeSuffices) {
  // Record 3 counts as good when it begins with a quantity word. Record 4 counts as good when it
  // holds the NPTS and DT words in one of the two spellings, even with no usable numbers.
  const std::string good_3 = kQuantity;
  const std::string bad_3 = "Loma Prieta record";
  const std::string good_4 = kCount12;
  const std::string bad_4 = "7999 values at .005 s";
  // A file is taken as this format when record 3 or record 4 alone looks right. The same records
  // in other positions do not count, and "SERIESX" or a bare quantity word with a bad record 4 is
  // not enough.
  const std::pair<std::string, bool> cases[] = {
      {join({kTitle, kName, good_3, good_4}, "\n"), true},
      {join({kTitle, kName, bad_3, good_4}, "\n"), true},
      {join({kTitle, kName, good_3, bad_4}, "\n"), true},
      {join({kTitle, kName, good_3}, "\n"), true},  // refused later: no record 4
      {join({kTitle, kName, bad_3, bad_4}, "\n"), false},
      {join({kTitle, kName, "velocity  time  history", bad_4}, "\r\r\n"), true},
      {join({kTitle, kName, "ACCELERATION TIME SERIESX", bad_4}, "\n"), false},
      {join({kTitle, kName, "DISPLACEMENT", bad_4}, "\n"), false},
      {join({kTitle, kName, bad_3, "4096    0.0100    npts, dt"}, "\r\n"), true},
      // The words in other records do not count.
      {join({kCount12, kQuantity, kName, bad_4}, "\n"), false},
      {join({kTitle, kCount12, bad_3, bad_4, kCount12}, "\n"), false},
      {"", false},
      {kCount12, false},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(peer::looks_like(bytes), expected);
  }
}

// --- reading -----------------------------------------------------------------------------------

TEST(Read, OneChannelAsTheFileWritesIt) {
  // The default file has LF line ends and no damage, so every field below is exactly what the
  // header records state.
  const std::string bytes = file(kRows);
  const series::Reading r = peer::read_peer(bytes, Quantity::accel, Fallback::refuse);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  ASSERT_EQ(r.channels.size(), 1u);
  const series::Channel& c = r.channels[0];
  EXPECT_EQ(c.line, kName);
  EXPECT_EQ(c.quantity, Quantity::accel);
  EXPECT_EQ(c.unit, "G");
  EXPECT_EQ(c.interval, ".0050");
  // Record numbers count from 1: the name is taken from the file's first records, and the
  // channel's descriptor is record 4.
  EXPECT_EQ(c.first_record, 1u);
  EXPECT_EQ(c.descriptor_record, 4u);
  EXPECT_EQ(c.form, series::Form::any);
  // The width is that of the longest value's text, "-.8075668E-03", which is 13 characters.
  EXPECT_EQ(c.width, 13u);
  // The channel's values point into the caller's bytes rather than into a copy, as the pointer
  // comparison requires, so `bytes` must outlive the channel.
  EXPECT_EQ(c.bytes.data(), bytes.data());
  EXPECT_EQ(texts(c), (std::vector<std::string>{
                          "-.8075668E-03", "-.8063926E-03", "-.8051829E-03", "-.8039424E-03",
                          "-.8026800E-03", "-.8013834E-03", "-.8000500E-03", "-.7986933E-03",
                          "-.7973354E-03", "-.7959652E-03", "-.7946940E-03", "-.7936498E-03"}));
  // The time column takes its four decimals from ".0050", and a value written without a digit
  // before its point gains a leading zero in the table.
  const std::string head =
      "time (s),\"Loma Prieta, 10/18/1989, Gilroy - Gavilan Coll., 67 (G)\"\n"
      "0.0000,-0.8075668E-03\n0.0050,-0.8063926E-03\n0.0100,-0.8051829E-03\n";
  const std::string table = table_of(c);
  EXPECT_EQ(table.substr(0, head.size()), head);
  // The last row is for value 11, at 11 × 0.005 = 0.0550 s, and is 22 bytes long with its line
  // feed.
  EXPECT_EQ(table.substr(table.size() - 22), "0.0550,-0.7936498E-03\n");
}

TEST(Read, EveryLineEndAndTrailingBlanksGiveTheSameValues) {
  // The plain LF file is the reference; every other spelling of the same values must read back to
  // the same texts.
  const std::vector<std::string> expected =
      texts(peer::read_peer(file(kRows), Quantity::accel, Fallback::refuse).channels.at(0));
  std::vector<std::string> padded = kRows;
  // Blanks after the last value of the last record are ignored.
  padded.back() += "                             ";  // as RSN763's last record
  const std::string cases[] = {
      file(kRows, kCount12, kQuantity, "\r\n"),
      file(kRows, kCount12, kQuantity, "\r\r\n"),
      file(kRows, kCount12, kQuantity, "\n").substr(0, file(kRows).size() - 1),  // no last LF
      file(kRows, kCount12, kQuantity, "\r\n") + "\x1a\x1a",                     // DOS end padding
      file(kRows) + "\n  \n\r\n",  // blank records at the end
      file(padded),
      file(kRows, kCount12, kQuantity, "\r"),  // CR alone ends no record
  };
  // The last case, CR alone, is left out of this loop and is checked for its refusal below.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const series::Reading r = peer::read_peer(cases[i], Quantity::accel, Fallback::refuse);
    ASSERT_FALSE(r.refusal) << r.refusal->what;
    EXPECT_EQ(texts(r.channels.at(0)), expected);
    EXPECT_EQ(r.channels[0].line, kName);
  }
  // CR alone ends no line: the whole file is one record.
  const series::Reading r =
      peer::read_peer(cases[std::size(cases) - 1], Quantity::accel, Fallback::refuse);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->record, 2u);
}

TEST(Read, FreeFormatValuesAnyNumberToARecord) {
  // Records of 4, 4 and 2 values: a record may hold any number of values as long as no later
  // record holds more than the first one did.
  const std::string bytes =
      file({"1 -2 +3.5 .25", "  -.5e+1     6E2 7.e-3 -0  ", "0008 9."}, "NPTS= 10, DT= .01");
  const series::Reading r = peer::read_peer(bytes, Quantity::accel, Fallback::refuse);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  EXPECT_EQ(texts(r.channels[0]), (std::vector<std::string>{"1", "-2", "+3.5", ".25", "-.5e+1",
                                                            "6E2", "7.e-3", "-0", "0008", "9."}));
  // The width is that of "-.5e+1", the longest text at six characters.
  EXPECT_EQ(r.channels[0].width, 6u);
  // The table drops a leading '+' ("+3.5" gives 3.5), adds a zero before a bare point (".25" gives
  // 0.25) and after one (as in "9." and "7.e-3"), and keeps "0008" and "-0" as written. The
  // interval ".01" gives the time two decimals.
  EXPECT_EQ(table_of(r.channels[0]),
            "time (s),\"Loma Prieta, 10/18/1989, Gilroy - Gavilan Coll., 67 (G)\"\n"
            "0.00,1\n0.01,-2\n0.02,3.5\n0.03,0.25\n0.04,-0.5e+1\n0.05,6E2\n0.06,7.0e-3\n"
            "0.07,-0\n0.08,0008\n0.09,9.0\n");
}

TEST(Read, OneQuantityRefusedOrReadAsItIs) {
  // A file that states displacement in record 3, with the unit taken without its period.
  const std::string displ = file(kRows, kCount12, "DISPLACEMENT TIME HISTORY IN UNITS OF CM.");
  // Asked for another quantity with Fallback::refuse, the reader refuses at record 3 and returns
  // no channel.
  for (Quantity wanted : {Quantity::accel, Quantity::veloc}) {
    const series::Reading r = peer::read_peer(displ, wanted, Fallback::refuse);
    ASSERT_TRUE(r.refusal);
    EXPECT_TRUE(r.channels.empty());
    EXPECT_EQ(r.refusal->record, 3u);
    EXPECT_EQ(r.refusal->what,
              "holds displacement, not " + std::string(series::quantity_word(wanted)));
  }
  // Fallback::only_quantity reads the file's own quantity instead of refusing, and asking for
  // displacement reads it with either fallback.
  for (auto [wanted, fallback] : {std::pair{Quantity::accel, Fallback::only_quantity},
                                  std::pair{Quantity::displ, Fallback::refuse},
                                  std::pair{Quantity::displ, Fallback::only_quantity}}) {
    const series::Reading r = peer::read_peer(displ, wanted, fallback);
    ASSERT_FALSE(r.refusal) << r.refusal->what;
    EXPECT_EQ(r.channels.at(0).quantity, Quantity::displ);
    EXPECT_EQ(r.channels[0].unit, "CM");
    EXPECT_EQ(r.channels[0].values.size(), 12u);
  }
}

// --- damaged files -----------------------------------------------------------------------------

struct Damage {
  // Fields: a name for the trace, the file's bytes, the record number of the refusal counted from
  // 1, and its exact message.
  const char* what;
  std::string bytes;
  std::size_t record;
  std::string message;
};

TEST(Read, DamagedFilesRefusedWhereTheFaultShows) {
  const std::vector<std::string> r = kRows;
  const std::string full5 = r[0];
  // A file that ends early is refused at the record one past its last one: with records 5 and 6
  // full and record 7 holding one value, the refusal is at 8. A short record followed by another
  // record is refused where the short record is. Text after the last value is quoted only up to
  // its first blank.
  const Damage cases[] = {
      {"empty", "", 1, "file ends before record 1 (a title)"},
      {"title only", kTitle + "\n", 2, "file ends before record 2 (the record's name)"},
      {"no record 3", kTitle + "\n" + kName + "\n", 3,
       "file ends before record 3 (the quantity and unit)"},
      {"no record 4", join({kTitle, kName, kQuantity}, "\n"), 4,
       "no NPTS and DT: the file ends after record 3"},
      {"no unit", file(r, kCount12, "ACCELERATION TIME SERIES"), 3,
       "no unit: expected \"IN UNITS OF <unit>\" after the quantity, found \"ACCELERATION TIME "
       "SERIES\""},
      {"no NPTS", file(r, "DT= .005"), 4,
       "no NPTS and DT: expected \"NPTS= <count>, DT= <seconds>\" or \"<count> <seconds> NPTS, "
       "DT\", found \"DT= .005\""},
      {"no values", file({}), 5, "file ends after 0 of the 12 values (NPTS)"},
      {"one value short", file({r[0], r[1], "  -.7946940E-03"}), 8,
       "file ends after 11 of the 12 values (NPTS)"},
      {"cut after a full record", file({r[0], r[1]}), 7,
       "file ends after 10 of the 12 values (NPTS)"},
      {"one value more", file({r[0], r[1], r[2] + "  -.1E-03"}, "NPTS=     12, DT=   .0050"), 7,
       "more values than NPTS (12)"},
      {"a record more", file({r[0], r[1], r[0]}, "NPTS=     10, DT=   .0050"), 7,
       "more values than NPTS (10)"},
      {"text after", file({r[0], r[1], r[2], "END OF DATA"}), 8,
       "text after the last of the 12 values (NPTS): \"END\""},
      {"a value lost inside", file({r[0], "  -.8013834E-03  -.8000500E-03  -.7986933E-03", r[0]}),
       6, "3 values where each record before holds 5"},
      {"a blank record inside", file({r[0], "", r[1], r[2]}), 6, "a blank record among the values"},
      {"a blank record first", file({"", r[0], r[1], r[2]}), 5, "a blank record among the values"},
      {"a value too many in a record", file({r[0], r[1] + " 1.0", r[2]}), 6,
       "more than 5 values: each record before holds 5"},
      {"letter", file({r[0], "  -.8013834E-03  -.80005OOE-03"}), 6,
       "value 2 of the record is not a number: \"-.80005OOE-03\""},
      {"two points", file({r[0], "1..5"}), 6, "value 1 of the record is not a number: \"1..5\""},
      {"blank exponent sign", file({r[0], "  -.8013834E 03"}), 6,
       "value 1 of the record is not a number: \"-.8013834E\""},
      {"sign alone", file({r[0], "  - .8013834E-03"}), 6,
       "value 1 of the record is not a number: \"-\""},
      {"CR inside a record", file({r[0], "  -.8013834E-03\r  -.8000500E-03"}), 6,
       "value 1 of the record is not a number: \"-.8013834E-03\\x0d\""},
      {"tab between values", file({r[0], "-.8013834E-03\t-.8000500E-03"}), 6,
       "value 1 of the record is not a number: \"-.8013834E-03\\x09-.8000500E-03\""},
      {"NUL byte",
       file({r[0], std::string("  -.80138\0"
                               "4E-03",
                               15)}),
       6, "value 1 of the record is not a number: \"-.80138\\x004E-03\""},
      {"Fortran D exponent", file({r[0], "  -.8013834D-03"}), 6,
       "value 1 of the record is not a number: \"-.8013834D-03\""},
      {"touching values", file({r[0], "-.8013834E-03-.8000500E-03"}), 6,
       "value 1 of the record is not a number: \"-.8013834E-03-.8000500E-03\""},
  };
  // Each damaged file must give a refusal and no channel at all, never a partial reading.
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    const series::Reading reading = peer::read_peer(d.bytes, Quantity::accel, Fallback::refuse);
    ASSERT_TRUE(reading.refusal);
    EXPECT_TRUE(reading.channels.empty());
    EXPECT_EQ(reading.refusal->record, d.record);
    EXPECT_EQ(reading.refusal->what, d.message);
  }
}

TEST(Read, DamagedRecordsRefusedAmongRecordsOfOneShape) {
  // Many records of one shape, as real files have them (read at a glance after the first), and
  // one damaged byte: the same refusal as where every record is read one by one.
  std::vector<std::string> rows;
  // Forty records alternating the first two rows, five values each, give exactly the 200 values
  // the count states.
  for (int i = 0; i < 40; ++i) rows.push_back(kRows[i % 2]);
  const std::string count = "NPTS=    200, DT=   .0050 SEC";
  const std::pair<char, std::string> damages[] = {
      {'O', "is not a number"},  {'\r', "is not a number"}, {'\t', "is not a number"},
      {'\0', "is not a number"}, {'-', "is not a number"},  {'.', "is not a number"},
      {'e', "is not a number"},
  };
  for (const auto& [byte, message] : damages) {
    // The columns fall in the first two values of the record: 0 and 1 are the leading blanks, 2
    // the sign, 3 the point, 5 a digit, 11 the 'E', 12 the exponent's sign, 13 and 14 its digits,
    // 15 the blank before the second value.
    for (std::size_t column : {0u, 1u, 2u, 3u, 5u, 11u, 12u, 13u, 14u, 15u}) {
      std::vector<std::string> damaged = rows;
      // Row 30 is record 35, because the rows begin at record 5.
      damaged[30][column] = byte;
      // Skipped where the byte leaves the record unchanged, such as '-' at column 2 or '.' at
      // column 3, or turns 'E' into 'e', which is still a number.
      if (damaged[30] == rows[30] || (column == 11 && byte == 'e')) continue;  // still good
      SCOPED_TRACE(std::to_string(static_cast<int>(byte)) + " at column " + std::to_string(column));
      const series::Reading r =
          peer::read_peer(file(damaged, count), Quantity::accel, Fallback::refuse);
      ASSERT_TRUE(r.refusal);
      EXPECT_EQ(r.refusal->record, 35u);
      EXPECT_NE(r.refusal->what.find(message), std::string::npos) << r.refusal->what;
    }
  }
  // A sign before a value where a blank was, and a blank where a sign was: still numbers.
  std::vector<std::string> signs = rows;
  // A blank in place of the first sign of row 30 makes value 150 unsigned. A '+' at column 17 of
  // row 31 replaces the sign of its second value, value 156.
  signs[30][2] = ' ';
  signs[31][17] = '+';
  const std::string bytes = file(signs, count);
  const series::Reading r = peer::read_peer(bytes, Quantity::accel, Fallback::refuse);
  ASSERT_FALSE(r.refusal) << r.refusal->what;
  // Row 30 holds values 150 to 154, and row 31 holds 155 to 159; the neighbours check that no
  // value was split or merged.
  EXPECT_EQ(r.channels[0].text(149), "-.7959652E-03");
  EXPECT_EQ(r.channels[0].text(150), ".8075668E-03");
  EXPECT_EQ(r.channels[0].text(151), "-.8063926E-03");
  EXPECT_EQ(r.channels[0].text(155), "-.8013834E-03");
  EXPECT_EQ(r.channels[0].text(156), "+.8000500E-03");
  EXPECT_EQ(r.channels[0].text(157), "-.7986933E-03");
}

TEST(Read, SeveralThreadsReadOneFileAlike) {
  // The reader keeps nothing between calls: threads reading the same bytes at once (each a
  // run of records read at a glance) get the same values.
  std::vector<std::string> rows;
  // 2000 rows of five values give the 10000 values stated.
  for (int i = 0; i < 2000; ++i) rows.push_back(kRows[i % 2]);
  const std::string bytes = file(rows, "NPTS=  10000, DT=   .0050 SEC");
  const std::vector<std::string> expected =
      texts(peer::read_peer(bytes, Quantity::accel, Fallback::refuse).channels.at(0));
  ASSERT_EQ(expected.size(), 10000u);
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    // Each thread writes only its own slot of `got`, keeping the last of five readings, so the
    // threads share only the bytes they read.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        got[t] = texts(peer::read_peer(bytes, Quantity::accel, Fallback::refuse).channels.at(0));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Every thread's values must match the reading made before any thread started.
  for (const auto& g : got) EXPECT_TRUE(g == expected);
}

TEST(Read, LargerThanOffsetsCanHoldIsRefused) {
  // A view larger than 4 GiB, never read: only its size is looked at.
  const char byte = 'x';
  // 1 << 33 bytes is twice the 4 GiB the message names, and the refusal is placed at record 1,
  // before any record is read.
  const std::string_view huge(&byte, std::size_t{1} << 33);
  const series::Reading r = peer::read_peer(huge, Quantity::accel, Fallback::refuse);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->record, 1u);
  EXPECT_EQ(r.refusal->what, "file larger than 4 GiB");
}

}  // namespace
