// The V3 reader and the spectra table on small files built in the test: the layout's variants
// (older upper-case files, blank exponent signs, line ends, padding, several blocks), the
// channels without Fourier amplitudes, and every refusal with its record number.
#include "v3/reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/kinds.hpp"
#include "series/number.hpp"
#include "tests/v3/v3_file.hpp"
#include "v3/field.hpp"
#include "v3/table.hpp"

namespace {

using v3_test::Block;
using v3_test::block_records;
using v3_test::cell;
using v3_test::join;
using v3_test::list_record;

// The rows a block gives in the table, from the test's own knowledge of its values.
std::string expected_rows(const std::string& source, const Block& b) {
  // This mirrors the table's handling of the channel line: leading blanks are dropped and each run
  // of blanks becomes one. The single trailing blank that can remain is removed after the loop.
  std::string line;  // blanks collapsed
  for (char c : b.line) {
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::string t;
  // Gives one row per damping and period, with dampings outer. The columns are source, line,
  // damping, period, FAS, then the seven spectra of that damping.
  for (std::size_t d = 0; d < b.dampings.size(); ++d) {
    for (int i = 0; i < b.periods; ++i) {
      t += source + "," + line + "," + cell(b.dampings[d]) + "," +
           cell(v3_test::period_text(i, b.periods)) + ",";
      // When the FAS is not computed, the cell stays empty, but the comma already written before
      // it keeps the columns aligned.
      if (!b.fas_zero) t += cell(v3_test::value_text(0, i, b.periods, b.older));
      for (int s = 0; s < 7; ++s) {
        t += ',';
        // List 0 is the FAS, and list 1 + 7d + s is spectrum s of damping d in the numbering given
        // to the test's value helper. For example, Sa (s = 2) at the second damping is list 10.
        t += cell(v3_test::value_text(1 + 7 * static_cast<int>(d) + s, i, b.periods, b.older));
      }
      t += "\n";
    }
  }
  return t;
}

// The whole table of files, written in one piece.
std::string table_of(const std::vector<v3::Source>& sources) {
  // A single write into max_size() bytes must hold the whole table, so done() must be true after
  // it. The string is then cut to the bytes written.
  v3::SpectraWriter writer(sources);
  std::string out(writer.max_size(), '\0');
  out.resize(writer.write(out.data(), out.size()));
  EXPECT_TRUE(writer.done());
  return out;
}

constexpr char kHeader[] =
    "source,channel,damping,period (sec),FAS (in/sec),Sd (in),Sv (in/sec),Sa (g),PSSV (in/sec),"
    "ttSd (sec),ttSv (sec),ttSa (sec)\n";

// --- files that are read -----------------------------------------------------------------------

struct Variant {
  // Serves as the trace label, and one variant is singled out by this name to drop the file's last
  // character.
  const char* name;
  std::vector<Block> blocks;
  std::string eol;
  std::string tail;        // after the last record's line end
  std::string after = "";  // after every record, before its line end
};

TEST(Read, EveryVariantOfTheLayoutGivesItsValuesExactly) {
  Block newer;  // the 2012 form: one damping, lower case
  Block older;  // the 1988-1992 form: upper case, five dampings, blank exponent signs
  older.older = true;
  older.line = "CHAN  3: UP   (STA CHN: 9)    LOCATION: DECK";
  older.dampings = {".000", ".020", ".050", ".100", ".200"};
  older.periods = 65;
  Block full;  // 100 periods: the title's count overflows its field
  full.periods = 100;
  full.title_count = "**";
  full.dampings = {"0.050"};
  Block zero = newer;  // Fourier amplitudes not computed
  zero.fas_zero = true;
  Block one = newer;
  one.periods = 1;
  one.line = "Chan  2:  Up                        Location: Abutment 1";
  const std::vector<Variant> variants = {
      {"newer, CR LF", {newer}, "\r\n", ""},
      {"older, CR LF, DOS padding", {older}, "\r\n", std::string(124, '\x1a')},
      {"LF, no final line end", {newer}, "\n", ""},
      {"three blocks of both forms", {older, zero, newer}, "\r\n", ""},
      {"100 periods", {full}, "\r\n", ""},
      {"FAS not computed", {zero}, "\r\n", ""},
      {"one period, blank records after", {one}, "\n", "\n   \n"},
      {"blanks after every record", {older, newer}, "\r\n", "", "   "},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::string file;
    std::string expected = kHeader;
    for (const Block& b : v.blocks) {
      std::vector<std::string> records = block_records(b);
      for (std::string& r : records) r += v.after;
      // join ends each record with the variant's line end; the tail then follows the last one.
      file += join(records, v.eol);
      expected += expected_rows("F.V3", b);
    }
    // Drops the final "\n", so the last record has no line end.
    if (std::string(v.name) == "LF, no final line end") file.pop_back();
    file += v.tail;
    const v3::Spectra spectra = v3::read_v3(file);
    // The text after << is evaluated only when the assertion fails, so refusal is dereferenced
    // only when it holds a value.
    ASSERT_FALSE(spectra.refusal) << spectra.refusal->record << ": " << spectra.refusal->what;
    ASSERT_EQ(spectra.channels.size(), v.blocks.size());
    std::size_t first = 1;
    for (std::size_t c = 0; c < v.blocks.size(); ++c) {
      const v3::Channel& ch = spectra.channels[c];
      // first_record is the 1-based number of the block's first record.
      EXPECT_EQ(ch.first_record, first);
      // The channel keeps its line exactly, including the blanks added after it, unlike the table
      // cell, which collapses them.
      EXPECT_EQ(ch.line, v.blocks[c].line + v.after);  // as written
      EXPECT_EQ(ch.periods, static_cast<std::size_t>(v.blocks[c].periods));
      EXPECT_EQ(ch.fas.empty(), v.blocks[c].fas_zero);
      // A block takes 79 + 92 records per damping for 1, 3, 65 or 100 periods alike, since every
      // list has 100 slots in 13 records. The 79 are 50 header records, the damping record, 13
      // period records, the FAS title, 13 FAS records and the end record. Each damping adds a
      // title and 7 × 13 list records. Two dampings give 263.
      first += 79 + 92 * v.blocks[c].dampings.size();
    }
    EXPECT_EQ(table_of({{"F.V3", &spectra}}), expected);
  }
}

TEST(Read, ValuesAreSpansOfTheirOwnFields) {
  Block b;
  b.dampings = {".000", ".050"};
  b.periods = 10;
  const std::vector<std::string> records = block_records(b);
  const std::string file = join(records);
  // The reader keeps values as spans, and s.text turns one back into its field's characters, which
  // are compared with the field cut from the records.
  const v3::Spectra s = v3::read_v3(file);
  ASSERT_FALSE(s.refusal);
  const v3::Channel& c = s.channels.at(0);
  // Slot i of a list lies in record first + i / 8, columns 10 (i % 8) to 10 (i % 8) + 9.
  const auto field = [&](int first, std::size_t i) {
    std::string f = records[static_cast<std::size_t>(first) - 1 + i / 8].substr(10 * (i % 8), 10);
    // Fields are right-justified in 10 columns, so the leading blanks are dropped to match the
    // span.
    return f.substr(f.find_first_not_of(' '));
  };
  for (std::size_t i = 0; i < c.periods; ++i) {
    // Periods start at record 52 and the FAS at record 66. list_record(d, k) gives the first
    // record of spectrum k at damping d.
    EXPECT_EQ(s.text(c.period_values[i]), field(52, i));
    EXPECT_EQ(s.text(c.fas[i]), field(66, i));
    for (int d = 0; d < 2; ++d) {
      for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(s.text(c.spectrum(static_cast<std::size_t>(d), static_cast<v3::Spectrum>(k))[i]),
                  field(list_record(d, k), i));
      }
    }
  }
  ASSERT_EQ(c.dampings.size(), 2u);
  EXPECT_EQ(s.text(c.dampings[1]), ".050");
  // values holds only the spectra, 7 per damping per period: 2 × 7 × 10 = 140 spans here.
  EXPECT_EQ(c.values.size(), 2u * 7u * c.periods);
}

// A zero is a zero whatever its sign, its exponent or the case of its letter; only a whole FAS
// block of zeros leaves the cells empty: zeros among values are values.
TEST(Read, OnlyAWholeBlockOfZerosIsNotComputed) {
  // records[77] is record 78, the 13th FAS record, and its first field follows 12 × 8 = 96 slots.
  // Only the last 10 characters of a text are used, so the 11-character "  0.000e-03" goes in as "
  // 0.000e-03".
  const std::pair<std::string, bool> cases[] = {
      {" -.000E+00", false}, {"  0.000e-03", false}, {"  .000E 00", false},
      {"     0.000", false}, {"  .001E+00", true},   {"  .100E-09", true},
  };
  for (const auto& [text, computed] : cases) {
    SCOPED_TRACE(text);
    Block b;
    b.fas_zero = true;
    std::vector<std::string> records = block_records(b);
    records[66 + 12 - 1].replace(0, 10, text.substr(text.size() - 10));  // slot 97, padding
    const v3::Spectra s = v3::read_v3(join(records));
    ASSERT_FALSE(s.refusal) << s.refusal->what;
    // A nonzero value, even in padding, makes the FAS computed. Zeros of any form leave fas empty.
    EXPECT_EQ(s.channels.at(0).fas.empty(), !computed);
  }
  Block b;
  b.fas_zero = true;
  std::vector<std::string> records = block_records(b);
  // records[65] is record 66, the first FAS record. Columns 10 to 19 are slot 2, the second
  // period, while slot 1 stays zero.
  records[65].replace(10, 10, "  .123E-01");  // slot 2 of the first record
  const std::string file = join(records);
  const v3::Spectra s = v3::read_v3(file);
  ASSERT_FALSE(s.refusal);
  const std::string table = table_of({{"F.V3", &s}});
  // The zero of slot 1 is written as a value, not an empty cell. The ".123E-01" of the record
  // appears as "0.123E-01".
  EXPECT_NE(table.find("F.V3,Chan 1: 360 Deg,0.050,0.040,0.000E+00,"), std::string::npos);
  EXPECT_NE(table.find("F.V3,Chan 1: 360 Deg,0.050,0.050,0.123E-01,"), std::string::npos);
}

// --- refusals ----------------------------------------------------------------------------------

struct Damage {
  const char* name;
  // Edits, in place, the 526 records of the good two-block file before they are joined.
  std::function<void(std::vector<std::string>&)> edit;  // on the records of two blocks
  // The 1-based record the refusal must name, the same for both line ends.
  std::size_t record;
  const char* what;
};

TEST(Read, DamagedFilesAreRefusedAtTheirRecord) {
  // Two blocks: three periods, dampings .050 and .100 (263 records each).
  Block b;
  b.dampings = {".050", ".100"};
  // Converts a 1-based record number; at() throws out_of_range for a record the file no longer
  // has.
  const auto at = [](std::vector<std::string>& r, std::size_t record) -> std::string& {
    return r.at(record - 1);
  };
  // 264 is 263 + 1, since each block here has 79 + 92 × 2 records.
  const std::size_t second = 264;  // first record of the second block
  // Quoted file text in a refusal is cut to its first 40 characters plus "...". A file cut short
  // is refused at the first missing record, as 20 records give 21. Erasing record 56 shifts the
  // last period record, of 40 columns, to record 63, where 80 are needed. Erasing record 51 makes
  // the first period record, with 8 values, stand as the damping record.
  const std::vector<Damage> damages = {
      {"empty", [](auto& r) { r.clear(); }, 1, "empty file: expected a channel block"},
      {"a V2 file", [&](auto& r) { at(r, 1) = "Corrected accelerogram   89146-L2500-12044.02"; }, 1,
       "not the title of a V3 channel block (\"Response and Fourier amplitude spectra ...\"): "
       "\"Corrected accelerogram   89146-L2500-120...\""},
      {"cut in the header", [](auto& r) { r.resize(20); }, 21,
       "file ends inside a channel header: expected 50 header records (30 text, 7 integer, 13 "
       "real) from record 1"},
      {"other units",
       [&](auto& r) {
         // Record 29 of each block holds the units sentence, and only the inches wording is taken.
         at(r, 29) = "Units for spectra are cm and sec, except Sa is in fraction of g.";
       },
       29,
       "units sentence is not \"Units for spectra are inches and sec, except Sa is in fraction "
       "of g.\": \"Units for spectra are cm and sec, except...\""},
      {"no units sentence", [&](auto& r) { at(r, 29) = ""; }, 29,
       "units sentence is not \"Units for spectra are inches and sec, except Sa is in fraction "
       "of g.\": \"\""},
      {"periods not an integer", [&](auto& r) { at(r, 35).replace(15, 5, "  7.8"); }, 35,
       "integer header value 68 (number of periods) is not an I5 integer: \"  7.8\""},
      {"dampings not an integer", [&](auto& r) { at(r, 35).replace(20, 5, "   x2"); }, 35,
       "integer header value 69 (number of dampings) is not an I5 integer: \"   x2\""},
      {"integer record short", [&](auto& r) { at(r, 35).resize(22); }, 35,
       "integer header value 69 (number of dampings) is not an I5 integer: \"  \""},
      {"no periods", [&](auto& r) { at(r, 35).replace(15, 5, "    0"); }, 35,
       "integer header value 68 (number of periods) is 0: expected 1 to 100"},
      {"101 periods", [&](auto& r) { at(r, 35).replace(15, 5, "  101"); }, 35,
       "integer header value 68 (number of periods) is 101: expected 1 to 100"},
      {"no dampings", [&](auto& r) { at(r, 35).replace(20, 5, "   -1"); }, 35,
       "integer header value 69 (number of dampings) is -1: expected 1 or more"},
      {"title and header disagree",
       [&](auto& r) { at(r, 1).replace(at(r, 1).find("(3 "), 3, "(78 "); }, 1,
       "the title says 78 periods, the integer header 3 (value 68 of record 35)"},
      {"fewer dampings than the header says", [&](auto& r) { at(r, 51).resize(10); }, 51,
       "the damping record holds 1 value, the integer header 2 dampings (value 69 of record 35)"},
      {"more dampings than the header says", [&](auto& r) { at(r, 35).replace(20, 5, "    1"); },
       51,
       "the damping record holds 2 values, the integer header 1 damping (value 69 of record 35)"},
      {"damping record missing", [&](auto& r) { r.erase(r.begin() + 50); }, 51,
       "the damping record holds 8 values, the integer header 2 dampings (value 69 of record 35)"},
      {"damping record blank", [&](auto& r) { at(r, 51) = "    "; }, 51,
       "not the damping record: a blank record"},
      {"damping not a number", [&](auto& r) { at(r, 51).replace(10, 10, "     .1E-1"); }, 51,
       "not the damping record (values in fields of 10 columns): field 2 is \".1E-1\""},
      {"cut before the damping record", [](auto& r) { r.resize(50); }, 51,
       "file ends before the damping record"},
      {"period not a number", [&](auto& r) { at(r, 53).replace(70, 10, "   1.5E+00"); }, 53,
       "period field 8 is not a number: \"1.5E+00\""},
      {"period padding not a number", [&](auto& r) { at(r, 64).replace(30, 10, "          "); }, 64,
       "period field 4 is not a number: \"\""},
      {"last period record short", [&](auto& r) { at(r, 64).resize(38); }, 64,
       "period record too short: 4 fields of 10 columns need 40, found 38 (fewer than 100 slots)"},
      {"a period record missing", [&](auto& r) { r.erase(r.begin() + 55); }, 63,
       "period record too short: 8 fields of 10 columns need 80, found 40 (fewer than 100 slots)"},
      {"FAS in other units", [&](auto& r) { at(r, 65) = "Fourier amplitude spectra in cm/sec.  "; },
       65, "Fourier amplitude spectra not in in/sec: \"Fourier amplitude spectra in cm/sec.\""},
      {"FAS title missing", [&](auto& r) { r.erase(r.begin() + 64); }, 65,
       "not the Fourier amplitude spectra title (\"Fourier amplitude spectra in in/sec.\"): "
       "\"  .100E-03  .111E-02  .122E-01  .000E+00...\""},
      {"FAS value with two exponents", [&](auto& r) { at(r, 70).replace(0, 10, " .1E+01E+1"); }, 70,
       "FAS field 1 is not a number: \".1E+01E+1\""},
      {"FAS value with a blank inside", [&](auto& r) { at(r, 70).replace(0, 10, "  .1 2E+01"); },
       70, "FAS field 1 is not a number: \".1 2E+01\""},
      {"FAS value without exponent digits",
       [&](auto& r) { at(r, 70).replace(70, 10, "   .123E+ "); }, 70,
       "FAS field 8 is not a number: \".123E+\""},
      {"FAS record with a ninth field", [&](auto& r) { at(r, 70) += "  .100E+00"; }, 70,
       "FAS record has text after its 8 fields: \".100E+00\""},
      {"damping title missing", [&](auto& r) { at(r, 79) = ""; }, 79,
       "not the title of damping 1 of 2 (.050, \"Damping = ... Data of Sd,Sv,Sa,Pssv,ttSd,ttSv,"
       "ttSa :\"): \"\""},
      {"damping title of another order",
       [&](auto& r) { at(r, 171) = "Damping =  .10. Data of Sv,Sd,Sa,Pssv,ttSd,ttSv,ttSa :"; }, 171,
       "not the title of damping 2 of 2 (.100, \"Damping = ... Data of Sd,Sv,Sa,Pssv,ttSd,ttSv,"
       "ttSa :\"): \"Damping =  .10. Data of Sv,Sd,Sa,Pssv,tt...\""},
      {"damping title of another damping",
       [&](auto& r) { at(r, 171) = "Damping =  .20. Data of Sd,Sv,Sa,Pssv,ttSd,ttSv,ttSa :"; }, 171,
       "the title of damping 2 says .20, the damping record .100"},
      {"Sa value not a number",
       [&](auto& r) { at(r, list_record(1, 2) + 3).replace(20, 10, "  .5O0E-01"); },
       static_cast<std::size_t>(list_record(1, 2) + 3),
       "Sa at damping .100 field 3 is not a number: \".5O0E-01\""},
      {"ttSa list cut short",
       [&](auto& r) { r.resize(static_cast<std::size_t>(list_record(1, 6) + 5)); },
       static_cast<std::size_t>(list_record(1, 6) + 6),
       "file ends inside the ttSa at damping .100 list: expected 13 records of 100 slots"},
      {"cut before the end record", [](auto& r) { r.resize(262); }, 263,
       "file ends before the end-of-channel record (\"/&\")"},
      {"an extra record before the end", [&](auto& r) { r.insert(r.begin() + 262, "  .1E+01"); },
       263, "not the end-of-channel record (\"/&\"): \"  .1E+01\""},
      {"second block's title", [&](auto& r) { at(r, second) = "Response spectra (3 periods)"; },
       second,
       "not the title of a V3 channel block (\"Response and Fourier amplitude spectra ...\"): "
       "\"Response spectra (3 periods)\""},
      {"second block's units", [&](auto& r) { at(r, second + 28) = "Units: cm"; }, second + 28,
       "units sentence is not \"Units for spectra are inches and sec, except Sa is in fraction "
       "of g.\": \"Units: cm\""},
      {"text after the last block", [](auto& r) { r.push_back("end of file"); }, 527,
       "not the title of a V3 channel block (\"Response and Fourier amplitude spectra ...\"): "
       "\"end of file\""},
  };
  // The good file is two copies of one 263-record block. It must read without refusal, so each
  // refusal below comes from its edit alone.
  std::vector<std::string> good = block_records(b);
  const std::vector<std::string> one = good;
  good.insert(good.end(), one.begin(), one.end());
  ASSERT_EQ(good.size(), 526u);
  ASSERT_FALSE(v3::read_v3(join(good)).refusal);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> records = good;
    d.edit(records);
    // Each damaged file is read with both line ends, and record numbers and texts must not change
    // with them.
    for (const char* eol : {"\r\n", "\n"}) {
      const v3::Spectra s = v3::read_v3(join(records, eol));
      ASSERT_TRUE(s.refusal.has_value());
      // A refusal leaves no channels, even when the damage lies in the second block after a good
      // first one.
      EXPECT_TRUE(s.channels.empty());
      EXPECT_EQ(s.refusal->record, d.record);
      EXPECT_EQ(s.refusal->what, d.what);
    }
  }
}

