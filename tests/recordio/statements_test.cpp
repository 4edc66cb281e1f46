// Record statements on real units: list-style writes, layout writes of the table, layout reads
// of the 80-character text field and free-format reads without items, on files in a temporary
// folder and on the console descriptors.
#include "recordio/statements.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "conversion/run.hpp"
#include "conversion/table.hpp"
#include "recordio/signals.hpp"
#include "recordio/units.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::SharedDir;
using test_support::TempDir;

using conversion::kFieldLen;
using conversion::kFileUnit;
using test_support::text_field;

// The last line of every report in the failing reads below, since each of them fails inside a
// sequential formatted read statement.
const std::string kReading = "lately reading sequential formatted external IO\n";

void open_unit(const std::string& name, const char* status) {
  // The name is padded to the 80-character field first, so the unit is opened the way the
  // conversion opens a name it has read as "(a80)".
  std::string field = text_field(name);
  recordio::f_open(kFileUnit, field.data(), field.size(), status);
}

// One text field read "(a80)" on unit 11.
std::string read_field() {
  // All kFieldLen bytes are returned, padding included, so callers compare against text_field of
  // the expected text rather than against the bare text.
  char field[kFieldLen];
  recordio::s_rsfe(kFileUnit, "(a80)");
  recordio::do_fio(field, sizeof field);
  recordio::e_rsfe();
  return std::string(field, sizeof field);
}

// One free-format read statement without items on unit 11.
void skip_record() {
  // A list read with no items still uses up one whole record;
  // FreeFormatReadsWithoutItemsSkipRecords relies on this to step over lines.
  recordio::s_rsle(kFileUnit);
  recordio::e_rsle();
}

using ListItem = std::variant<std::string, float, std::int32_t>;

void list_statement(int unit, const std::vector<ListItem>& items) {
  recordio::s_wsle(unit);
  for (const ListItem& item : items) {
    // The variant's alternative picks the do_lio overload. A string goes in as data and size,
    // which is why the NUL inside a text survives to the file.
    if (const auto* text = std::get_if<std::string>(&item)) {
      recordio::do_lio(text->data(), text->size());
    } else if (const auto* real = std::get_if<float>(&item)) {
      recordio::do_lio(*real);
    } else {
      recordio::do_lio(std::get<std::int32_t>(item));
    }
  }
  recordio::e_wsle();
}

void table_record(float t, float x, float y, float z) {
  // Four reals through the conversion's table layout give one 41-byte record: 7 characters, then
  // three times a comma and 10 characters, then the line end.
  recordio::s_wsfe(kFileUnit, conversion::kTableLayout);
  recordio::do_fio(t);
  recordio::do_fio(x);
  recordio::do_fio(y);
  recordio::do_fio(z);
  recordio::e_wsfe();
}

class StatementsTest : public testing::Test {
 protected:
  // Units are set up once per suite. TearDown then flags any test that leaves unit 11 connected.
  static void SetUpTestSuite() { recordio::f_init_if_needed(); }
  void TearDown() override { EXPECT_FALSE(recordio::f__units[kFileUnit].connected); }

  // Runs `statements` with unit 11 opened on a fresh file, closes it and returns the file.
  std::string written(const std::function<void()>& statements) {
    // Status "unknown" on out.txt. The file is unlinked after it is read, so each call starts from
    // a missing file instead of rewriting the previous call's output.
    open_unit(dir_.file("out.txt"), "unknown");
    statements();
    recordio::f_clos(kFileUnit);
    std::string text = dir_.read("out.txt");
    unlink(dir_.file("out.txt").c_str());
    return text;
  }
  // Opens unit 11 on a file holding `content`, reads `n` text fields and closes it.
  std::vector<std::string> fields_read(const std::string& content, std::size_t n) {
    // in.txt is rewritten for every call, and the unit is closed before returning so TearDown
    // finds it disconnected.
    dir_.write("in.txt", content);
    open_unit(dir_.file("in.txt"), "old");
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < n; ++i) fields.push_back(read_field());
    recordio::f_clos(kFileUnit);
    return fields;
  }

  TempDir dir_;
};

