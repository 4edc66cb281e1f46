// The COSMOS reader on small records cut from real files: what it reads (names, units,
// intervals, values as the file's characters), what it refuses and where, and its fast checks
// against the rule they stand for.
#include "cosmos/reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cosmos/fields.hpp"
#include "series/table.hpp"
#include "tests/cosmos/cosmos_file.hpp"

namespace {

using cosmos_test::Record;
using series::Fallback;
using series::Quantity;

series::Reading read(const std::string& text, Quantity q = Quantity::accel,
                     Fallback fallback = Fallback::refuse) {
  return cosmos::read_cosmos(text, q, fallback);
}

std::vector<std::string> texts(const series::Channel& c) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < c.values.size(); ++i) out.emplace_back(c.text(i));
  return out;
}

std::string table(const series::Reading& r) {
  std::vector<const series::Channel*> columns;
  for (const series::Channel& c : r.channels) columns.push_back(&c);
  series::TableWriter writer(columns);
  std::string out;
  while (!writer.done()) writer.append(out, 1 << 12);
  return out;
}

// --- What is read -------------------------------------------------------------------------

struct Good {
  const char* name;
  std::function<Record()> record;
  std::string eol;
  std::string line;
  std::string unit;
  std::string interval;
  series::Form form;
  std::vector<std::string> values;
};

void PrintTo(const Good& g, std::ostream* os) {
  *os << g.name;
}

class Reads : public testing::TestWithParam<Good> {};

TEST_P(Reads, OneRecord) {
  const Good& g = GetParam();
  const Record rec = g.record();
  const std::string text = rec.text_with(g.eol);
  const series::Reading r = read(text);
  ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
  ASSERT_EQ(r.channels.size(), 1u);
  const series::Channel& c = r.channels[0];
  EXPECT_EQ(c.line, g.line);
  EXPECT_EQ(c.unit, g.unit);
  EXPECT_EQ(c.interval, g.interval);
  EXPECT_EQ(c.form, g.form);
  EXPECT_EQ(c.quantity, Quantity::accel);
  EXPECT_EQ(c.first_record, 1u);
  EXPECT_EQ(texts(c), g.values);
  for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_LE(c.values[i].length, c.width);
}

