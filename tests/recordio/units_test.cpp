// Units and files: opening by status, closing and cutting, and the fatal report, through the
// layer's real functions on real files, pipes and devices. A failure ends the process, so every
// failing case is a death test whose standard error is compared byte for byte.
#include "recordio/units.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "conversion/run.hpp"
#include "conversion/table.hpp"
#include "recordio/signals.hpp"
#include "recordio/statements.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::SharedDir;
using test_support::TempDir;

using conversion::kFieldLen;
using conversion::kFileUnit;

// What the fatal report prints after its message line.
const std::string kListIoLine = "last format: list io\n";
const std::string kTableLayoutLine = std::string("last format: ") + conversion::kTableLayout + "\n";
const std::string kWriting = "lately writing sequential formatted external IO\n";
const std::string kReading = "lately reading sequential formatted external IO\n";
// The settings line of the run, as list items on the console and as the line they make.
const std::string kSettingsText = " assumed dt & nt =";
const std::string kSettingsLine = "  assumed dt & nt =  0.0199999996 3000\n";
// One table record for t=0.02, x=-0.123, y=1.5, z=12.345.
const std::string kTableRecord = "  0.020,    -0.123,     1.500,    12.345\n";

std::string unit_line(const std::string& name) {
  return "apparent state: unit 11 named " + name + "\n";
}

void open_unit(const std::string& name, const char* status) {
  std::string field = test_support::text_field(name);
  recordio::f_open(kFileUnit, field.data(), field.size(), status);
}

void settings_line() {
  recordio::s_wsle(recordio::kOutUnit);
  recordio::do_lio(kSettingsText.data(), kSettingsText.size());
  recordio::do_lio(0.02f);
  recordio::do_lio(std::int32_t{3000});
  recordio::e_wsle();
}

void table_records(int n) {
  for (int k = 0; k < n; ++k) {
    recordio::s_wsfe(kFileUnit, conversion::kTableLayout);
    recordio::do_fio(0.02f);
    recordio::do_fio(-0.123f);
    recordio::do_fio(1.5f);
    recordio::do_fio(12.345f);
    recordio::e_wsfe();
  }
}

void list_record(const std::string& text) {
  recordio::s_wsle(kFileUnit);
  recordio::do_lio(text.data(), text.size());
  recordio::e_wsle();
}

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Runs `body` in a death test with the signal handlers installed, as the program runs, and
// expects the exact report `err` and console output `out`.
void expect_report(SharedDir& dir, const std::function<void()>& body, const std::string& err,
                   const std::string& out = "", const std::string& input = "") {
  test_support::expect_abort(
      dir,
      [&] {
        recordio::f_setsig();
        body();
      },
      err, out, input);
}

// Permission bits do not bind root: the cases that need them drop to user and group 65534 in
// the death test's child. A process that is not root needs the bits to bind it already.
bool permission_bits_apply(const SharedDir& dir) {
  if (geteuid() == 0) return true;
  std::string probe = dir.file("probe");
  test_support::write_file(probe, "x");
  chmod(probe.c_str(), 0);
  int fd = open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd < 0;
}

// In a death test's child: enters `folder` while this user can still reach it by its path, then
// drops to user and group 65534 when running as root. The cases then name their files relative
// to the folder, so that they work wherever the temporary folders lie.
void enter_as_nobody(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) test_support::child_setup_failed("chdir");
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
    test_support::child_setup_failed("setuid 65534");
  }
}

class UnitsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { recordio::f_init_if_needed(); }
  void TearDown() override { EXPECT_FALSE(recordio::f__units[kFileUnit].connected); }

  TempDir dir_;
};

// ---- Opening and closing files that work ----

TEST_F(UnitsTest, NameLosesTrailingBlanksOnly) {
  open_unit(dir_.file("a.txt"), "unknown");
  list_record("trailing");
  recordio::f_clos(kFileUnit);
  EXPECT_EQ(dir_.read("a.txt"), " trailing\n");
  EXPECT_FALSE(dir_.exists("a.txt "));

  // Leading blanks stay part of the name: they are only visible in a relative name.
  int cwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(cwd, 0);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  open_unit("  lead.txt", "unknown");
  list_record("leading");
  recordio::f_clos(kFileUnit);
  EXPECT_EQ(fchdir(cwd), 0);
  close(cwd);
  EXPECT_EQ(dir_.read("  lead.txt"), " leading\n");
  EXPECT_FALSE(dir_.exists("lead.txt"));
}