TEST(Read, ALargerFileIsRefusedAtRecordOne) {
  // A view that claims more bytes than a 32-bit offset can place; only its size is looked at.
  const char byte = 'R';
  // The claimed size is one more than series::kMaxFileBytes.
  const std::string_view huge(&byte, series::kMaxFileBytes + std::size_t{1});
  const v3::Spectra s = v3::read_v3(huge);
  ASSERT_TRUE(s.refusal.has_value());
  EXPECT_EQ(s.refusal->record, 1u);
  EXPECT_EQ(s.refusal->what, "file larger than 4 GiB");
}

// --- fields ------------------------------------------------------------------------------------

// The reader's own field check agrees with the shared rule for numbers on every field, and the
// zero test with the digits of the mantissa.
TEST(Field, AgreesWithTheSharedRuleForNumbers) {
  // A fixed seed keeps the 50000 random fields the same on every run.
  std::mt19937 rng(2024);
  // Blank, 0 and point each appear more than once, so they are drawn more often than the other
  // characters.
  const std::string alphabet = "  0123456789.-+Ee 0.";
  std::vector<std::string> fields = {
      "  .102E 01", " -.961E-03", "0.415E-03", "  +1.5e+2",  "    .000E+00", "1E5",
      "E5",         " .E+01",     "  1.0E",    "  1.0E ",    "1.0E  01",     "1.0E+-1",
      "-",          "",           "  -0.",     "12345678901"};
  for (int i = 0; i < 50000; ++i) {
    // Lengths 1 to 12 include fields wider than 10 columns.
    std::string f(1 + rng() % 12, ' ');
    for (char& c : f) c = alphabet[rng() % alphabet.size()];
    fields.push_back(f);
  }
  for (const std::string& f : fields) {
    SCOPED_TRACE("\"" + f + "\"");
    std::string_view shared;
    std::string_view own;
    bool nonzero = false;
    const bool expected = series::parse_number(f, shared);
    ASSERT_EQ(v3::check_number(f, own, nonzero), expected);
    if (!expected) continue;
    // The reader's check must find the same span of f as the shared rule: the same start and
    // length, not merely equal text.
    ASSERT_EQ(own.data(), shared.data());
    ASSERT_EQ(own.size(), shared.size());
    // nonzero must be true exactly when the mantissa, the part before any E or e, holds a digit
    // from 1 to 9.
    const std::string mantissa(own.substr(0, own.find_first_of("Ee")));
    EXPECT_EQ(nonzero, mantissa.find_first_of("123456789") != std::string::npos);
  }
}