Record with(Record r, const std::function<void(Record&)>& edit) {
  edit(r);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Records, Reads,
    testing::Values(
        Good{"OneValueALine",
             [] { return Record{}; },
             "\n",
             "NC-MLI ChanHNE: 90 Deg",
             "cm/sec2",
             "0.010",
             series::Form::any,
             {"6.376184e-03", "4.817893e-03", "-1.726927e-03", "3.259603e-03", "7.934474e-03"}},
        Good{"FixedFieldsInGramsCrLf",
             cosmos_test::ce23837_record,
             "\r\n",
             "CE-23837 Chan 1: 360 deg",
             "g",
             "0.005",
             series::Form::fixed,
             {"-.000023", "-.000009", ".000009", ".000014", "-.000002", "-.000003", ".000008",
              "-.000015", ".000011", ".000029", "-.000007"}},
        Good{"TouchingRawCounts",
             cosmos_test::np1795_record,
             "\r\n",
             "NP-1795 1795.HNE.NP.--: 90 Deg",
             "counts",
             "0.005",
             series::Form::any,
             {"-982416",  "-982420",  "-982417",  "-982417",  "-982417",  "-982415",  "-982415",
              "-982411",  "-982416",  "-982417",  "-2378638", "-2378638", "-2378636", "-2378639",
              "-2378644", "-2378643", "-2378644", "-2378645", "-2378646", "-2378646"}},
        // The Alaska V2c: value 34 says 0.020 s, value 62 5 ms; the orientation is a word.
        Good{"IntervalFromValue62",
             [] {
               return with(Record{}, [](Record& r) {
                 r.text[0] = "Corrected acceleration    (Format v01.20 with 13 text lines)";
                 r.text[4] = "Statn No: 37-000011 Code:AK-BMR     UAF  Bremner River, AK, USA";
                 r.text[8] = "Sta Chan   ?:Other   (Rcrdr Chan  ?) Location:";
                 r.set_real(34, "0.020000");
                 r.set_real(62, "5.000000");
                 r.end = "End-of-data for ChanBNZ acceleration";
               });
             },
             "\n",
             "AK-BMR ChanBNZ: Other",
             "cm/sec2",
             "0.005",
             series::Form::any,
             {"6.376184e-03", "4.817893e-03", "-1.726927e-03", "3.259603e-03", "7.934474e-03"}},
        Good{"BlanksAroundEveryEqualsAndCode",
             [] {
               return with(Record{}, [](Record& r) {
                 r.data_line =
                     "       5 acceleration pts, approx  192 secs, units = cm/sec2 (04) , "
                     "Format = (1e15.6)  ";
               });
             },
             "\n",
             "NC-MLI ChanHNE: 90 Deg",
             "cm/sec2",
             "0.010",
             series::Form::any,
             {"6.376184e-03", "4.817893e-03", "-1.726927e-03", "3.259603e-03", "7.934474e-03"}},
        // Two more text lines than usual: every count is read from the file.
        Good{"FifteenTextLines",
             [] {
               return with(Record{}, [](Record& r) {
                 r.text[0] = "Uncorrected acceleration  (Format v01.20 with 15 text lines)";
                 r.text.push_back("An added text line, with a number: 100 values follow on 5");
                 r.text.push_back("");
               });
             },
             "\n",
             "NC-MLI ChanHNE: 90 Deg",
             "cm/sec2",
             "0.010",
             series::Form::any,
             {"6.376184e-03", "4.817893e-03", "-1.726927e-03", "3.259603e-03", "7.934474e-03"}},
        // Values of every shape in one E layout: the fast check follows each change of shape.
        Good{"ExponentsOfManyShapes",
             [] {
               return with(Record{}, [](Record& r) {
                 r.data_line =
                     "       8 acceleration pts, approx  192 secs, units=cm/sec2(04),"
                     "Format=(1E15.6)";
                 r.data = {"   6.376184e-03", "  +6.376184E+03", "           -1.5",
                           "         .5e 01", "6.3761840000e-3", "   6.376184e-03",
                           "  -6.376184e-03", "           1.e1"};
               });
             },
             "\n",
             "NC-MLI ChanHNE: 90 Deg",
             "cm/sec2",
             "0.010",
             series::Form::any,
             {"6.376184e-03", "+6.376184E+03", "-1.5", ".5e 01", "6.3761840000e-3", "6.376184e-03",
              "-6.376184e-03", "1.e1"}},
        // Integers left in their fields with blanks after them, and a sign on its own first.
        Good{"IntegersOfManyShapes",
             [] {
               return with(cosmos_test::np1795_record(), [](Record& r) {
                 r.data_line =
                     "      12 raw accel.   pts, approx  100 secs, units=counts (50),"
                     "Format=(4I8)";
                 r.data = {"       0      -1+1234567-1234567", "12      1       +7      99      ",
                           "00000000       0       1-0000001"};
               });
             },
             "\r\n",
             "NP-1795 1795.HNE.NP.--: 90 Deg",
             "counts",
             "0.005",
             series::Form::any,
             {"0", "-1", "+1234567", "-1234567", "12", "1", "+7", "99", "00000000", "0", "1",
              "-0000001"}}));

TEST(Reader, IntervalInSecondsWithTheFewestDecimalsFromThree) {
  const struct {
    const char* ms;
    const char* seconds;
  } cases[] = {
      {"5.000000", "0.005"},    {"10.000000", "0.010"},      {"0.250000", "0.00025"},
      {"1000.000000", "1.000"}, {"12.500000", "0.0125"},     {".500000", "0.0005"},
      {"20.", "0.020"},         {"0.000001", "0.000000001"},
  };
  for (const auto& c : cases) {
    Record r;
    r.set_real(62, c.ms);
    const series::Reading reading = read(r.text_with());
    ASSERT_FALSE(reading.refusal) << c.ms << ": " << reading.refusal->what;
    EXPECT_EQ(reading.channels[0].interval, c.seconds) << c.ms;
    EXPECT_EQ(reading.channels[0].descriptor_record, r.real_record() + 13) << c.ms;
  }
}

// --- Files of several records and quantities ---------------------------------------------

Record of_quantity(Record r, const char* word, const char* unit, const char* channel) {
  const std::string& line = r.data_line;
  r.data_line = "       5 " + std::string(word) + " pts, approx  192 secs, units=" + unit +
                "(04),Format=(1E15.6)";
  r.end = std::string("End-of-data for ") + channel + " " + word;
  (void)line;
  return r;
}