TEST_F(UnitsTest, UnknownCreatesAMissingFileEmpty) {
  open_unit(dir_.file("new.csv"), "unknown");
  recordio::f_clos(kFileUnit);
  ASSERT_TRUE(dir_.exists("new.csv"));
  EXPECT_EQ(dir_.read("new.csv"), "");
}

TEST_F(UnitsTest, OpenAndCloseWithoutWritingKeepTheFile) {
  const std::string content = "first record\nsecond record\n";
  for (const char* status : {"old", "OLD", "unknown", "Unknown"}) {
    SCOPED_TRACE(status);
    dir_.write("kept.txt", content);
    open_unit(dir_.file("kept.txt"), status);
    recordio::f_clos(kFileUnit);
    EXPECT_EQ(dir_.read("kept.txt"), content);
  }
}

TEST_F(UnitsTest, RewrittenFileIsCutAfterTheNewRecords) {
  struct Row {
    const char* case_name;
    std::string old_content;
    int records;
  };
  const Row rows[] = {
      {"longer old table", repeat("old content of a longer table\n", 500), 2},
      {"old file without line end", std::string(1000, 'z'), 1},
      {"old file shorter", "short\n", 3},
      {"nothing written over it", "stays\n", 0},
      {"table of several blocks over a longer file", std::string(200000, 'q'), 3000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    dir_.write("out.csv", row.old_content);
    open_unit(dir_.file("out.csv"), "unknown");
    table_records(row.records);
    recordio::f_clos(kFileUnit);
    std::string expected = row.records == 0 ? row.old_content : repeat(kTableRecord, row.records);
    EXPECT_EQ(dir_.read("out.csv"), expected);
  }
}

TEST_F(UnitsTest, ReadingAndClosingKeepTheFile) {
  // The conversion opens every file on unit 11 the same way; a file that was read is not cut
  // when it is closed.
  dir_.write("data.txt", "title\n1 2 3\n4 5 6\n");
  open_unit(dir_.file("data.txt"), "old");
  recordio::s_rsle(kFileUnit);
  recordio::e_rsle();
  recordio::f_clos(kFileUnit);
  EXPECT_EQ(dir_.read("data.txt"), "title\n1 2 3\n4 5 6\n");
}

TEST_F(UnitsTest, WritingAfterReadingContinuesAfterTheRecordRead) {
  dir_.write("data.txt", "first\nsecond\nthird\n");
  open_unit(dir_.file("data.txt"), "unknown");
  char field[kFieldLen];
  recordio::s_rsfe(kFileUnit, "(a80)");
  recordio::do_fio(field, sizeof field);
  recordio::e_rsfe();
  list_record("new");
  recordio::f_clos(kFileUnit);
  EXPECT_EQ(dir_.read("data.txt"), "first\n new\n");
}

TEST_F(UnitsTest, UnitsOutsideTheTableAreIgnoredByClose) {
  recordio::f_clos(100);
  recordio::f_clos(12345);
  EXPECT_TRUE(recordio::f__units[recordio::kOutUnit].connected);
}

// ---- Opens that fail ----

enum class Before { console_line, list_read, layout_read };

// The statement that comes before an open in the conversion: the settings line (before the
// first component), a free-format read of the previous component, or the layout read of the
// output name.
void statement_before(Before before, const SharedDir& dir) {
  switch (before) {
    case Before::console_line:
      settings_line();
      break;
    case Before::list_read: {
      float value = 0;
      open_unit(dir.file("previous.txt"), "old");
      recordio::s_rsle(kFileUnit);
      recordio::do_lio(&value);
      recordio::e_rsle();
      recordio::f_clos(kFileUnit);
      break;
    }
    case Before::layout_read: {
      char field[kFieldLen];
      open_unit(dir.file("previous.txt"), "old");
      recordio::s_rsfe(kFileUnit, "(a80)");
      recordio::do_fio(field, sizeof field);
      recordio::e_rsfe();
      recordio::f_clos(kFileUnit);
      break;
    }
  }
}

TEST(UnitsDeathTest, OpenFailureReports) {
  SharedDir dir;
  test_support::write_file(dir.file("previous.txt"), "1.5 2.5\n");
  struct Row {
    const char* case_name;
    std::string name;  // the name field before padding to 80 characters
    const char* status;
    Before before;
    std::string message;
    std::string shown_name;
  };
  const std::string missing = dir.file("KTZ-N00.txt");
  const std::string no_folder = dir.file("no-such-folder/out.csv");
  std::string full_field = dir.path() + "/";
  full_field.resize(kFieldLen, 'n');
  const Row rows[] = {
      {"old, missing, after the settings line", missing, "old", Before::console_line,
       "open: No such file or directory", missing},
      {"old, missing, after a list read", missing, "o", Before::list_read,
       "open: No such file or directory", missing},
      {"old, missing, after a layout read", missing, "Old", Before::layout_read,
       "open: No such file or directory", missing},
      {"unknown, missing folder", no_folder, "unknown", Before::layout_read,
       "open: No such file or directory", no_folder},
      {"unknown, empty name", "", "unknown", Before::layout_read, "open: null file name", ""},
      {"old, empty name", "", "old", Before::console_line, "open: null file name", ""},
      {"old, name filling the field", full_field, "old", Before::list_read,
       "open: No such file or directory", full_field},
      {"old, a file taken for a folder", dir.file("previous.txt/x"), "old", Before::list_read,
       "open: Not a directory", dir.file("previous.txt/x")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    bool console = row.before == Before::console_line;
    std::string last_format = row.before == Before::layout_read ? "" : kListIoLine;
    std::string lately = console ? kWriting : kReading;
    expect_report(
        dir,
        [&] {
          statement_before(row.before, dir);
          open_unit(row.name, row.status);
        },
        row.message + "\n" + unit_line(row.shown_name) + last_format + lately,
        console ? kSettingsLine : "");
    if (!row.name.empty()) {
      EXPECT_NE(access(row.name.c_str(), F_OK), 0) << "the failed open created the file";
    }
  }
}

TEST(UnitsDeathTest, PermissionFailures) {
  SharedDir dir;
  if (!permission_bits_apply(dir)) {
    GTEST_SKIP() << "permission bits do not bind this process";
  }
  enum class Then { nothing, layout_write, list_write };
  struct Row {
    const char* case_name;
    mode_t mode;
    const char* status;
    Then then;
    std::string message;
    std::string last_format;
  };
  const Row rows[] = {
      {"unknown, read-only file, table record", 0444, "unknown", Then::layout_write,
       "write start: can't write file", kTableLayoutLine},
      {"unknown, read-only file, list record", 0444, "unknown", Then::list_write,
       "list output start: can't write file", kListIoLine},
      {"old, unreadable file", 0, "old", Then::nothing, "open: Permission denied", kListIoLine},
      {"unknown, unreadable file", 0, "unknown", Then::nothing, "open: Permission denied",
       kListIoLine},
      {"old, write-only file is not emptied", 0222, "old", Then::nothing, "open: Permission denied",
       kListIoLine},
  };
  const std::string content = "  0.000,     1.000,     2.000,     3.000\n";
  const std::string path = dir.file("out.csv");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    test_support::write_file(path, content);
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    expect_report(
        dir,
        [&] {
          enter_as_nobody(dir.path());
          settings_line();
          open_unit("out.csv", row.status);
          if (row.then == Then::layout_write) table_records(1);
          if (row.then == Then::list_write) list_record("row");
        },
        row.message + "\n" + unit_line("out.csv") + row.last_format + kWriting, kSettingsLine);
    chmod(path.c_str(), 0644);
    EXPECT_EQ(test_support::read_file(path), content) << "the file was changed";
  }
}

TEST(UnitsDeathTest, UnknownOnAWriteOnlyFileEmptiesAndRewritesIt) {
  SharedDir dir;
  if (!permission_bits_apply(dir)) {
    GTEST_SKIP() << "permission bits do not bind this process";
  }
  const std::string path = dir.file("out.csv");
  test_support::write_file(path, std::string(1000, 'o'));
  ASSERT_EQ(chmod(path.c_str(), 0222), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        enter_as_nobody(dir.path());
        open_unit("out.csv", "unknown");
        table_records(2);
        recordio::f_clos(kFileUnit);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  chmod(path.c_str(), 0644);
  EXPECT_EQ(test_support::read_file(path), repeat(kTableRecord, 2));
}

// ---- The report itself ----

TEST(UnitsDeathTest, MessageLineByCode) {
  SharedDir dir;
  struct Row {
    int code;
    const char* context;
    std::string message;
  };
  const Row rows[] = {
      {ENOENT, "open", "open: No such file or directory"},
      {EACCES, "list in", "list in: Permission denied"},
      {-1, "read start", "read start: end of file"},
      {100, "fmt", "fmt: error in format"},
      {107, "open", "open: null file name"},
      {111, "endfile", "endfile: truncation failed in endfile"},
      {112, "list in", "list in: incomprehensible list input"},
      {113, "malloc failure", "malloc failure: out of free space"},
      {127, "write start", "write start: can't write file"},
      {133, "fmt", "fmt: illegal error number 133"},
      {-2, "fmt", "fmt: illegal error number -2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    expect_report(
        dir,
        [&] {
          settings_line();
          recordio::f__fatal(row.code, row.context);
        },
        row.message + "\napparent state: unit 6 (unnamed)\n" + kListIoLine + kWriting,
        kSettingsLine);
  }
}

TEST(UnitsDeathTest, ReportBeforeAnyStatement) {
  SharedDir dir;
  // Not initialised: the message line alone, then the last line's word.
  expect_report(
      dir, [] { recordio::f__fatal(-1, "read start"); }, "read start: end of file\n IO\n");
  // Initialised, no unit yet.
  expect_report(
      dir,
      [] {
        recordio::f_init();
        recordio::f__fatal(113, "no space");
      },
      "no space: out of free space\napparent state: internal I/O\n"
      "lately writing direct unformatted internal IO\n");
}

TEST(UnitsDeathTest, ConsoleInputEndsBeforeTheName) {
  SharedDir dir;
  for (const std::string input : {"", "out.c"}) {
    SCOPED_TRACE(input);
    expect_report(
        dir,
        [] {
          settings_line();
          char field[kFieldLen];
          recordio::s_rsfe(recordio::kInUnit, "(a80)");
          recordio::do_fio(field, sizeof field);
        },
        "fmt: end of file\napparent state: unit 5 (unnamed)\nlast format: (a80)\n" + kReading,
        kSettingsLine, input);
  }
}

// ---- Records the system refuses ----

TEST(UnitsDeathTest, FullDeviceEndsTheRun) {
  SharedDir dir;
  struct Row {
    const char* case_name;
    std::function<void()> write;
    std::string last_format;
  };
  const Row rows[] = {
      // A small table waits in the buffer until the close hands it over.
      {"table refused at close", [] { table_records(3); }, ""},
      {"list records refused at close",
       [] {
         list_record("a");
         list_record("b");
       },
       kListIoLine},
      // A table larger than the buffer is handed over at the end of a statement.
      {"table refused inside a statement", [] { table_records(3000); }, kTableLayoutLine},
      // A record larger than the buffer goes to the system at its statement's end.
      {"long record refused at its statement's end", [] { list_record(std::string(70000, 'L')); },
       kListIoLine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    expect_report(
        dir,
        [&] {
          open_unit("/dev/full", "unknown");
          row.write();
          recordio::f_clos(kFileUnit);
        },
        "write: No space left on device\n" + unit_line("/dev/full") + row.last_format + kWriting);
  }
}

TEST(UnitsDeathTest, FileSizeLimitKeepsWholeRecords) {
  SharedDir dir;
  const std::string name = dir.file("out.csv");
  const std::string long_text(150000, 'L');
  struct Row {
    const char* case_name;
    rlim_t limit;
    std::function<void()> write;
    std::string kept;
    std::string last_format;
  };
  const Row rows[] = {
      // The limit falls in the first block of records, handed over inside a statement.
      {"table, first block", 30000, [] { table_records(3000); },
       repeat(kTableRecord, 30000 / kTableRecord.size()), kTableLayoutLine},
      // The limit falls in the second block, handed over by the close.
      {"table, second block", 100000, [] { table_records(3000); },
       repeat(kTableRecord, 100000 / kTableRecord.size()), ""},
      // A record larger than the buffer, refused after the system took part of it.
      {"long record", 100000,
       [&] {
         list_record("before");
         list_record(long_text);
       },
       " before\n", kListIoLine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.case_name);
    expect_report(
        dir,
        [&] {
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit lim {
            row.limit, row.limit
          };
          if (setrlimit(RLIMIT_FSIZE, &lim) != 0) test_support::child_setup_failed("setrlimit");
          open_unit(name, "unknown");
          row.write();
          recordio::f_clos(kFileUnit);
        },
        "write: File too large\n" + unit_line(name) + row.last_format + kWriting);
    EXPECT_EQ(test_support::read_file(name), row.kept);
  }
}

TEST(UnitsDeathTest, ConsoleWriteErrorsAreIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0 || dup2(full, STDOUT_FILENO) < 0) {
          test_support::child_setup_failed("opening /dev/full");
        }
        recordio::f_setsig();
        recordio::f_init();
        for (int i = 0; i < 2000; ++i) settings_line();  // more than one block
        recordio::f_exit();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