#if defined(V3_HAVE_QUARTET_CHECK)
// The whole-quartet check takes the forms the writers use, and whatever it takes is, field by
// field, what the one-by-one check takes: the same numbers, the same test for zeros.
TEST(Field, QuartetsAgreeWithTheFieldCheck) {
  // Each entry is four 10-column fields, 40 characters in all.
  const char* written[] = {
      "  .442E-01  .720E 00  .102E 01  .170E 01",  // 1988-1992: blank exponent signs
      " 0.415E-03 0.577E-03 0.685E-03 0.701E-03",  // 2021
      "  .131E-02 -.149E-02  .000E+00  .183E+02",  // 2012, a sign
      "  .000E 00  .000E 00  .000E 00  .000E 00",  // padding
  };
  std::mt19937 rng(77);
  const std::string alphabet = " 0123456789.-+Ee";
  std::vector<std::string> quartets(std::begin(written), std::end(written));
  for (int i = 0; i < 40000; ++i) {
    // One to three bytes of a written quartet are replaced at random columns.
    std::string q = written[rng() % 4];
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < changes; ++k) q[rng() % 40] = alphabet[rng() % alphabet.size()];
    quartets.push_back(q);
  }
  std::size_t taken = 0;
  for (std::size_t i = 0; i < quartets.size(); ++i) {
    const std::string& q = quartets[i];
    const std::string padded = q + std::string(8, '#');
    v3::QuartetShape shape;
    std::uint64_t starts = 0;
    bool nonzero = false;
    const bool fast = v3::quartet<true>(padded.data(), shape, starts, nonzero);
    // The four quartets as written must be taken by the whole-quartet check.
    if (i < 4) {
      EXPECT_TRUE(fast) << q;
    }
    if (!fast) continue;
    ++taken;
    bool any = false;
    for (unsigned f = 0; f < 4; ++f) {
      std::string_view number;
      bool nz = false;
      // A taken quartet must pass the one-by-one check on each of its four fields.
      ASSERT_TRUE(v3::check_number(std::string_view(q).substr(10 * f, 10), number, nz)) << q;
      // starts has bit n set where a number begins at column n of the 40. In "  .442E-01", the
      // first number begins at column 2.
      ASSERT_NE(starts & (std::uint64_t{1} << (number.data() - q.data())), 0u) << q;
      ASSERT_NE(number.back(), '.');
      any |= nz;
    }
    // There must be exactly one start bit per field.
    ASSERT_EQ(__builtin_popcountll(starts), 4) << q;
    // The quartet's nonzero must be true exactly when any field's is.
    ASSERT_EQ(nonzero, any) << q;
    // The same bytes elsewhere are the same quartet; one changed byte is not.
    std::string copy = padded;
    EXPECT_TRUE(v3::same_quartet(copy.data(), padded.data()));
    // Flipping the low bit of one of the 40 bytes must make the quartets differ.
    copy[rng() % 40] ^= 1;
    EXPECT_FALSE(v3::same_quartet(copy.data(), padded.data()));
  }
  EXPECT_GT(taken, 5000u);  // the mutations leave many quartets whole
}
#endif