// ---- List-style writes ----

TEST_F(StatementsTest, ListItemsOnARecord) {
  // The lengths sit at the 80-column edge, counting the leading blank. With 1 + 39 + 40 = 80 the
  // second text moves, while 1 + 39 + 39 = 79 stays. For the integer, 1 + 75 + 4 digits reaches
  // 80, but 1 + 74 + 4 stays because the sign is not counted. For the real, 1 + 66 + 14 moves and
  // 1 + 64 + 14 = 79 stays.
  const std::string s39(39, 'x');
  const std::string s40(40, 'y');
  const std::string s74(74, 'a');
  const std::string s75(75, 'b');
  const std::string s80(80, 'c');
  const std::string r64(64, 'r');
  const std::string r66(66, 'r');
  struct Row {
    const char* case_name;
    std::vector<ListItem> items;
    std::string record;
  };
  const Row rows[] = {
      {"no items: an empty line", {}, "\n"},
      {"text starts with a blank",
       {std::string("Program for Reading CDMG-TYpe Strong Motion Data")},
       " Program for Reading CDMG-TYpe Strong Motion Data\n"},
      {"second text gets no blank", {std::string("ab"), std::string("cd ")}, " abcd \n"},
      {"80 characters at the start stay", {s80}, " " + s80 + "\n"},
      {"text reaching 80 moves", {s39, s40}, " " + s39 + "\n " + s40 + "\n"},
      {"text up to 79 stays", {s39, s39}, " " + s39 + s39 + "\n"},
      {"real", {0.02f}, "  0.0199999996\n"},
      {"negative real and zero", {-1.5f, 0.0f}, " -1.5  0.\n"},
      {"integer", {std::int32_t{3000}}, " 3000\n"},
      {"negative integer", {std::int32_t{-17}}, " -17\n"},
      {"settings line",
       {std::string(" assumed dt & nt ="), 0.02f, std::int32_t{3000}},
       "  assumed dt & nt =  0.0199999996 3000\n"},
      // An integer moves when its digits, without blank and sign, reach 80.
      {"integer digits reaching 80 move", {s75, std::int32_t{3000}}, " " + s75 + "\n 3000\n"},
      {"integer digits up to 79 stay", {s74, std::int32_t{-3000}}, " " + s74 + " -3000\n"},
      // A real moves when its whole rendering reaches 80.
      {"real reaching 80 moves", {r66, 0.02f}, " " + r66 + "\n  0.0199999996\n"},
      {"real up to 79 stays", {r64, 0.02f}, " " + r64 + "  0.0199999996\n"},
      {"text after a real", {0.02f, std::string("s")}, "  0.0199999996s\n"},
      {"NUL inside a text", {std::string("a\0b", 3)}, std::string(" a\0b\n", 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    // Each row gets a fresh file through written, and SCOPED_TRACE names the row that failed.
    EXPECT_EQ(written([&] { list_statement(kFileUnit, row.items); }), row.record);
  }
}

TEST_F(StatementsTest, LongRecordsAreWrittenWhole) {
  // Past the fixed record buffer, past the first heap buffer, and past the unit's block of
  // waiting records; a short record after them reuses the grown buffer.
  for (std::size_t len : {399u, 400u, 1023u, 1024u, 5000u, 70000u}) {
    SCOPED_TRACE(len);
    const std::string text(len, 'L');
    std::string file = written([&] {
      list_statement(kFileUnit, {std::string("before")});
      list_statement(kFileUnit, {text});
      list_statement(kFileUnit, {std::string("p"), text});
      list_statement(kFileUnit, {std::string("after")});
    });
    // " p" ends its own record because the long text after it would reach column 80, so that text
    // starts the next record.
    EXPECT_EQ(file, " before\n " + text + "\n p\n " + text + "\n after\n");
  }
}

TEST_F(StatementsTest, ConsoleLineReachesStandardOutput) {
  // The console unit is flushed before the capture starts, so earlier buffered output stays out of
  // it. It is flushed again before finish, so these statements' lines have reached the descriptor.
  ASSERT_EQ(recordio::f__units[recordio::kOutUnit].stream.flush(), 0);
  test_support::FdCapture out(STDOUT_FILENO);
  list_statement(recordio::kOutUnit,
                 {std::string(" assumed dt & nt ="), 0.02f, std::int32_t{3000}});
  list_statement(recordio::kOutUnit, {});
  ASSERT_EQ(recordio::f__units[recordio::kOutUnit].stream.flush(), 0);
  std::string text = out.finish();
  EXPECT_EQ(text, "  assumed dt & nt =  0.0199999996 3000\n\n");
  // 38 is the settings line without its line end: 2 + 17 for the text, 14 for the real, and 5 for
  // " 3000".
  EXPECT_EQ(text.find('\n'), 38u);
}

TEST_F(StatementsTest, PromptIsShownBeforeTheAnswerIsRead) {
  dir_.write("answer.txt", "out.csv\n");
  ASSERT_EQ(recordio::f__units[recordio::kOutUnit].stream.flush(), 0);
  test_support::FdCapture out(STDOUT_FILENO);
  // Standard input comes from answer.txt, so the "(a80)" read on the input unit gets "out.csv"
  // padded to the field.
  test_support::FdRedirect in(STDIN_FILENO, dir_.file("answer.txt"), O_RDONLY);
  list_statement(recordio::kOutUnit, {std::string("Enter the name of output file")});
  char field[kFieldLen];
  recordio::s_rsfe(recordio::kInUnit, "(a80)");
  recordio::do_fio(field, sizeof field);
  recordio::e_rsfe();
  // Standard input is restored before the checks, so a failing expectation leaves the descriptors
  // as they were.
  in.restore();
  EXPECT_EQ(out.finish(), " Enter the name of output file\n");
  EXPECT_EQ(std::string(field, sizeof field), text_field("out.csv"));
}

// ---- Layout writes ----

TEST_F(StatementsTest, TableRecords) {
  struct Row {
    float t, x, y, z;
    std::string record;
  };
  const Row rows[] = {
      {0.02f, -0.123f, 1.5f, 12.345f, "  0.020,    -0.123,     1.500,    12.345\n"},
      {59.98f, -0.0004f, 1e6f, -0.0005f, " 59.980,     0.000,**********,    -0.001\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    std::string file = written([&] { table_record(row.t, row.x, row.y, row.z); });
    EXPECT_EQ(file, row.record);
    // Every table record is exactly 41 bytes, whatever the values, the asterisk case included.
    EXPECT_EQ(file.size(), 41u);
  }
}

// ---- Layout reads of a text field ----

TEST_F(StatementsTest, TextFieldReads) {
  const std::string s80(80, 'e');
  const std::string s100 = std::string(80, 'h') + std::string(20, 't');
  // A carriage return as the last byte of the unit's first block of input, its line feed the
  // first byte of the next.
  const std::string filler = std::string(65529, 'f');
  struct Row {
    const char* case_name;
    std::string content;
    std::vector<std::string> fields;  // before padding to 80 characters
  };
  // A carriage return is dropped only right before a line feed, so "c\r\r\n" reads as "c\r". A
  // record longer than 80 characters keeps its first 80, and the rest is skipped up to the line
  // end.
  const Row rows[] = {
      {"short record then the next", "abcde\nnext\n", {"abcde", "next"}},
      {"empty record", "\nx\n", {"", "x"}},
      {"long record loses its tail", s100 + "\nsecond\n", {s100.substr(0, 80), "second"}},
      {"exactly 80", s80 + "\nz\n", {s80, "z"}},
      {"CR LF records", "abc\r\ndef\r\n", {"abc", "def"}},
      {"lone CR is a character", "a\rb\nc\r\r\n", {"a\rb", "c\r"}},
      {"80 or more without line end", "one\n" + s80 + "yy", {"one", s80}},
      {"CR LF across input blocks",
       filler + "\nabcde\r\nlast\n",
       {filler.substr(0, 80), "abcde", "last"}},
      {"lone CR at the end of a block",
       filler + "\nabcde\rX\nlast\n",
       {filler.substr(0, 80), "abcde\rX", "last"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    std::vector<std::string> expected;
    for (const std::string& f : row.fields) expected.push_back(text_field(f));
    EXPECT_EQ(fields_read(row.content, expected.size()), expected);
  }
}

TEST_F(StatementsTest, FreeFormatReadsWithoutItemsSkipRecords) {
  // The sequence is: skip "one" with its CR LF, read "two 2.0", skip the empty record, then read
  // "four".
  dir_.write("in.txt", "one\r\ntwo 2.0\n\nfour\n");
  open_unit(dir_.file("in.txt"), "old");
  skip_record();
  EXPECT_EQ(read_field(), text_field("two 2.0"));
  skip_record();
  EXPECT_EQ(read_field(), text_field("four"));
  recordio::f_clos(kFileUnit);
}

// ---- Reads that meet the end of the file ----

TEST(StatementsDeathTest, ReadsThatFail) {
  // Each row rewrites in.txt in this folder before its death test opens it. Folder rows open the
  // folder itself instead.
  SharedDir dir;
  const std::string name = dir.file("in.txt");
  const std::string unit_line = "apparent state: unit 11 named " + name + "\n";
  const std::string folder_line = "apparent state: unit 11 named " + dir.path() + "\n";
  const std::string a80 = "last format: (a80)\n";
  const std::string list_io = "last format: list io\n";
  struct Row {
    const char* case_name;
    std::string content;          // of the file read, unless `folder`
    std::function<void()> reads;  // the statements up to the one that fails
    std::string report;
    bool folder = false;
  };
  // A last record shorter than 80 characters with no line end fails inside the field read ("fmt").
  // A last record of 80 or more, or a read past the last line end, fails when the next read starts
  // ("read start").
  const Row rows[] = {
      {"short last record without line end", "first\nabc",
       [] {
         read_field();
         read_field();
       },
       "fmt: end of file\n" + unit_line + a80 + kReading},
      {"empty file", "", [] { read_field(); }, "fmt: end of file\n" + unit_line + a80 + kReading},
      {"long last record without line end", std::string(85, 'y'),
       [] {
         read_field();
         read_field();
       },
       "read start: end of file\n" + unit_line + a80 + kReading},
      {"last record of 80 without line end", std::string(80, 'y'),
       [] {
         read_field();
         read_field();
       },
       "read start: end of file\n" + unit_line + a80 + kReading},
      {"free-format reads past the last record", "one\n",
       [] {
         skip_record();
         skip_record();
         skip_record();
       },
       "read start: end of file\n" + unit_line + list_io + kReading},
      {"free-format reads past a last record without line end", "one",
       [] {
         skip_record();
         skip_record();
       },
       "read start: end of file\n" + unit_line + list_io + kReading},
      // A folder opens for reading, but the system refuses to read it.
      {"text field from a folder", "", [] { read_field(); },
       "fmt: Is a directory\n" + folder_line + a80 + kReading, true},
      {"free-format item from a folder", "",
       [] {
         float value = 0;
         recordio::s_rsle(kFileUnit);
         recordio::do_lio(&value);
       },
       "list in: Is a directory\n" + folder_line + list_io + kReading, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    // Folder rows leave in.txt as the previous row wrote it, because they never read that file.
    if (!row.folder) test_support::write_file(name, row.content);
    test_support::expect_abort(
        dir,
        [&] {
          // Signal handling is installed inside the child before the unit opens, so the abort and
          // its report happen as they do in the program.
          recordio::f_setsig();
          open_unit(row.folder ? dir.path() : name, "old");
          row.reads();
        },
        row.report);
  }
}

}  // namespace