TEST(Reader, EveryRecordIsAChannelOfItsQuantity) {
  const Record a = of_quantity(Record{}, "acceleration", "cm/sec2", "ChanHNE");
  const Record v = of_quantity(Record{}, "velocity", "cm/sec", "ChanHNE");
  const Record d = of_quantity(Record{}, "displacement", "cm", "ChanHNZ");
  const std::string file = a.text_with() + v.text_with() + d.text_with() + a.text_with();
  for (Quantity q : {Quantity::accel, Quantity::veloc, Quantity::displ}) {
    const series::Reading r = read(file, q);
    ASSERT_FALSE(r.refusal) << r.refusal->what;
    const std::size_t expected = q == Quantity::accel ? 2 : 1;
    ASSERT_EQ(r.channels.size(), expected);
    for (const series::Channel& c : r.channels) {
      EXPECT_EQ(c.quantity, q);
      EXPECT_EQ(c.values.size(), 5u);
    }
  }
  const series::Reading r = read(file, Quantity::displ);
  EXPECT_EQ(r.channels[0].line, "NC-MLI ChanHNZ: 90 Deg");
  EXPECT_EQ(r.channels[0].unit, "cm");
  EXPECT_EQ(r.channels[0].first_record, 2 * a.lines() + 1);
  const series::Reading accel = read(file);
  EXPECT_EQ(accel.channels[1].first_record, 3 * a.lines() + 1);
}

TEST(Reader, AFileOfOneOtherQuantityIsRefusedOrReadAsItSays) {
  const Record v = of_quantity(Record{}, "velocity", "cm/sec", "ChanHNE");
  const std::string file = v.text_with() + v.text_with();
  const series::Reading refused = read(file, Quantity::accel, Fallback::refuse);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->record, v.data_record());
  EXPECT_EQ(refused.refusal->what, "holds velocity, not acceleration");
  EXPECT_TRUE(refused.channels.empty());

  const series::Reading read_as_velocity = read(file, Quantity::accel, Fallback::only_quantity);
  ASSERT_FALSE(read_as_velocity.refusal) << read_as_velocity.refusal->what;
  ASSERT_EQ(read_as_velocity.channels.size(), 2u);
  EXPECT_EQ(read_as_velocity.channels[1].quantity, Quantity::veloc);
  EXPECT_EQ(texts(read_as_velocity.channels[1]).front(), "6.376184e-03");
  EXPECT_EQ(read_as_velocity.channels[1].first_record, v.lines() + 1);
}

TEST(Reader, AFileOfTwoOtherQuantitiesIsRefusedWhateverTheFallback) {
  const Record a = of_quantity(Record{}, "acceleration", "cm/sec2", "ChanHNE");
  const Record v = of_quantity(Record{}, "velocity", "cm/sec", "ChanHNE");
  const std::string file = v.text_with() + a.text_with();
  for (Fallback f : {Fallback::refuse, Fallback::only_quantity}) {
    const series::Reading r = read(file, Quantity::displ, f);
    ASSERT_TRUE(r.refusal);
    EXPECT_EQ(r.refusal->record, v.data_record());
    EXPECT_EQ(r.refusal->what, "holds acceleration and velocity, not displacement");
  }
}

// A record of another quantity is passed by its count of lines; a damaged one is still refused
// where it is damaged, and its values are checked before they are read in its quantity.
TEST(Reader, RecordsOfOtherQuantitiesAreCheckedToo) {
  const Record a = of_quantity(Record{}, "acceleration", "cm/sec2", "ChanHNE");
  Record v = of_quantity(Record{}, "velocity", "cm/sec", "ChanHNE");
  v.data.pop_back();
  const std::size_t offset = a.lines();
  series::Reading r = read(a.text_with() + v.text_with(), Quantity::accel);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->record, offset + v.end_record());
  EXPECT_EQ(r.refusal->what, "end line after 4 values: the data line of record " +
                                 std::to_string(offset + v.data_record()) + " says 5");

  Record bad = of_quantity(Record{}, "velocity", "cm/sec", "ChanHNE");
  bad.data[2] = "   3.2x9603e-03";
  r = read(bad.text_with(), Quantity::accel, Fallback::only_quantity);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->record, bad.data_record() + 3);
  EXPECT_EQ(r.refusal->what, "value 3 (field 1) is not a number of (1E15.6): \"3.2x9603e-03\"");
}

// --- What is refused, and where ------------------------------------------------------------

struct Bad {
  const char* name;
  std::function<std::string()> file;
  std::size_t record;
  std::string what;
};

void PrintTo(const Bad& b, std::ostream* os) {
  *os << b.name;
}

class Refuses : public testing::TestWithParam<Bad> {};

TEST_P(Refuses, AtTheRecordOfTheFault) {
  const Bad& b = GetParam();
  const series::Reading r = read(b.file(), Quantity::accel, Fallback::only_quantity);
  ASSERT_TRUE(r.refusal);
  EXPECT_TRUE(r.channels.empty());
  EXPECT_EQ(r.refusal->what, b.what);
  EXPECT_EQ(r.refusal->record, b.record);
}

std::function<std::string()> edited(const std::function<void(Record&)>& edit,
                                    Record base = Record{}) {
  return [edit, base] {
    Record r = base;
    edit(r);
    return r.text_with();
  };
}