// --- the table ---------------------------------------------------------------------------------

TEST(Table, FilesJoinOneTableInPiecesOfAnySize) {
  Block a;
  a.dampings = {".020", ".050"};
  a.periods = 40;
  Block b;
  b.older = true;
  b.periods = 7;
  b.line = "CHAN 2, \"UP\"";  // a comma and quotes: a quoted cell
  const std::string fa = join(block_records(a));
  // sb holds two blocks, b then a, so this one source gives 7 + 80 rows.
  const std::string fb = join(block_records(b)) + join(block_records(a));
  const v3::Spectra sa = v3::read_v3(fa);
  const v3::Spectra sb = v3::read_v3(fb);
  ASSERT_FALSE(sa.refusal);
  ASSERT_FALSE(sb.refusal);
  // sa is listed twice under two names. The third name begins with "=" and holds a comma.
  const std::vector<v3::Source> sources = {
      {"A.V3", &sa}, {"REC.zip/CHAN2.V3", &sb}, {"=x,y.V3", &sa}};
  std::string expected = kHeader + expected_rows("A.V3", a);
  std::string rows_b = expected_rows("REC.zip/CHAN2.V3", b);
  const std::string bare = "CHAN 2, \"UP\"";
  // The line holds a comma and quotes, so its cell is quoted with the inner quotes doubled.
  for (std::size_t at = rows_b.find(bare); at != std::string::npos; at = rows_b.find(bare, at)) {
    rows_b.replace(at, bare.size(), "\"CHAN 2, \"\"UP\"\"\"");
    at += bare.size();
  }
  expected += rows_b + expected_rows("REC.zip/CHAN2.V3", a);
  std::string rows_c = expected_rows("=x,y.V3", a);
  // A source beginning with "=" is written with a leading apostrophe and, because of its comma,
  // quoted. The search resumes 10 characters on, the length of the replacement, so the name inside
  // it is not found again.
  for (std::size_t at = rows_c.find("=x,y.V3"); at != std::string::npos;
       at = rows_c.find("=x,y.V3", at + 10)) {
    rows_c.replace(at, 7, "\"'=x,y.V3\"");
  }
  expected += rows_c;
  EXPECT_EQ(table_of(sources), expected);

  v3::SpectraWriter counted(sources);
  // a gives 2 dampings × 40 periods = 80 rows and b gives 7, so the three sources give 80 + (7 +
  // 80) + 80.
  EXPECT_EQ(counted.rows(), 80u + 7u + 80u + 80u);
  // max_size() is an upper bound on the table's length, not necessarily its exact length.
  EXPECT_LE(expected.size(), counted.max_size());
  // The smallest room and some others: whole rows each time, the same text in the end.
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{97}, std::size_t{4096}}) {
    SCOPED_TRACE(extra);
    v3::SpectraWriter writer(sources);
    // With min_capacity() room and any extra, the pieces must join to the same table as one write.
    const std::size_t room = writer.min_capacity() + extra;
    std::string out;
    std::string piece(room, '\0');
    while (!writer.done()) {
      const std::size_t n = writer.write(piece.data(), room);
      // Each write before done() returns whole rows: never zero bytes, and always ending at a line
      // end.
      ASSERT_GT(n, 0u);
      ASSERT_EQ(piece[n - 1], '\n');
      out.append(piece, 0, n);
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(Table, NoFilesGiveTheHeaderRowAlone) {
  // With no sources, the table is the header row alone, and min_capacity() room holds it in one
  // write.
  v3::SpectraWriter writer({});
  std::string out(writer.min_capacity(), '\0');
  out.resize(writer.write(out.data(), out.size()));
  EXPECT_TRUE(writer.done());
  EXPECT_EQ(out, kHeader);
  EXPECT_EQ(v3::header_row(), kHeader);
}

// --- kinds -------------------------------------------------------------------------------------

TEST(Kinds, AV3FileIsKnownByItsTitleAndRefusedByATimeSeriesRun) {
  Block b;
  const std::string newer = join(block_records(b));
  b.older = true;
  const std::string older = join(block_records(b), "\n");
  for (const std::string& file : {newer, older}) {
    // Both the newer CR LF file and the older LF file are recognized by their title.
    EXPECT_TRUE(v3::looks_like(file));
    EXPECT_EQ(formats::kind_of(file), formats::Kind::v3);
  }
  EXPECT_EQ(formats::kind_name(formats::Kind::v3), "V3");
  EXPECT_TRUE(formats::is_spectra(formats::Kind::v3));
  EXPECT_FALSE(formats::is_spectra(formats::Kind::v2));
  // Reading a V3 file as a time series is refused at record 1 with a pointer to the spectra
  // options, and no channels are given.
  const series::Reading r =
      formats::read(formats::Kind::v3, newer, series::Quantity::accel, series::Fallback::refuse);
  ASSERT_TRUE(r.refusal.has_value());
  EXPECT_EQ(r.refusal->record, 1u);
  EXPECT_EQ(r.refusal->what, "V3 file (response spectra): use -q spectra or -d");
  EXPECT_TRUE(r.channels.empty());
  EXPECT_NE(formats::unknown_kind_text().find("V3"), std::string::npos);
  // Record 2 of a V3 file is a V2's first record: the title decides, not that.
  for (const char* other : {"Corrected accelerogram   89146-L2500-12044.02\r\nResponse and", "",
                            "\n", "Response and Fourier", "Response and Fourier\namplitude"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(v3::looks_like(other));
  }
  // The upper-case title with two blanks after RESPONSE is still taken.
  EXPECT_TRUE(v3::looks_like("RESPONSE  AND FOURIER AMPLITUDE SPECTRA"));
}

}  // namespace
