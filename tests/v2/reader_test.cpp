// The V2 reader on small files built in the test: descriptors, fields, blocks and every refusal
// with its record number.
#include "v2/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/v2/v2_file.hpp"
#include "v2/field.hpp"

namespace {

using v2::Quantity;
using v2_test::Block;
using v2_test::block_text;

// --- descriptors -------------------------------------------------------------------------------

struct DescriptorCase {
  // One descriptor record and what parse_descriptor must report for it; interval and unit are
  // compared as the text written in the record, so ".020", "0.020" and "1" stay as written.
  const char* record;
  Quantity quantity;
  std::uint64_t count;
  const char* interval;
  const char* unit;
  // The k and w of a (kFw.d) layout: records with no layout expect 8 and 10, while "(5F16.9)"
  // gives 5 and 16.
  unsigned per_record;
  unsigned width;
};

TEST(Descriptor, ReadsBothFormsInAnyCaseAndSpacing) {
  const DescriptorCase cases[] = {
      {" 3251 POINTS OF ACCEL DATA EQUALLY SPACED AT  .020 SEC.  (UNITS: CM/SEC/SEC)",
       Quantity::accel, 3251, ".020", "CM/SEC/SEC", 8, 10},
      {" 12000 points of accel data equally spaced at  .005 sec, in cm/sec2. (8f10.6)    ",
       Quantity::accel, 12000, ".005", "cm/sec2", 8, 10},
      {"  7500 points of veloc data equally spaced at  .010 sec, in cm/sec.  (8f10.7)",
       Quantity::veloc, 7500, ".010", "cm/sec", 8, 10},
      {"7500   Points  of displ   DATA equally spaced at 0.010   sec, in cm.", Quantity::displ,
       7500, "0.010", "cm", 8, 10},
      {" 10 points of accel data equally spaced at 1 sec.  (units:  g )  (5F16.9)", Quantity::accel,
       10, "1", "g", 5, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // The reason is only shown when parsing fails, through the assertion message.
    std::string why;
    auto d = v2::parse_descriptor(c.record, why);
    ASSERT_TRUE(d.has_value()) << why;
    EXPECT_EQ(d->quantity, c.quantity);
    EXPECT_EQ(d->count, c.count);
    EXPECT_EQ(d->interval, c.interval);
    EXPECT_EQ(d->unit, c.unit);
    EXPECT_EQ(d->per_record, c.per_record);
    EXPECT_EQ(d->width, c.width);
  }
}

TEST(Descriptor, RefusesBadValuesAndTellsOtherRecordsApart) {
  // Each pair holds a record and the reason expected: empty when the record is not a descriptor at
  // all, otherwise a message naming the quantity and the value that was refused.
  const std::pair<const char*, const char*> cases[] = {
      // Not a descriptor at all: no reason given.
      {"Chan  1: 360 Deg", ""},
      {"", ""},
      {" 12000 points of instrument- and baseline-corrected accel, veloc and displ data", ""},
      {" 12 points of accel", ""},
      // A descriptor with a value that cannot be used.
      {" 0 points of accel data equally spaced at .005 sec, in cm/sec2.",
       "accel descriptor: 0 points"},
      {" 10 points of veloc data equally spaced at 0.000 sec, in cm/sec.",
       "veloc descriptor: interval is zero: 0.000"},
      {" 10 points of accel data equally spaced at . sec, in cm/sec2.",
       "accel descriptor: no interval after \"at\""},
      {" 10 points of accel data equally spaced at .005 sec, in cm/sec2. (8e10.3)",
       "accel descriptor: layout \"(8e10.3)\" is not (kFw.d)"},
      {" 10 points of accel data equally spaced at .005 sec, in cm/sec2. (8f10)",
       "accel descriptor: layout \"(8f10)\" is not (kFw.d)"},
      {" 10 points of accel data equally spaced at .005 sec, in cm/sec2. (0f10.3)",
       "accel descriptor: layout \"(0f10.3)\" is not (kFw.d)"},
      {" 10 points of accel data equally spaced at .005 sec, in cm/sec2. (8f10.3) x",
       "accel descriptor: layout \"(8f10.3) x\" is not (kFw.d)"},
      {" 10 points of accel data equally spaced at .005 sec",
       "accel descriptor: no unit after the interval"},
      {" 10 points of accel data equally spaced at .005 sec.  (UNITS: CM",
       "accel descriptor: no \")\" after the unit"},
  };
  for (const auto& [record, why_expected] : cases) {
    SCOPED_TRACE(record);
    // Starting from "stale" shows that parse_descriptor writes the reason every time, and clears
    // it when the record is simply not a descriptor.
    std::string why = "stale";
    EXPECT_FALSE(v2::parse_descriptor(record, why).has_value());
    EXPECT_EQ(why, why_expected);
  }
}

// --- fields ------------------------------------------------------------------------------------

// The rule, written independently: blanks off both ends, then an optional sign and digits with
// exactly one point and at least one digit.
bool oracle(const std::string& field, std::string& number) {
  // A field that is empty or all blanks has no number.
  std::size_t b = field.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  // Cannot be npos here, because a non-blank character was found above; only spaces are trimmed,
  // so a tab or CR stays and fails the digit test below.
  std::size_t e = field.find_last_not_of(' ');
  number = field.substr(b, e - b + 1);
  std::string body = number;
  // Only one leading sign is taken off; a second sign, as in "--1.000", stays in the body and
  // fails the digit test.
  if (body[0] == '+' || body[0] == '-') body.erase(0, 1);
  const std::size_t point = body.find('.');
  // Exactly one point: "12345" and "1.2.3" both fail here.
  if (point == std::string::npos || body.find('.', point + 1) != std::string::npos) return false;
  const std::string digits = body.substr(0, point) + body.substr(point + 1);
  // At least one digit, so "." and "-." fail; any other character left, such as the inner blank of
  // "1 .5" or an 'E', fails as well.
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

// The field checked on every path: one by one (short and wide reads) and, placed in a record of
// identical fields, the whole record at once.
void expect_field(const std::string& field) {
  SCOPED_TRACE("field \"" + field + "\"");
  std::string expected;
  const bool good = oracle(field, expected);
  std::string_view number;
  // The narrow path is given exactly the field's bytes and nothing beyond them.
  ASSERT_EQ(v2::check_field_scalar(field.data(), field.size(), number), good);
  if (good) {
    EXPECT_EQ(number, expected);
  }
  // The wide path gets the field's width plus a buffer that runs 16 '#' bytes past it, so anything
  // it reads beyond the field is never a digit, blank or sign.
  std::string padded = field + std::string(16, '#');
  ASSERT_EQ(v2::check_field(padded.data(), field.size(), padded.size(), number), good);
  if (good) {
    EXPECT_EQ(number, expected);
  }
#if defined(V2_HAVE_RECORD_CHECK)
  // At most 8 fields and never more than 128 columns: widths up to 16 give 8 fields, and the
  // 17-column field gives 7.
  const unsigned fields = static_cast<unsigned>(std::min<std::size_t>(8, 128 / field.size()));
  std::string record;
  for (unsigned f = 0; f < fields; ++f) record += field;
  record += std::string(128, '#');
  // A shape with no fields means there is no whole-record form for this width, and that check is
  // skipped.
  v2::RecordShape shape = v2::record_shape(fields, static_cast<unsigned>(field.size()));
  unsigned first[128];
  // Only acceptance is tested: if check_record refuses, nothing is asserted, but if it accepts,
  // the oracle must accept too.
  if (shape.fields != 0 && v2::check_record(record.data(), shape, first)) {
    ASSERT_TRUE(good) << "the whole-record check took a field that is no number";
    for (unsigned f = 0; f < fields; ++f) {
      // first[f] is an offset into the record; the text from it to the end of field f must equal
      // the trimmed number, so any field this path accepts must end in its last digit or point.
      EXPECT_EQ(record.substr(first[f], (f + 1) * field.size() - first[f]), expected);
    }
  }
#endif
}

TEST(Field, NumbersAndNonNumbers) {
  // Signs, inner blanks, exponents, tab and CR, a lone point or sign, and widths from 1 to 17
  // columns.
  for (const char* f : {
           "  3.088975",
           " -9.643590",
           "-13.350390",
           "  -.000010",
           "     .000",
           "    -3.038",
           "     1234.",
           "  +12.500 ",
           "1.5       ",
           "         .",
           "         -",
           "          ",
           "   1.0E+01",
           "   1.0e-01",
           "  --1.000 ",
           "  +-1.000 ",
           "   1.2.3  ",
           "   1 .5   ",
           "  - 1.5   ",
           "   12345  ",
           "   -9.64X5",
           "   1.5-   ",
           "\t    1.500",
           "    1.500\r",
           "1",
           ".",
           "5.",
           "-",
           "-.5",
           "0.000000000000001",
           "-123456789.12345",
           " 1.5 ",
       }) {
    expect_field(f);
  }
}

TEST(Field, RandomFieldsAgreeWithTheRuleOnEveryPath) {
  // The fixed seed makes every run draw the same fields, so a failure can be repeated.
  std::mt19937 rng(12345);
  // The repeated blanks and points make those characters more likely than the others.
  const std::string alphabet = "   0123456789..-+xE";
  for (int i = 0; i < 20000; ++i) {
    std::size_t width = 1 + rng() % 16;
    std::string field(width, ' ');
    // Mostly the shape of a written number, so that the fast paths are taken as well.
    if (rng() % 2) {
      // len right-aligned digits with the point on one of them, e.g. width 6 and len 3 put digits
      // in columns 3 to 5 and the point in one of those.
      std::size_t len = 1 + rng() % width;
      for (std::size_t k = width - len; k < width; ++k)
        field[k] = static_cast<char>('0' + rng() % 10);
      field[width - 1 - rng() % len] = '.';
      // A minus sign only when there is a free column left of the digits.
      if (len < width && rng() % 2) field[width - len - 1] = '-';
      // About one field in eight gets one character overwritten anywhere, which can break the
      // number.
      if (rng() % 8 == 0) field[rng() % width] = alphabet[rng() % alphabet.size()];
    } else {
      for (char& c : field) c = alphabet[rng() % alphabet.size()];
    }
    expect_field(field);
    // Stops at the first fatal failure, so one fault does not print thousands of times.
    if (HasFatalFailure()) return;
  }
}

#if defined(V2_HAVE_RECORD_CHECK)
TEST(Field, WholeRecordCheckMatchesFieldByField) {
  std::mt19937 rng(777);
  // Eight fields of ten columns, the shape of the newer records.
  v2::RecordShape shape = v2::record_shape(8, 10);
  for (int i = 0; i < 5000; ++i) {
    std::string record;
    for (int f = 0; f < 8; ++f) {
      char text[32];
      // Three decimals, or four when i is a multiple of 3 and the draw is odd; values run from
      // about -1003 to 1003, so "-1003.0090" still fits in ten columns.
      std::snprintf(text, sizeof text, "%10.*f", 3 + static_cast<int>(rng() % 2) * (i % 3 == 0),
                    (static_cast<double>(rng() % 2000000) - 1000000.0) / 997.0);
      record += std::string(text).substr(0, 10);
    }
    // Every fourth record gets one byte replaced, possibly a line feed, to test refusals on the
    // whole-record path.
    if (i % 4 == 0) record[rng() % 80] = " .-+1x\n"[rng() % 7];
    std::string padded = record + std::string(48, '#');
    unsigned first[128];
    // The 48 '#' bytes after the record bound any read past its 80 columns.
    const bool whole = v2::check_record(padded.data(), shape, first);
    bool all = true;
    for (unsigned f = 0; f < 8; ++f) {
      std::string number;
      bool good = oracle(record.substr(f * 10, 10), number);
      all = all && good;
      if (whole && good) {
        EXPECT_EQ(record.substr(first[f], (f + 1) * 10 - first[f]), number);
      }
    }
    if (whole) {
      // The whole-record check may refuse a good record, but it must never accept one with a bad
      // field.
      EXPECT_TRUE(all) << record;
    }
  }
}
#endif

// --- whole files -------------------------------------------------------------------------------

std::vector<std::string> texts(const v2::Channel& c) {
  std::vector<std::string> out;
  // The values' texts as read, compared with the strings that were written, so signs such as "+3."
  // and trailing points are kept.
  for (std::size_t i = 0; i < c.values.size(); ++i) out.emplace_back(c.text(i));
  return out;
}

TEST(Reader, BlocksOfBothFormsWithTheirLineEndsAndPadding) {
  Block older;
  older.line = "CHAN  1: UP       (STA CHN:  1)";
  // An empty layout gives a descriptor without one; the default eight fields of ten columns then
  // apply.
  older.layout = "";
  older.interval = ".020";
  older.values = {"1.000", "-2.500", ".125", "+3.", "4.000", "5.000", "6.000", "7.000", "8.000"};
  Block newer;
  newer.line = "Chan  2: 90 Deg";
  newer.layout = "8f10.6";
  newer.interval = "0.020";
  newer.values = {"-9.643590", "-13.350390", "-.000010"};
  newer.eol = "\r\n";
  // After both blocks come a blank record, a record of blanks and 30 0x1A bytes, all of which the
  // reader must pass over.
  std::string file = block_text(older) + block_text(newer) + "\r\n   \n" + std::string(30, '\x1a');

  // Each quantity is read on its own; the channel takes the unit of that quantity's section.
  for (Quantity q : {Quantity::accel, Quantity::veloc, Quantity::displ}) {
    SCOPED_TRACE(std::string(v2::quantity_name(q)));
    v2::Reading r = v2::read_v2(file, q);
    // The message after << is only evaluated when the assertion fails, that is, when a refusal
    // exists.
    ASSERT_FALSE(r.refusal) << r.refusal->record << ": " << r.refusal->what;
    ASSERT_EQ(r.channels.size(), 2u);
    const v2::Channel& a = r.channels[0];
    const v2::Channel& b = r.channels[1];
    EXPECT_EQ(a.line, older.line);
    EXPECT_EQ(b.line, newer.line);
    EXPECT_EQ(a.interval, ".020");
    EXPECT_EQ(b.interval, "0.020");
    EXPECT_EQ(texts(a), older.values);
    EXPECT_EQ(texts(b), newer.values);
    // The enum value is used as an index: accel 0, veloc 1, displ 2.
    const int s = static_cast<int>(q);
    EXPECT_EQ(a.unit, (std::vector<std::string>{"CM/SEC/SEC", "CM/SEC", "CM"}[s]));
    EXPECT_EQ(b.unit, (std::vector<std::string>{"cm/sec2", "cm/sec", "cm"}[s]));
    // Block 1: 45 header records, then three sections of a descriptor and two data records.
    EXPECT_EQ(a.first_record, 1u);
    // Nine values at eight a record take two data records, so the descriptors fall at 46, 49 and
    // 52.
    EXPECT_EQ(a.descriptor_record, 46u + 3u * s);
    // Block 1 has 45 header records, 9 section records and the "/&" record, which is 55 in all.
    EXPECT_EQ(b.first_record, 56u);
    // Three values take one record, so the sections are two records apart: 101, 103 and 105.
    EXPECT_EQ(b.descriptor_record, 56u + 45u + 2u * s);
  }
}

TEST(Reader, LastRecordWithoutLineEndAndShortRecords) {
  Block b;
  b.values = {"1.5", "2.5", "3.5"};
  std::string file = block_text(b);
  file.pop_back();  // the end-of-channel record without its line end
  v2::Reading r = v2::read_v2(file, Quantity::accel);
  ASSERT_FALSE(r.refusal);
  // at() throws if no channel was read, which ends the test instead of indexing past the end.
  EXPECT_EQ(texts(r.channels.at(0)), b.values);
}

// The reader promises one number of decimals per channel only where every value has it: on
// full records read at once, on records read field by field and on the last, short one.
TEST(Reader, PromisesThePointsPlaceOnlyWhereEveryValueHasIt) {
  // Twenty values at eight a record give records of 8, 8 and 4 values.
  const std::vector<std::string> same(20, "-12.345");
  struct Case {
    const char* name;
    std::vector<std::string> values;
    // The point's place counted from the end of the value, with 1 for the last character, e.g. 4
    // for "-12.345" and 1 for "5."; 0 means no place holds for every value.
    unsigned point_from_end;
  };
  std::vector<Case> cases = {
      {"every value", same, 4},
      {"the short last record", {"1.250", "-2.500", "3.125"}, 4},
      {"one digit more in the last record", same, 0},
      {"two decimals in a full record", same, 0},
      {"two decimals in every value of a full record", same, 0},
      {"no decimals", {"5.", "-7.", "12."}, 1},
  };
  // "1.2345" has its point fifth from the end, unlike the 4 of the others.
  cases[2].values.back() = "1.2345";
  cases[3].values[3] = "123.45";  // its record is read field by field
  // Values 8 to 15 fill the second record, which agrees with itself but not with the other
  // records.
  std::fill(cases[4].values.begin() + 8, cases[4].values.begin() + 16, "-1234.56");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b;
    b.values = c.values;
    const v2::Reading r = v2::read_v2(block_text(b), Quantity::accel);
    ASSERT_FALSE(r.refusal) << r.refusal->what;
    EXPECT_EQ(r.channels.at(0).point_from_end, c.point_from_end);
  }
}

// A refusal: the file, the record and the message.
struct RefusalCase {
  const char* name;
  std::string file;
  std::size_t record;
  std::string what;
  // Only the "veloc field" case reads another quantity.
  Quantity quantity = Quantity::accel;
};

// Record numbers count from 1 by LF; text holding a LF adds a record, and with no LF after the
// last record the replacement runs to the end of the file.
std::string replace_record(std::string file, int record, const std::string& text) {
  std::size_t at = 0;
  for (int r = 1; r < record; ++r) at = file.find('\n', at) + 1;
  std::size_t end = file.find('\n', at);
  return file.replace(at, end - at, text);
}

// The prefix ending just before record `record`, so the file runs out exactly there.
std::string cut_before_record(const std::string& file, int record) {
  std::size_t at = 0;
  for (int r = 1; r < record; ++r) at = file.find('\n', at) + 1;
  return file.substr(0, at);
}

// `file` with every LF replaced by a CR.
std::string cr_only(std::string file) {
  std::replace(file.begin(), file.end(), '\n', '\r');
  return file;
}

// `file` with every LF preceded by CR CR.
std::string crlf_after_cr(const std::string& file) {
  std::string out;
  for (char c : file) out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  return out;
}

TEST(Reader, RefusalsNameTheRecord) {
  Block b;  // records: 46 accel descriptor, 47 data, 48 veloc, 49 data, 50 displ, 51 data, 52 "/&"
  const std::string good = block_text(b);
  Block wide;
  // Twenty values take three records per section: accel 46 to 49, veloc 50 to 53, displ 54 to 57,
  // "/&" 58.
  wide.values = std::vector<std::string>(20, "1.000");  // three data records per section
  const std::string three = block_text(wide);
  // Three fields of ten columns, which is 30 in all.
  const std::string data = "     1.000     -.500     2.250";
  // `three` cut inside its last velocity record, a whole number of 64-byte blocks after the
  // velocity descriptor: the records skipped end with the text, the last one without a line end.
  const std::string veloc_cut = [&] {
    // start is where record 51 begins, the first velocity data record, and last is where record 53
    // begins; e.g. 162 bytes between them give 162/64 = 2, and the cut falls 192 bytes after
    // start, 30 into record 53.
    const std::size_t start = cut_before_record(three, 51).size();
    const std::size_t last = cut_before_record(three, 53).size();
    return three.substr(0, start + ((last - start) / 64 + 1) * 64);
  }();
  // The velocity junk case shows that fields of other quantities are not checked when accel is
  // read; block 2 of "second block cut" starts at 53, so its descriptor is 98; after the last
  // block, a non-blank record starts a new header that runs out.
  const RefusalCase cases[] = {
      {"empty", "", 1, "empty file: expected a channel block"},
      {"only padding", std::string(5, '\x1a'), 1, "empty file: expected a channel block"},
      {"header cut", cut_before_record(good, 20), 20,
       "file ends inside a channel header: expected 45 header records before the acceleration "
       "descriptor"},
      {"no descriptor at 46", replace_record(good, 46, "Chan  1: 360 Deg"), 46,
       "not an acceleration descriptor"},
      {"veloc first",
       replace_record(good, 46, " 3 points of veloc data equally spaced at .010 sec, in cm/sec."),
       46, "not an acceleration descriptor (found veloc)"},
      {"letter", replace_record(good, 47, "     1.000     -.5x0     2.250"), 47,
       "accel field 2 is not a number: \"-.5x0\""},
      {"exponent", replace_record(good, 47, "     1.000   1.0E+01     2.250"), 47,
       "accel field 2 is not a number: \"1.0E+01\""},
      {"second sign", replace_record(good, 47, "     1.000     2.250    --.500"), 47,
       "accel field 3 is not a number: \"--.500\""},
      {"lone point", replace_record(good, 47, "     1.000         .     2.250"), 47,
       "accel field 2 is not a number: \".\""},
      {"empty field", replace_record(good, 47, "     1.000               2.250"), 47,
       "accel field 2 is not a number: \"\""},
      {"no point", replace_record(good, 47, "     1.000      -500     2.250"), 47,
       "accel field 2 is not a number: \"-500\""},
      {"record short", replace_record(good, 47, "     1.000     -.500     2.25"), 47,
       "accel record too short: 3 fields of 10 columns need 30, found 29"},
      {"text after", replace_record(good, 47, data + "   7"), 47,
       "accel record has text after its 3 fields: \"7\""},
      {"a velocity record too many", replace_record(good, 49, "junk\n" + data), 50,
       "not a displacement descriptor", Quantity::accel},
      {"veloc field", replace_record(good, 49, "     1.000     -.500     2.2x0"), 49,
       "veloc field 3 is not a number: \"2.2x0\"", Quantity::veloc},
      {"cut in accel", cut_before_record(three, 48), 48,
       "file ends inside the accel data: expected 3 records after the descriptor of record 46"},
      {"cut in displ", cut_before_record(three, 56), 56,
       "file ends inside the displ data: expected 3 records after the descriptor of record 54"},
      {"velocity skipped to the end, its last record cut", veloc_cut, 54,
       "file ends before a displacement descriptor"},
      {"no end record", cut_before_record(good, 52), 52,
       "file ends before the end-of-channel record (\"/&\")"},
      {"other end record", replace_record(good, 52, "End of data"), 52,
       "not the end-of-channel record (\"/&\"): \"End of data\""},
      {"extra data record", replace_record(good, 52, data), 52,
       "not the end-of-channel record (\"/&\"): \"     1.000     -.500     2.250\""},
      {"second block cut", good + cut_before_record(good, 47), 99,
       "file ends inside the accel data: expected 1 records after the descriptor of record 98"},
      {"text after the last block", good + "\n  x\n", 55,
       "file ends inside a channel header: expected 45 header records before the acceleration "
       "descriptor"},
      {"zero points",
       replace_record(good, 46, " 0 points of accel data equally spaced at .010 sec, in cm/sec2."),
       46, "accel descriptor: 0 points"},
      // Lines ended by CR alone (an old Macintosh file) make one long record: the file says
      // so at the record where the first such line end is, not where the header runs out.
      {"CR-only line ends", cr_only(good), 1, "lines end with CR alone"},
      {"CR-only line ends, a LF last", cr_only(good) + "\n", 1, "lines end with CR alone"},
      {"CR-only after 19 records",
       cut_before_record(good, 20) + cr_only(good.substr(cut_before_record(good, 20).size())), 20,
       "lines end with CR alone"},
      {"CR-only in the second block", good + cr_only(good), 53, "lines end with CR alone"},
      // A CR before a CR LF ends no line: the record holds it and says where.
      {"CR CR LF", crlf_after_cr(good), 46,
       "accel descriptor: layout \"(8f10.3)\\x0d\" is not (kFw.d)"},
      {"control characters shown",
       replace_record(good, 47,
                      "     1.000     -.5\x01"
                      "0     2.250"),
       47, "accel field 2 is not a number: \"-.5\\x010\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v2::Reading r = v2::read_v2(c.file, c.quantity);
    // A refusal drops every channel, even those of a block that read well before it.
    ASSERT_TRUE(r.refusal.has_value());
    EXPECT_TRUE(r.channels.empty());
    EXPECT_EQ(r.refusal->record, c.record);
    EXPECT_EQ(r.refusal->what, c.what);
  }
}

TEST(Reader, QuantityNames) {
  for (Quantity q : {Quantity::accel, Quantity::veloc, Quantity::displ}) {
    EXPECT_EQ(v2::quantity_from_name(v2::quantity_name(q)), q);
  }
  // Descriptors are read in any case, but quantity_from_name refuses "ACCEL", and it also refuses
  // an empty name.
  EXPECT_FALSE(v2::quantity_from_name("ACCEL"));
  EXPECT_FALSE(v2::quantity_from_name(""));
}

}  // namespace
