// The V1 reader on small files made of records cut from real files: both layouts, the interval of
// a rate, descriptors, the tables they give, and every refusal with its record number.
#include "v1/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/kinds.hpp"
#include "series/table.hpp"
#include "tests/v1/v1_file.hpp"

namespace {

using series::Fallback;
using series::Quantity;
using v1_test::kNewerData;
using v1_test::kOlderData;
using v1_test::newer_block;
using v1_test::older_block;
using v1_test::text;

// Cuts each value's text out of the channel's bytes by its offset and length, so tests compare the
// exact characters the reader located rather than parsed numbers.
std::vector<std::string> spans(const series::Channel& c, const std::vector<series::Value>& v) {
  std::vector<std::string> out;
  for (const series::Value& x : v) out.emplace_back(c.bytes.substr(x.offset, x.length));
  return out;
}

// Defaults to acceleration with Fallback::refuse, so any other quantity asked of these files comes
// back as a refusal unless a test says otherwise.
series::Reading read(const std::string& file, Quantity q = Quantity::accel,
                     Fallback f = Fallback::refuse) {
  return v1::read_v1(file, q, f);
}

// Points the writer at the channels inside r, so r must outlive the writer; the output is drained
// in chunks of 4096 bytes until done() reports the whole table written.
std::string table(const series::Reading& r) {
  std::vector<const series::Channel*> columns;
  for (const series::Channel& c : r.channels) columns.push_back(&c);
  series::TableWriter writer(columns);
  std::string out;
  while (!writer.done()) writer.append(out, 1 << 12);
  return out;
}

// --- the interval of a rate ---------------------------------------------------------------------

TEST(Interval, ExactDecimalWithAtLeastThreeDecimals) {
  // Each rate with the interval it must give: at least three decimals ("1" gives "1.000"), more
  // only when the exact value needs them ("400" gives "0.0025", "1024" gives "0.0009765625").
  // Leading zeros, a trailing point and a bare leading point are all accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"200", "0.005"},  {"50", "0.020"},    {"100", "0.010"},         {"1", "1.000"},
      {"400", "0.0025"}, {"8", "0.125"},     {"1024", "0.0009765625"}, {"12.5", "0.080"},
      {"0.5", "2.000"},  {"0200", "0.005"},  {"200.", "0.005"},        {".25", "4.000"},
      {"1000", "0.001"}, {"2000", "0.0005"}, {"0.008", "125.000"},
  };
  for (const auto& [rate, interval] : cases) {
    SCOPED_TRACE(rate);
    // Starts non-empty so the test proves a success clears why to "" rather than leaving earlier
    // text in it.
    std::string why = "stale";
    std::optional<std::string> got = v1::interval_of_rate(rate, why);
    ASSERT_TRUE(got.has_value()) << why;
    EXPECT_EQ(*got, interval);
    EXPECT_EQ(why, "");
  }
}

TEST(Interval, RefusesRatesWithoutAnExactInterval) {
  // Rates whose interval is not a terminating decimal (1/3, 1/60, 1/0.3), zero in any spelling,
  // nineteen digits, and text that is not a number each give their own message; only the last kind
  // quotes the rate.
  const std::pair<const char*, const char*> cases[] = {
      {"3", "rate 3 pts/sec: its interval has no exact decimal form"},
      {"60", "rate 60 pts/sec: its interval has no exact decimal form"},
      {"0.3", "rate 0.3 pts/sec: its interval has no exact decimal form"},
      {"0", "rate 0 pts/sec: zero"},
      {"0.000", "rate 0.000 pts/sec: zero"},
      {"1234567890123456789", "rate 1234567890123456789 pts/sec: too many digits"},
      {"", "rate \"\" is not a number"},
      {".", "rate \".\" is not a number"},
      {"1.2.5", "rate \"1.2.5\" is not a number"},
  };
  for (const auto& [rate, why_expected] : cases) {
    SCOPED_TRACE(rate);
    std::string why;
    EXPECT_FALSE(v1::interval_of_rate(rate, why).has_value());
    EXPECT_EQ(why, why_expected);
  }
}

// --- descriptors --------------------------------------------------------------------------------