const Record kBase;

INSTANTIATE_TEST_SUITE_P(
    DamagedInputs, Refuses,
    testing::Values(
        Bad{"Empty", [] { return std::string(); }, 1, "empty file: expected a COSMOS record"},
        Bad{"NotAFirstLine", edited([](Record& r) { r.text[0] = "Uncorrected acceleration"; }), 1,
            "not the first line of a COSMOS record (\"<kind> (Format v01.20 with <n> text "
            "lines)\"): \"Uncorrected acceleration\""},
        Bad{"OtherVersion",
            edited([](Record& r) {
              r.text[0] = "Uncorrected acceleration  (Format v01.00 with 13 text lines)";
            }),
            1, "COSMOS format v01.00: only v01.20 is read"},
        Bad{"TooFewTextLines",
            edited([](Record& r) {
              r.text[0] = "Uncorrected acceleration  (Format v01.20 with 12 text lines)";
            }),
            1,
            "12 text lines: the station (line 5), the orientation (line 9) and the codes of "
            "unknown values (line 13) need at least 13"},
        Bad{"EndsInsideTheText", [] { return kBase.text_with().substr(0, 200); }, 5,
            "file ends inside the text header: the first line (record 1) says 13 lines"},
        Bad{"NoStationCode", edited([](Record& r) { r.text[4] = "Statn No: 08-001538"; }), 5,
            "text line 5: expected the station code (\"Code:<station>\"): \"Statn No: "
            "08-001538\""},
        Bad{"NoOrientation", edited([](Record& r) { r.text[8] = "Sta Chan 1 90 Deg"; }), 9,
            "text line 9: expected the channel's orientation (\"Sta Chan <n>: <orientation>\"): "
            "\"Sta Chan 1 90 Deg\""},
        Bad{"NoCodesOfUnknownValues", edited([](Record& r) { r.text[12] = "Values used: none"; }),
            13,
            "text line 13: expected the codes of an unknown value (\"...: -999, -999.00\"): "
            "\"Values used: none\""},
        Bad{"IntegerHeaderCountAndLinesDisagree",
            edited([](Record& r) {
              r.integer_line = " 100 Integer-header values follow on  11 lines, Format= (10I8)";
            }),
            14, "integer header: 100 values in (10I8) take 10 lines, not 11"},
        // The count line of the real header read as the tenth integer line.
        Bad{"IntegerHeaderLineMissing", edited([](Record& r) { r.integers.pop_back(); }), 24,
            "integer header line too short: 10 fields of 8 columns need 80, found 61"},
        Bad{"IntegerHeaderValueNotAnInteger",
            edited([](Record& r) { r.integers[1].replace(8, 8, "    8.00"); }), 16,
            "integer header value 12 is not a number of (10I8): \"8.00\""},
        Bad{"RealHeaderLongerThanItsCount", edited([](Record& r) { r.reals.push_back(r.reals[0]); }),
            46,
            "expected \"<n> Comment line(s) follow, each starting with a \"|\"\": \"      "
            "37.636761    -119.017906    3075.0...\""},
        Bad{"RealHeaderShorterThanItsCount", edited([](Record& r) { r.reals.pop_back(); }), 45,
            "real header line too short: 5 fields of 15 columns need 75, found 54"},
        Bad{"RealHeaderLineWithAnExtraValue",
            edited([](Record& r) { r.reals[3] += "       1.000000"; }), 29,
            "real header line has text after its 5 values: \"1.000000\" (the line of record 25 "
            "says 100 values on 20 lines)"},
        Bad{"NoValue62",
            edited([](Record& r) {
              r.real_line = "  60 Real-header values follow on  12 lines, Format= (5F15.6)";
              r.reals.resize(12);
            }),
            25, "real header of 60 values: no value 62 (the interval)"},
        Bad{"UnknownInterval", edited([](Record& r) { r.set_real(62, "-999.000000"); }), 38,
            "interval unknown: real-header value 62 is -999.000000, the code of an unknown value"},
        // The code is the file's own, compared as a number.
        Bad{"UnknownIntervalByTheFilesCode",
            edited([](Record& r) {
              r.text[12] = "Values used when parameter or data value is unknown/unspecified: -1, -1.0";
              r.set_real(62, "-1.000000");
            }),
            38, "interval unknown: real-header value 62 is -1.000000, the code of an unknown value"},
        Bad{"ZeroInterval", edited([](Record& r) { r.set_real(62, "0.000000"); }), 38,
            "interval not positive: real-header value 62 is 0.000000 ms"},
        Bad{"IntervalOutOfRange", edited([](Record& r) { r.set_real(62, "9999999999999.0"); }), 38,
            "interval out of range: real-header value 62 is 9999999999999.0 ms"},
        Bad{"FewerCommentsThanCounted",
            edited([](Record& r) {
              r.comment_line = "   3 Comment line(s) follow, each starting with a \"|\":";
            }),
            50,
            "data line: expected \"<npts> <quantity> pts, approx <s> secs, "
            "units=<unit>(<code>),Format=(<layout>)\": \"|<PROCESS> AUTO\""},
        Bad{"MoreCommentsThanCounted",
            edited([](Record& r) {
              r.comment_line = "   5 Comment line(s) follow, each starting with a \"|\":";
            }),
            51,
            "comment 5 of the 5 the line of record 46 says does not start with \"|\": \"       5 "
            "acceleration pts, approx  192 s...\""},
        Bad{"DataLineWithoutUnits",
            edited([](Record& r) {
              r.data_line = "       5 acceleration pts, approx  192 secs, Format=(1E15.6)";
            }),
            51,
            "data line: no \"units=\" after \"pts\": \"       5 acceleration pts, approx  192 "
            "s...\""},
        Bad{"DataLineWithoutLayout",
            edited([](Record& r) {
              r.data_line = "       5 acceleration pts, approx  192 secs, units=cm/sec2(04)";
            }),
            51, "data line: expected \"Format=(<layout>)\" after the unit: \"\""},
        Bad{"LayoutOfAnotherForm",
            edited([](Record& r) {
              r.data_line =
                  "       5 acceleration pts, approx  192 secs, units=cm/sec2(04),Format=(1D15.6)";
            }),
            51, "data line: layout \"(1D15.6)\" is not (rIw), (rFw.d) or (rEw.d)"},
        Bad{"QuantityNotRead",
            edited([](Record& r) {
              r.data_line = "       5 spectral accel. pts, approx  192 secs, units=g(02),"
                            "Format=(1E15.6)";
            }),
            51,
            "data line: quantity \"spectral accel.\" is not acceleration, raw accel., velocity or "
            "displacement"},
        Bad{"NoValues",
            edited([](Record& r) {
              r.data_line = "       0 acceleration pts, approx  192 secs, units=cm/sec2(04),"
                            "Format=(1E15.6)";
            }),
            51, "data line: 0 values"},
        Bad{"ValueNotANumber", edited([](Record& r) { r.data[1] = "   4.81789Oe-03"; }), 53,
            "value 2 (field 1) is not a number of (1E15.6): \"4.81789Oe-03\""},
        Bad{"ExponentFieldWithoutPoint", edited([](Record& r) { r.data[4] = "    7934474e-09"; }),
            56, "value 5 (field 1) is not a number of (1E15.6): \"7934474e-09\""},
        Bad{"FixedFieldWithoutPoint",
            edited([](Record& r) { r.data[1].replace(9, 9, "       11"); },
                   cosmos_test::ce23837_record()),
            47, "value 10 (field 2) is not a number of (8f9.6): \"11\""},
        Bad{"IntegerFieldWithAPoint",
            edited([](Record& r) { r.data[1].replace(72, 8, "-2378.46"); },
                   cosmos_test::np1795_record()),
            53, "value 20 (field 10) is not a number of (10I8): \"-2378.46\""},
        Bad{"BlankInsideAnInteger",
            edited([](Record& r) { r.data[0].replace(8, 8, " -98 420"); },
                   cosmos_test::np1795_record()),
            52, "value 2 (field 2) is not a number of (10I8): \"-98 420\""},
        Bad{"FewerValuesThanCounted", edited([](Record& r) { r.data.pop_back(); }), 56,
            "end line after 4 values: the data line of record 51 says 5"},
        Bad{"MoreValuesThanCounted", edited([](Record& r) { r.data.push_back("   1.000000e+00"); }),
            57,
            "expected the end line (\"End-of-data for ...\") after the 5 values the data line of "
            "record 51 says: found \"   1.000000e+00\""},
        Bad{"AValueMoreOnTheLastLine",
            edited([](Record& r) { r.data[1].replace(27, 9, " -.000026"); },
                   cosmos_test::ce23837_record()),
            47,
            "text after the last of the 11 values the data line of record 45 says: "
            "\"-.000026\""},
        Bad{"ShortDataLine",
            edited([](Record& r) { r.data[0] = r.data[0].substr(0, 70); },
                   cosmos_test::ce23837_record()),
            46, "data line too short: 8 fields of 9 columns need 72, found 70"},
        Bad{"NoEndLine", [] { return kBase.text_with().substr(0, kBase.text_with().rfind("End")); },
            57, "file ends before the end line (\"End-of-data for ...\") of the record of record 1"},
        Bad{"EndsInsideTheValues",
            [] { return kBase.text_with().substr(0, kBase.text_with().rfind("   3.259603e-03")); },
            55,
            "file ends inside the data: 5 values expected after the data line of record 51, 3 "
            "found"},
        Bad{"TextAfterTheEndLine", [] { return kBase.text_with() + "Not a record\n"; }, 58,
            "expected the first line of a record (\"<kind> (Format v01.20 with <n> text lines)\") "
            "or the end of the file: \"Not a record\""},
        Bad{"SecondRecordDamaged",
            [] {
              Record second = kBase;
              second.set_real(62, "-999.000000");
              return kBase.text_with() + second.text_with();
            },
            57 + 38,
            "interval unknown: real-header value 62 is -999.000000, the code of an unknown value"},
        // A count of values far beyond the file reserves no memory for them.
        Bad{"HugeCount",
            edited([](Record& r) {
              r.data_line = "9999999999 acceleration pts, approx  192 secs, units=cm/sec2(04),"
                            "Format=(1E15.6)";
            }),
            57, "end line after 5 values: the data line of record 51 says 9999999999"},
        Bad{"CountTooLong",
            edited([](Record& r) {
              r.data_line = "99999999999 acceleration pts, approx  192 secs, units=cm/sec2(04),"
                            "Format=(1E15.6)";
            }),
            51, "data line: too many values: 99999999999"}));

// --- The table of a record -----------------------------------------------------------------

TEST(Reader, TableHoldsTheFilesDigits) {
  const std::string text = cosmos_test::ce23837_record().text_with("\r\n");
  const series::Reading reading = read(text);
  ASSERT_FALSE(reading.refusal) << reading.refusal->what;
  const std::string t = table(reading);
  EXPECT_EQ(t.substr(0, t.find('\n', t.find('\n') + 1) + 1),
            "time (s),CE-23837 Chan 1: 360 deg (g)\n0.000,-0.000023\n");
  EXPECT_NE(t.find("\n0.050,-0.000007\n"), std::string::npos) << t;

  const std::string ints = cosmos_test::np1795_record().text_with("\r\n");
  const std::string counts = table(read(ints));
  EXPECT_EQ(counts.substr(0, counts.find('\n', counts.find('\n') + 1) + 1),
            "time (s),NP-1795 1795.HNE.NP.--: 90 Deg (counts)\n0.000,-982416\n");
}

// --- Layouts and data lines -----------------------------------------------------------------

TEST(Reader, Layouts) {
  const struct {
    const char* text;
    bool ok;
    cosmos::FieldForm form;
    unsigned per_line;
    unsigned width;
  } cases[] = {
      {"(1E15.6)", true, cosmos::FieldForm::exponent, 1, 15},
      {"(8f9.6)", true, cosmos::FieldForm::fixed, 8, 9},
      {"(10I8)", true, cosmos::FieldForm::integer, 10, 8},
      {"(1i8)", true, cosmos::FieldForm::integer, 1, 8},
      {"(5e15.7)", true, cosmos::FieldForm::exponent, 5, 15},
      {"(1000F1000.1)", true, cosmos::FieldForm::fixed, 1000, 1000},
      {"(1001F9.6)", false, {}, 0, 0},
      {"(0I8)", false, {}, 0, 0},
      {"(10I0)", false, {}, 0, 0},
      {"(10I8.2)", false, {}, 0, 0},
      {"(8F9)", false, {}, 0, 0},
      {"(8F9.)", false, {}, 0, 0},
      {"(1D15.6)", false, {}, 0, 0},
      {"(1E15.6", false, {}, 0, 0},
      {"1E15.6", false, {}, 0, 0},
      {"(1E15.6) ", false, {}, 0, 0},
      {"(E15.6)", false, {}, 0, 0},
      {"", false, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<cosmos::Layout> l = cosmos::parse_layout(c.text);
    ASSERT_EQ(l.has_value(), c.ok) << c.text;
    if (!l) continue;
    EXPECT_EQ(l->form, c.form) << c.text;
    EXPECT_EQ(l->per_line, c.per_line) << c.text;
    EXPECT_EQ(l->width, c.width) << c.text;
  }
}

TEST(Reader, DataLinesOfTheRealFiles) {
  const struct {
    const char* line;
    std::uint64_t count;
    Quantity quantity;
    const char* unit;
    unsigned per_line;
  } cases[] = {
      {"   13400 acceleration pts, approx  67 secs, units=g.     (02)Format=(8f9.6)   ", 13400,
       Quantity::accel, "g", 8},
      {"   19200 acceleration pts, approx  192 secs, units=cm/sec2(04),Format=(1E15.6)", 19200,
       Quantity::accel, "cm/sec2", 1},
      {"   20000 raw accel.   pts, approx  100 secs, units=counts (50),Format=(10I8)", 20000,
       Quantity::accel, "counts", 10},
      {"   42000 velocity pts, approx  210 secs, units=cm/sec(03),Format=(1E15.6)", 42000,
       Quantity::veloc, "cm/sec", 1},
      {"   42000 Displacement pts, approx  210 secs, units=cm. (01), Format=(1E15.6)", 42000,
       Quantity::displ, "cm", 1},
  };
  for (const auto& c : cases) {
    std::string why;
    const std::optional<cosmos::DataLine> d = cosmos::parse_data_line(c.line, why);
    ASSERT_TRUE(d) << c.line << ": " << why;
    EXPECT_EQ(d->count, c.count);
    EXPECT_EQ(d->quantity, c.quantity);
    EXPECT_EQ(d->unit, c.unit);
    EXPECT_EQ(d->layout.per_line, c.per_line);
  }
}

// --- The field checks ---------------------------------------------------------------------

TEST(Fields, TheRuleOfEachForm) {
  using cosmos::FieldForm;
  const struct {
    FieldForm form;
    const char* field;
    const char* number;  // null: not a number of the form
  } cases[] = {
      {FieldForm::integer, " -982416", "-982416"},
      {FieldForm::integer, "+7      ", "+7"},
      {FieldForm::integer, "       0", "0"},
      {FieldForm::integer, "        ", nullptr},
      {FieldForm::integer, "       -", nullptr},
      {FieldForm::integer, "  -1.000", nullptr},
      {FieldForm::integer, "  1 000", nullptr},
      {FieldForm::integer, "--1", nullptr},
      {FieldForm::integer, "1e3", nullptr},
      {FieldForm::fixed, " -.000023", "-.000023"},
      {FieldForm::fixed, "  12.", "12."},
      {FieldForm::fixed, "      11", nullptr},
      {FieldForm::fixed, "1.5e-03", nullptr},
      {FieldForm::fixed, "  .", nullptr},
      {FieldForm::fixed, "1.2.3", nullptr},
      {FieldForm::exponent, "   6.37e-03", "6.37e-03"},
      {FieldForm::exponent, "   1.5", "1.5"},
      {FieldForm::exponent, " .5E 01", ".5E 01"},
      {FieldForm::exponent, "  6376e-03", nullptr},
      {FieldForm::exponent, "  6.3e", nullptr},
      {FieldForm::exponent, "  6.3e-", nullptr},
      {FieldForm::exponent, "6.3e-0 3", nullptr},
      {FieldForm::exponent, "6.3d-03", nullptr},
      {FieldForm::exponent, "", nullptr},
  };
  for (const auto& c : cases) {
    std::string_view number;
    const bool ok = cosmos::field_number(c.form, c.field, number);
    EXPECT_EQ(ok, c.number != nullptr) << "\"" << c.field << "\"";
    if (ok && c.number != nullptr) {
      EXPECT_EQ(number, c.number);
    }
  }
}

#if defined(COSMOS_HAVE_MASKS)
// The check of a whole line of integers says yes exactly when every field passes the rule, and
// then finds each number's first column.
TEST(Fields, IntegerLineAgreesWithTheRule) {
  const struct {
    const char* line;
    bool fast;  // the fast check takes it (else it is left to the rule, which may take it)
  } cases[] = {
      {" -982416 -982420 -982417 -982417", true},
      {"-2378638-2378638-2378636-2378639", true},
      {"       0      -1+1234567       9", true},
      {"12      1       +7      99      ", false},  // numbers left in their fields
      {"       0      -1+1234567       -", false},
      {"       0     - 1+1234567       9", false},
      {"       0      -1+12345-7       9", false},
      {"       0      -1+1234567      9.", false},
      {"       0      -1 1234567      \n9", false},
      {"                               9", false},
  };
  const cosmos::LineShape shape = cosmos::line_shape(4, 8);
  for (const auto& c : cases) {
    const std::string padded = std::string(c.line) + std::string(64, ' ');
    bool rule = true;
    std::vector<std::size_t> starts;
    for (std::size_t f = 0; f < 4; ++f) {
      std::string_view n;
      rule = rule && cosmos::field_number(cosmos::FieldForm::integer,
                                          std::string_view(padded).substr(f * 8, 8), n);
      if (rule) starts.push_back(static_cast<std::size_t>(n.data() - padded.data()));
    }
    cosmos::Columns found = 0;
    ASSERT_EQ(cosmos::integer_starts(padded.data(), shape, found), c.fast) << c.line;
    if (!c.fast) continue;
    ASSERT_TRUE(rule) << "\"" << c.line << "\"";
    std::vector<std::size_t> bits;
    for (std::size_t i = 0; i < 128; ++i) {
      if ((found >> i) & 1) bits.push_back(i);
    }
    EXPECT_EQ(bits, starts) << "\"" << c.line << "\"";
  }
}
#endif

#if defined(COSMOS_HAVE_MASKS)
// The same for a line of fixed fields: a point in the same column of every field and digits
// after it up to the field's end is the fast form; anything else is left to the rule.
TEST(Fields, FixedLineAgreesWithTheRule) {
  const struct {
    const char* line;
    bool fast;
  } cases[] = {
      {" -.000023 -.000009  .000009  .000014", true},
      {"-1.000023-2.000009+3.000009 4.000014", true},
      {"  .000023  .000009  .000009  .000014", true},
      {" -.000023 -.00009   .000009  .000014", false},  // a blank after the number
      {" -.000023 -.000009 1.00009   .000014", false},  // the point elsewhere
      {" -.000023 -.000009  .000009  000014.", false},  // no digit after the point
      {" -.000023 -.0-0009  .000009  .000014", false},
      {" -.000023 -.000009  .000009  .00001\n", false},
      {" -.000023 --.00009  .000009  .000014", false},
      {" -.000023  -000009  .000009  .000014", false},
      {" -.000023 -.000009 ..000009  .000014", false},
  };
  cosmos::LineShape shape = cosmos::line_shape(4, 9);
  for (const auto& c : cases) {
    const std::string padded = std::string(c.line) + std::string(64, ' ');
    bool rule = true;
    std::vector<std::size_t> starts;
    for (std::size_t f = 0; f < 4; ++f) {
      std::string_view n;
      rule = rule && cosmos::field_number(cosmos::FieldForm::fixed,
                                          std::string_view(padded).substr(f * 9, 9), n);
      if (rule) starts.push_back(static_cast<std::size_t>(n.data() - padded.data()));
    }
    cosmos::Columns found = 0;
    ASSERT_EQ(cosmos::fixed_starts(padded.data(), shape, found), c.fast) << c.line;
    if (!c.fast) continue;
    ASSERT_TRUE(rule) << "\"" << c.line << "\"";
    std::vector<std::size_t> bits;
    for (std::size_t i = 0; i < 128; ++i) {
      if ((found >> i) & 1) bits.push_back(i);
    }
    EXPECT_EQ(bits, starts) << "\"" << c.line << "\"";
  }
}
#endif

#if defined(__SSE2__)
// A field of the shape of the last number met is a number, the same one the rule finds.
TEST(Fields, ShapeOfTheLastNumberAgreesWithTheRule) {
  const char* fields[] = {
      "   6.376184e-03", "  -1.726927e-03", "   3.259603E-03", "  +3.259603e+03",
      "  3.2596030e-03", "   3.259603e-3 ", "   3.259603e 03", "  --.259603e-03",
      "   3.2596-3e-03", "   3.259603e--3", "   3.2596.3e-03", "  -1.726927e-0\n",
      "  1-.726927e-03", "          -1.50", "          +1.50", "          1-.50",
  };
  std::size_t matched = 0;
  for (const char* learned : fields) {
    std::string first = std::string(learned) + std::string(16, ' ');
    std::string_view n;
    if (!cosmos::field_number(cosmos::FieldForm::exponent, std::string_view(first).substr(0, 15),
                              n)) {
      continue;
    }
    cosmos::FieldShape shape;
    shape.learn(first.data(), 15, n);
    for (const char* f : fields) {
      std::string field = std::string(f) + std::string(16, ' ');
      std::string_view fast;
      if (!shape.matches(field.data(), fast)) continue;
      ++matched;
      std::string_view rule;
      ASSERT_TRUE(cosmos::field_number(cosmos::FieldForm::exponent,
                                       std::string_view(field).substr(0, 15), rule))
          << "shape of \"" << learned << "\" passed \"" << f << "\"";
      EXPECT_EQ(fast.data(), rule.data()) << f;
      EXPECT_EQ(fast.size(), rule.size()) << f;
    }
  }
  // Each number matches its own shape, signed and unsigned ones each other's: "6.376184e-03",
  // "-1.726927e-03" and "+3.259603e+03" among themselves (9), "-1.50" and "+1.50" (4); the
  // four others (an "E", seven decimals, a blank after, a blank sign) only their own.
  EXPECT_EQ(matched, 9u + 4u + 4u);
}
#endif

}  // namespace