TEST(Descriptor, ReadsTheRecordAsWrittenInAnyCaseAndSpacing) {
  struct Case {
    const char* record;
    std::uint64_t count;
    const char* rate;
    const char* unit;
    unsigned per_record;
    unsigned width;
  };
  // Matching ignores letter case and runs of blanks, a count of "007" reads as 7, the unit keeps
  // its spelling and case, and "(8f9.6)" gives 8 fields per record of 9 columns each.
  const Case cases[] = {
      {" 13200 Accelerogram points at 200 pts/sec in units of g .      Format: (8f9.6)  ", 13200,
       "200", "g", 8, 9},
      {"13400 ACCELEROGRAM POINTS AT 100 PTS/SEC IN UNITS OF CM/SEC2. FORMAT: (5F16.9)", 13400,
       "100", "CM/SEC2", 5, 16},
      {"  007  accelerogram  points  at  12.5  pts/sec  in  units  of  g/10  format:  (1f9.3)", 7,
       "12.5", "g/10", 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string why;
    std::optional<v1::Descriptor> d = v1::parse_descriptor(c.record, why);
    ASSERT_TRUE(d.has_value()) << why;
    EXPECT_EQ(d->count, c.count);
    EXPECT_EQ(d->rate, c.rate);
    EXPECT_EQ(d->unit, c.unit);
    EXPECT_EQ(d->per_record, c.per_record);
    EXPECT_EQ(d->width, c.width);
  }
}

TEST(Descriptor, SaysWhatIsWrong) {
  // One fault per record, with messages naming the first part that fails: count, then the
  // "Accelerogram points" wording, then "at <rate> pts/sec", "in units of", the unit, "Format:",
  // and the layout. The layout runs to the end of the record, so trailing text is quoted inside
  // it; k must be non-zero and the decimals must be present.
  const std::pair<const char*, const char*> cases[] = {
      {" 0 Accelerogram points at 200 pts/sec in units of g .  Format: (8f9.6)", "0 points"},
      {" 12345678901 Accelerogram points at 200 pts/sec in units of g . Format: (8f9.6)",
       "too many points: 12345678901"},
      {" 20 Accelerogram values at 200 pts/sec in units of g . Format: (8f9.6)",
       "not a descriptor: expected \"<count> Accelerogram points at <rate> pts/sec in units of "
       "<unit>. Format: (<k>f<w>.<d>)\""},
      {" 20 Accelerogram points at 200 samples/sec in units of g . Format: (8f9.6)",
       "expected \"at <rate> pts/sec\" after the count"},
      {" 20 Accelerogram points at pts/sec in units of g . Format: (8f9.6)",
       "expected \"at <rate> pts/sec\" after the count"},
      {" 20 Accelerogram points at 200 pts/sec in g . Format: (8f9.6)",
       "expected \"in units of <unit>\" after the rate"},
      {" 20 Accelerogram points at 200 pts/sec in units of . Format: (8f9.6)",
       "no unit after \"units of\""},
      {" 20 Accelerogram points at 200 pts/sec in units of g .",
       "expected \"Format: "
       "(<k>f<w>.<d>)\" after the unit"},
      {" 20 Accelerogram points at 200 pts/sec in units of g . Format: (8e9.6)",
       "layout \"(8e9.6)\" is not (kFw.d)"},
      {" 20 Accelerogram points at 200 pts/sec in units of g . Format: (0f9.6)",
       "layout \"(0f9.6)\" is not (kFw.d)"},
      {" 20 Accelerogram points at 200 pts/sec in units of g . Format: (8f9)",
       "layout \"(8f9)\" is not (kFw.d)"},
      {" 20 Accelerogram points at 200 pts/sec in units of g . Format: (8f9.6) x",
       "layout \"(8f9.6) x\" is not (kFw.d)"},
  };
  for (const auto& [record, why_expected] : cases) {
    SCOPED_TRACE(record);
    std::string why;
    EXPECT_FALSE(v1::parse_descriptor(record, why).has_value());
    EXPECT_EQ(why, why_expected);
  }
}

// --- whole files --------------------------------------------------------------------------------

const std::vector<std::string> kNewerValues = {
    ".000010",  ".000010",  "-.000007", "-.000002", ".000009",  ".000007",  "-.000002",
    "-.000002", "-.000007", "-.000008", "-.000002", "-.000010", ".000007",  ".000014",
    ".000002",  ".000001",  ".000000",  ".000007",  "-.000003", "-.000001",
};

// Twenty values: two full records and one of four fields.
std::vector<std::string> twenty() {
  // Eight 9-column fields from each of the first two records plus the first 36 columns of the
  // third, which are four fields: 8 + 8 + 4 = 20 values, the same as kNewerValues.
  return {kNewerData[0], kNewerData[1], kNewerData[2].substr(0, 36)};
}

TEST(Reader, NewerBlocksWithTheirDescriptor) {
  // Second block: fields whose points stand in different columns (read one by one), rate 50.
  const std::vector<std::string> odd = {" 12.34567  .000010-1.000000      -.5"};
  // A second block named "Chan  2:  Up", sampled at 50 pts/sec, with four fields of 9 columns per
  // record.
  const std::string file =
      text(newer_block(twenty(), 20)) + text(newer_block(odd, 4, "Chan  2:  Up", "50", "4f9.6"));
  // The two-block file with the default line ends, and a single block with "\n" ends; only the
  // first channel is checked here because it is the same in both.
  for (const std::string& f : {file, text(newer_block(twenty(), 20), "\n")}) {
    series::Reading r = read(f);
    // The streamed message dereferences refusal, which only happens when the assertion fails, that
    // is, when a refusal is present.
    ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
    const series::Channel& a = r.channels.at(0);
    EXPECT_EQ(spans(a, a.values), kNewerValues);
    // The newer layout is evenly sampled, so no times are stored and the interval is derived from
    // the rate: 200 pts/sec gives "0.005".
    EXPECT_TRUE(a.times.empty());
    EXPECT_EQ(a.line.substr(0, 17), "Chan  1: 360 Deg ");
    EXPECT_EQ(a.unit, "g");
    EXPECT_EQ(a.interval, "0.005");
    EXPECT_EQ(a.quantity, Quantity::accel);
    EXPECT_EQ(a.form, series::Form::fixed);
    EXPECT_EQ(a.width, 9u);
    // Record numbers are 1-based in the whole file: the block's title is record 1 and its
    // descriptor follows the 27 header records at 28.
    EXPECT_EQ(a.first_record, 1u);
    EXPECT_EQ(a.descriptor_record, 28u);
  }
  series::Reading r = read(file);
  ASSERT_EQ(r.channels.size(), 2u);
  const series::Channel& b = r.channels[1];
  EXPECT_EQ(spans(b, b.values),
            (std::vector<std::string>{"12.34567", ".000010", "-1.000000", "-.5"}));
  EXPECT_EQ(b.interval, "0.020");
  // The first block fills records 1 to 32 (27 header records, descriptor 28, data 29 to 31, "/&"
  // 32), so the second starts at 33 and its descriptor is at 33 + 27 = 60.
  EXPECT_EQ(b.first_record, 33u);
  EXPECT_EQ(b.descriptor_record, 60u);
  // Three values at 50 pts/sec: times step by 0.020 from 0.000, the channel name has its runs of
  // blanks made one, the unit is appended in parentheses, and each bare point gets a leading 0.
  EXPECT_EQ(
      table(read(text(newer_block({kNewerData[0].substr(0, 27)}, 3, "Chan  1: 360 Deg", "50")))),
      "time (s),Chan 1: 360 Deg (g)\n0.000,0.000010\n0.020,0.000010\n0.040,-0.000007\n");
}

TEST(Reader, OlderBlocksOfTimeValuePairs) {
  // Sixteen pairs: three full records and one of a single pair.
  std::vector<std::string> data = kOlderData;
  // Each older record holds up to five pairs of 7-column time and 7-column value; kOlderData gives
  // fifteen pairs in three records, and this adds a sixteenth alone in a fourth.
  data.push_back("   .074  -.012");
  const std::string file = text(older_block(data, 16));
  series::Reading r = read(file);
  ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
  const series::Channel& c = r.channels.at(0);
  EXPECT_EQ(
      spans(c, c.times),
      (std::vector<std::string>{".000", ".005", ".010", ".015", ".020", ".025", ".030", ".035",
                                ".040", ".045", ".050", ".054", ".060", ".064", ".069", ".074"}));
  std::vector<std::string> values(15, ".016");
  values.push_back("-.012");
  EXPECT_EQ(spans(c, c.values), values);
  EXPECT_EQ(c.unit, "G/10");
  // The times are stored explicitly, so no interval is derived and it stays empty.
  EXPECT_EQ(c.interval, "");
  EXPECT_EQ(c.width, 7u);
  // Older blocks have no descriptor, so the count record, 11, stands as the descriptor record;
  // quantity refusals for this layout name it too.
  EXPECT_EQ(c.descriptor_record, 11u);
  EXPECT_EQ(c.line.substr(0, 17), "CHAN  1:  90 DEG ");
}

// When every channel's time cells are identical, the table has one shared "time (s)" column;
// otherwise each channel gets its own "<name> time (s)" column before its values. The "other"
// block differs at .006 and .011.
TEST(Reader, PairsGiveOneTimeColumnOrOneForEachChannel) {
  const std::vector<std::string> first = {"   .000   .016   .005   .016   .010   .016"};
  const std::vector<std::string> same = {"   .000  -.013   .005  -.013   .010  -.012"};
  const std::vector<std::string> other = {"   .000  -.013   .006  -.013   .011  -.012"};
  EXPECT_EQ(table(read(text(older_block(first, 3)) + text(older_block(same, 3, "CHAN  2: UP")))),
            "time (s),CHAN 1: 90 DEG (G/10),CHAN 2: UP (G/10)\n"
            "0.000,0.016,-0.013\n0.005,0.016,-0.013\n0.010,0.016,-0.012\n");
  EXPECT_EQ(table(read(text(older_block(first, 3)) + text(older_block(other, 3, "CHAN  2: UP")))),
            "CHAN 1: 90 DEG time (s),CHAN 1: 90 DEG (G/10),CHAN 2: UP time (s),CHAN 2: UP (G/10)\n"
            "0.000,0.016,0.000,-0.013\n0.005,0.016,0.006,-0.013\n0.010,0.016,0.011,-0.012\n");
}

TEST(Reader, LineEndsPaddingAndTheLastRecord) {
  std::string no_final_eol = text(newer_block(twenty(), 20));
  // Drops the final "\r\n", so the file ends on "/&" with no line end.
  no_final_eol.resize(no_final_eol.size() - 2);
  // The three forms that must still give one channel: no final line end; a blank record of spaces
  // followed by twenty 0x1A padding bytes after the block; and "\n" line ends with one extra empty
  // line.
  const std::string files[] = {
      no_final_eol,
      text(newer_block(twenty(), 20)) + "\r\n   \r\n" + std::string(20, '\x1a'),
      text(older_block(kOlderData, 15), "\n") + "\n",
  };
  for (const std::string& f : files) {
    series::Reading r = read(f);
    ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
    ASSERT_EQ(r.channels.size(), 1u);
    // The newer block carries no times and holds 20 values; the older carries times and holds 15.
    EXPECT_EQ(r.channels[0].values.size(), r.channels[0].times.empty() ? 20u : 15u);
  }
}

TEST(Reader, HoldsAccelerationOnly) {
  const std::string newer = text(newer_block(twenty(), 20));
  const std::string older = text(older_block(kOlderData, 15));
  // With Fallback::refuse a velocity or displacement request fails at the descriptor record (28
  // newer, 11 older); with Fallback::only_quantity the same files read, and the channel still
  // reports acceleration.
  for (Quantity q : {Quantity::veloc, Quantity::displ}) {
    const std::string what = "holds acceleration, not " + std::string(series::quantity_word(q));
    series::Reading r = read(newer, q);
    ASSERT_TRUE(r.refusal);
    EXPECT_EQ(r.refusal->record, 28u);
    EXPECT_EQ(r.refusal->what, what);
    r = read(older, q);
    ASSERT_TRUE(r.refusal);
    EXPECT_EQ(r.refusal->record, 11u);
    EXPECT_EQ(r.refusal->what, what);
    // The directory run converts what the file holds.
    for (const std::string& f : {newer, older}) {
      r = read(f, q, Fallback::only_quantity);
      ASSERT_FALSE(r.refusal);
      EXPECT_EQ(r.channels.at(0).quantity, Quantity::accel);
    }
  }
}

// Walks to the start of the 1-based record by counting '\n', then replaces its text up to but not
// including its "\r\n" or "\n", so the line end is kept; a replacement holding '\n' turns one
// record into two.
std::string replace_record(std::string file, int record, const std::string& text) {
  std::size_t at = 0;
  for (int r = 1; r < record; ++r) at = file.find('\n', at) + 1;
  std::size_t end = file.find('\n', at);
  if (end > at && file[end - 1] == '\r') --end;
  return file.replace(at, end - at, text);
}

// Keeps records 1 to record - 1 with their line ends, so the file ends exactly where the given
// record would have begun.
std::string cut_before_record(const std::string& file, int record) {
  std::size_t at = 0;
  for (int r = 1; r < record; ++r) at = file.find('\n', at) + 1;
  return file.substr(0, at);
}

struct RefusalCase {
  const char* name;
  std::string file;
  std::size_t record;
  std::string what;
};

TEST(Reader, RefusalsNameTheRecord) {
  // Newer: 27 header records, 28 descriptor, 29-31 data (8, 8, 4 values), 32 "/&".
  const std::string newer = text(newer_block(twenty(), 20));
  // Older: 27 header records, 28-30 pairs, 31 "/&".
  const std::string older = text(older_block(kOlderData, 15));
  // The descriptor up to its "Format:" part, so cases can append any layout or leave it off.
  const std::string descriptor = " 20 Accelerogram points at 200 pts/sec in units of g . ";
  // Expected record numbers count from the start of the whole file. Quoted record text is cut to
  // 40 characters followed by "...", and control bytes are shown escaped, as "\x01". A second copy
  // of newer starts at record 33, so cutting it before its record 30 leaves the file ending at 62
  // with its data due from 61. Pairs after newer begin at 33 + 27 = 60, and a descriptor after
  // older at 32 + 27 = 59. A count of 16 needs four pair records, but "/&" comes at 31 after
  // three.
  const RefusalCase cases[] = {
      {"empty", "", 1, "empty file: expected a channel block"},
      {"only padding", std::string(3, '\x1a'), 1, "empty file: expected a channel block"},
      {"other title",
       replace_record(newer, 1, "Uncorrected acceleration  (Format v01.20 with 13 text lines)"), 1,
       "not the first record of a V1 channel block (\"Uncorrected Accelerogram Data ...\"): "
       "\"Uncorrected acceleration  (Format v01.20...\""},
      {"header cut", cut_before_record(newer, 20), 20,
       "file ends inside a channel header: expected 27 header records before the data"},
      {"nothing after the header", cut_before_record(newer, 28), 28,
       "file ends after the channel header: expected a descriptor or time-value pairs"},
      {"no count", replace_record(newer, 11, "Number of points 20"), 11,
       "expected \"No. of Points = <count>\" on record 11 of the channel block: \"Number of "
       "points 20\""},
      {"zero count", replace_record(older, 11, "NO. OF POINTS =      0  RECORD LENGTH"), 11,
       "record 11 of the channel block says 0 points"},
      {"counts differ", replace_record(newer, 28, " 24" + descriptor.substr(3) + "Format: (8f9.6)"),
       28, "descriptor: 24 points, record 11 of the channel block says 20"},
      {"rate 3",
       replace_record(newer, 28,
                      " 20 Accelerogram points at 3 pts/sec in units of g . Format: (8f9.6)"),
       28, "rate 3 pts/sec: its interval has no exact decimal form"},
      {"rate 0",
       replace_record(newer, 28,
                      " 20 Accelerogram points at 0 pts/sec in units of g . Format: (8f9.6)"),
       28, "rate 0 pts/sec: zero"},
      {"exponent layout", replace_record(newer, 28, descriptor + "Format: (8e9.6)"), 28,
       "descriptor: layout \"(8e9.6)\" is not (kFw.d)"},
      {"no layout", replace_record(newer, 28, descriptor), 28,
       "descriptor: expected \"Format: (<k>f<w>.<d>)\" after the unit"},
      {"another quantity",
       replace_record(newer, 28, " 20 Velocity points at 200 pts/sec in units of cm/s"), 28,
       "expected a descriptor (\"<count> Accelerogram points at <rate> pts/sec in units of "
       "<unit>. Format: (<k>f<w>.<d>)\") or time-value pairs: \" 20 Velocity points at 200 "
       "pts/sec in un...\""},
      {"letter",
       replace_record(newer, 29,
                      kNewerData[1].substr(0, 18) + "  -.0x007" + kNewerData[1].substr(27)),
       29, "field 3 is not a number: \"-.0x007\""},
      {"exponent", replace_record(newer, 29, "  1.0E-05" + kNewerData[1].substr(9)), 29,
       "field 1 is not a number: \"1.0E-05\""},
      {"no point", replace_record(newer, 30, kNewerData[1].substr(0, 63) + "       12"), 30,
       "field 8 is not a number: \"12\""},
      {"empty field", replace_record(newer, 29, "         " + kNewerData[1].substr(9)), 29,
       "field 1 is not a number: \"\""},
      {"control character",
       replace_record(newer, 29,
                      "  .00\x01"
                      "010" +
                          kNewerData[1].substr(9)),
       29, "field 1 is not a number: \".00\\x01010\""},
      {"record short", replace_record(newer, 29, kNewerData[0].substr(0, 71)), 29,
       "data record too short: 8 fields of 9 columns need 72, found 71"},
      {"record split",
       replace_record(newer, 29, kNewerData[0].substr(0, 30) + "\n" + kNewerData[0].substr(30, 41)),
       29, "data record too short: 8 fields of 9 columns need 72, found 30"},
      {"text after", replace_record(newer, 29, kNewerData[0] + "  7"), 29,
       "data record has text after its 8 fields: \"7\""},
      {"a field too many", replace_record(newer, 31, kNewerData[2].substr(0, 45)), 31,
       "data record has text after its 4 fields: \".000015\""},
      {"cut in the data", cut_before_record(newer, 30), 30,
       "file ends inside the data: expected 3 records from record 29"},
      {"no end record", cut_before_record(newer, 32), 32,
       "file ends before the end-of-channel record (\"/&\")"},
      {"a data record too many", replace_record(newer, 32, kNewerData[0]), 32,
       "not the end-of-channel record (\"/&\"): \"  .000010  .000010 -.000007 -.000002  .0...\""},
      {"text after the last block", newer + "x\r\n", 33,
       "not the first record of a V1 channel block (\"Uncorrected Accelerogram Data ...\"): \"x\""},
      {"second block cut", newer + cut_before_record(newer, 30), 62,
       "file ends inside the data: expected 3 records from record 61"},
      {"pairs after a descriptor", newer + older, 60,
       "time-value pairs after channels with a descriptor: a table needs one layout"},
      {"a descriptor after pairs", older + newer, 59,
       "a descriptor after channels of time-value pairs: a table needs one layout"},
      {"no unit", replace_record(older, 12, "UNITS ARE G/10"), 12,
       "expected \"UNITS OF UNCOR ACCEL ARE SEC AND <unit>.\" on record 12 of the channel block: "
       "\"UNITS ARE G/10\""},
      {"bad time",
       replace_record(older, 29, "   .025   .016   .0.0   .016" + kOlderData[1].substr(28)), 29,
       "time of pair 2 is not a number: \".0.0\""},
      {"bad value", replace_record(older, 30, kOlderData[2].substr(0, 63) + "    016"), 30,
       "value of pair 5 is not a number: \"016\""},
      {"pairs too short", replace_record(older, 30, kOlderData[2].substr(0, 63)), 30,
       "data record too short: 10 fields of 7 columns need 70, found 63"},
      {"more pairs said than held", replace_record(older, 11, "NO. OF POINTS =     16"), 31,
       "end-of-channel record after 3 of the 4 data records the count needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    series::Reading r = read(c.file);
    ASSERT_TRUE(r.refusal.has_value());
    // A refusal leaves no channels at all, even when earlier blocks were read without fault.
    EXPECT_TRUE(r.channels.empty());
    EXPECT_EQ(r.refusal->record, c.record);
    EXPECT_EQ(r.refusal->what, c.what);
  }
}

// --- the kind of a file -------------------------------------------------------------------------

TEST(Kind, TitleOfAV1FileOnly) {
  // The title alone, in any case, marks a V1 file; titles of other formats that begin alike are
  // told apart, while a leading blank or an empty file gives unknown.
  const std::pair<std::string, formats::Kind> cases[] = {
      {text(newer_block(twenty(), 20)), formats::Kind::v1},
      {text(older_block(kOlderData, 15), "\n"), formats::Kind::v1},
      {"uncorrected accelerogram data", formats::Kind::v1},
      // Other kinds' titles that begin alike.
      {"Uncorrected acceleration  (Format v01.20 with 13 text lines)\r\n", formats::Kind::cosmos},
      {"Uncorrected accelerogram 20180212_211554_WPWS_20 GNS Science\n", formats::Kind::geonet},
      {"Corrected accelerogram   89146-L2500-12044.02       Chan  1: 360 Deg\r\n",
       formats::Kind::v2},
      {" Uncorrected Accelerogram Data\r\n", formats::Kind::unknown},
      {"", formats::Kind::unknown},
  };
  for (const auto& [file, kind] : cases) {
    SCOPED_TRACE(file.substr(0, 40));
    EXPECT_EQ(formats::kind_of(file), kind);
  }
  EXPECT_EQ(formats::kind_name(formats::Kind::v1), "V1");
  EXPECT_TRUE(formats::is_read(formats::Kind::v1));
  // Through the list: the reader, its quantity rule and its refusals.
  series::Reading r = formats::read(formats::Kind::v1, text(older_block(kOlderData, 15)),
                                    Quantity::veloc, Fallback::only_quantity);
  ASSERT_FALSE(r.refusal);
  EXPECT_EQ(r.channels.at(0).values.size(), 15u);
}

}  // namespace
