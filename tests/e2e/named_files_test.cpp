// The named-file form end to end: real V2 files against tables built here from their columns,
// damaged inputs with their messages, the output file, usage errors and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formats/kinds.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"
#include "tests/v2/v2_file.hpp"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using v2_test::Block;
using v2_test::block_text;

// End-to-end tests that run the built program as a child process and check its exit code, standard
// output, standard error and the files left in a temporary folder. Real V2 files are compared
// against `expected_table`, which rebuilds the table from the files' fixed columns without the
// program's own parsing. Synthetic blocks from `v2_test::Block` are damaged by record number
// (`replace_record`, `cut_before_record`) and fed through the parameterized `Damaged` suite.
// Further tests cover how the output file is replaced, permissions, full disks, signals, readers
// that close their pipe, and command-line usage. Tests that need the shared data folder skip
// through `REQUIRE_DATA` when the file is absent.
std::string data_file(const std::string& relative) {
  return test_support::shared_data_dir() + "/" + relative;
}

// Any path that `stat` succeeds on counts, whatever its type; `REQUIRE_DATA` skips the test
// otherwise.
bool have_data(const std::string& relative) {
  struct stat st;
  return ::stat(data_file(relative).c_str(), &st) == 0;
}

#define REQUIRE_DATA(relative) \
  if (!have_data(relative)) GTEST_SKIP() << "no real file at " << data_file(relative)

// The cast to unsigned char keeps bytes above 127 from reaching `std::tolower` as negative values,
// which it does not accept.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only spaces are stripped, not tabs; a string of spaces alone gives "".
std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The table the files must give, built from the files' columns without the program's code: the
// descriptor's layout slices each data record by position, each field's digits are copied (a
// zero added before a bare point), the time is the row number times the interval in integers.
std::string expected_table(const std::vector<std::string>& paths, const std::string& quantity) {
  std::string header = "time (s)";
  std::vector<std::vector<std::string>> columns;
  std::string interval;
  for (const std::string& path : paths) {
    std::string text = test_support::read_file(path);
    while (!text.empty() && text.back() == '\x1a') text.pop_back();
    std::vector<std::string> records = test_support::split_records(text);
    for (std::size_t r = 0; r < records.size(); ++r) {
      // Matching is done on a lowercased copy so that descriptors in upper or mixed case are
      // found; substrings are still cut from the original record so that units keep their case.
      std::string low = lower(records[r]);
      // The block's acceleration descriptor is its record 46, the channel line its record 8.
      if (low.find("points of accel data") != std::string::npos) {
        std::string line;
        for (const std::string& word : test_support::fields_of(records[r - 38])) {
          line += (line.empty() ? "" : " ") + word;
        }
        header += "," + line;
      }
      if (low.find("points of " + quantity + " data") == std::string::npos) continue;
      std::vector<std::string> words = test_support::fields_of(records[r]);
      // The descriptor's first word is the point count and its ninth the interval; only the first
      // file's interval is kept, so every file is assumed to share it.
      const std::size_t count = std::stoul(words[0]);
      if (interval.empty()) interval = words[8];
      // By default there are 8 fields of 10 columns; a format such as "(8f10.3)" gives width
      // `stoul("10.3)")` = 10, since `stoul` stops at the point.
      std::size_t per_record = 8;
      std::size_t width = 10;
      std::size_t open = low.find("(8f");
      if (open != std::string::npos) width = std::stoul(low.substr(open + 3));
      std::string unit;
      // There are two descriptor wordings: "units: X)" gives the trimmed text up to the
      // parenthesis, while ", in X." gives the word after "in" with its closing period dropped.
      if (low.find("units:") != std::string::npos) {
        std::size_t at = low.find("units:") + 6;
        unit = trim(records[r].substr(at, records[r].find(')', at) - at));
      } else {
        std::size_t at = low.find(", in ") + 5;
        unit = records[r].substr(at, records[r].find(' ', at) - at);
        unit.pop_back();  // the sentence's period
      }
      header += " (" + unit + ")";
      std::vector<std::string> values;
      // Data records follow the descriptor until `count` values are read; the inner bound stops
      // partway through the last record, so a final short record is not read past its last value.
      for (std::size_t k = r + 1; values.size() < count; ++k) {
        for (std::size_t f = 0; f < per_record && values.size() < count; ++f) {
          // A bare point gets a leading zero, matching the program's output: "-.500" has `digits`
          // 1 and becomes "-0.500", while ".250" becomes "0.250".
          std::string v = trim(records[k].substr(f * width, width));
          std::size_t digits = v[0] == '-' ? 1 : 0;
          if (v[digits] == '.') v.insert(v.begin() + static_cast<std::ptrdiff_t>(digits), '0');
          values.push_back(v);
        }
      }
      columns.push_back(values);
    }
  }
  // The interval becomes an integer step in units of its last decimal, so times never drift. For
  // "0.010": `decimals` 3, `scale` 1000, `whole` "0", `step` 10; for ".010" the empty whole part
  // counts as 0.
  const std::size_t point = interval.find('.');
  const int decimals = static_cast<int>(interval.size() - point - 1);
  long long scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  const std::string whole = interval.substr(0, point);
  const long long step =
      (whole.empty() ? 0 : std::stoll(whole)) * scale + std::stoll(interval.substr(point + 1));
  std::size_t rows = 0;
  // The table is as long as its longest column; shorter channels leave empty cells, as in the
  // Coalinga row "65.000,-1.308,,".
  for (const auto& c : columns) rows = std::max(rows, c.size());
  std::string table = header + "\n";
  for (std::size_t i = 0; i < rows; ++i) {
    const long long t = static_cast<long long>(i) * step;
    char time[64];
    // With `step` 10 and `scale` 1000, row 2 gives t = 20, printed as "0" "." "020", which is
    // "0.020"; `%0*lld` pads the fraction to `decimals` digits.
    std::snprintf(time, sizeof time, "%lld.%0*lld", t / scale, decimals, t % scale);
    table += time;
    for (const auto& c : columns) table += "," + (i < c.size() ? c[i] : "");
    table += "\n";
  }
  return table;
}

// Builds `RunOptions` from the arguments so that most tests can run the program in one line.
RunResult run(const std::vector<std::string>& args, const std::string& cwd = "",
              const std::string& input = "") {
  RunOptions opt;
  opt.args = args;
  opt.cwd = cwd;
  opt.input = input;
  return test_support::run_program(opt);
}

// --- real files ---------------------------------------------------------------------------------

// The real file the repository carries (sample/CE89146.V2), so this runs on every checkout.
std::string willow_creek() {
  return test_support::sample_dir() + "/CE89146.V2";
}

TEST(NamedFilesReal, TouchingFieldsWholeTable) {
  const std::string file = willow_creek();
  RunResult r = run({file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The same file must give the same table by both readings; the header and two known rows are
  // then pinned to literal text.
  const std::string expected = expected_table({file}, "accel");
  test_support::expect_same_table(r.out, expected);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "time (s),Chan 1: 360 Deg (cm/sec2),Chan 2: Up (cm/sec2),Chan 3: 90 Deg (cm/sec2)");
  // Record 782 (values 5881-5888 of channel 1): fields that touch are read by their columns.
  EXPECT_NE(r.out.find("\n29.415,-9.643590,"), std::string::npos);
  EXPECT_NE(r.out.find("\n29.420,-13.350390,"), std::string::npos);
  // 12001 newlines are the header plus the 12000 values of each channel.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12001);
}

TEST(NamedFilesReal, VelocityAndDisplacementInOrderWithOtherFiles) {
  REQUIRE_DATA("v2/CE58667.V2");
  const std::string file = data_file("v2/CE58667.V2");
  // The header still takes its labels from the acceleration descriptor; only the units and values
  // come from the chosen quantity.
  for (const char* q : {"veloc", "displ"}) {
    SCOPED_TRACE(q);
    RunResult r = run({"--quantity", q, file});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    test_support::expect_same_table(r.out, expected_table({file}, q));
  }
}

TEST(NamedFilesReal, ChannelsOfDifferentLengths) {
  REQUIRE_DATA("coalinga1983-36456/ce36456p_CE36456.V2");
  REQUIRE_DATA("imperialvalley1979-01336/CHAN15.V2");
  const std::string coalinga = data_file("coalinga1983-36456/ce36456p_CE36456.V2");
  RunResult r = run({coalinga});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  test_support::expect_same_table(r.out, expected_table({coalinga}, "accel"));
  // 3251, 3250 and 3250 points: the last row has the first channel alone.
  EXPECT_EQ(
      r.out.substr(0, r.out.find('\n')),
      "time (s),CHAN 1: 90 DEG (CM/SEC/SEC),CHAN 2: UP (CM/SEC/SEC),CHAN 3: 0 DEG (CM/SEC/SEC)");
  // Searching backwards from `size() - 2` skips the final newline, so this picks out the whole
  // last line.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "65.000,-1.308,,\n");

  // Single-channel files in command-line order, 5690 and 5696 points.
  const std::vector<std::string> files = {data_file("imperialvalley1979-01336/CHAN15.V2"),
                                          data_file("imperialvalley1979-01336/CHAN14.V2")};
  r = run({files[0], files[1], "-q", "displ"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  test_support::expect_same_table(r.out, expected_table(files, "displ"));
}

TEST(NamedFilesReal, ManyFilesOneTableWithAnyNumberOfJobs) {
  REQUIRE_DATA("imperialvalley1979-01336/CHAN24.V2");
  REQUIRE_DATA("v2/CE58667.V2");
  // One interval, channels of different lengths, files of growing sizes (each worker's buffer
  // grows and is reused), one file twice, a three-channel file last.
  const std::string dir = "imperialvalley1979-01336/";
  // CHAN24 appears twice and the three-channel file comes last, so both repeated inputs and
  // growing worker buffers are exercised.
  const std::vector<std::string> files = {
      data_file(dir + "CHAN24.V2"), data_file(dir + "CHAN14.V2"), data_file(dir + "CHAN15.V2"),
      data_file(dir + "CHAN24.V2"), data_file("v2/CE58667.V2")};
  for (const char* q : {"accel", "displ"}) {
    const std::string expected = expected_table(files, q);
    // One expected table serves every job count: the output must not depend on how many workers
    // read the files.
    for (const char* jobs : {"-j1", "-j2", "-j8"}) {
      SCOPED_TRACE(std::string(q) + " " + jobs);
      std::vector<std::string> args = {jobs, "-q", q};
      args.insert(args.end(), files.begin(), files.end());
      RunResult r = run(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      test_support::expect_same_table(r.out, expected);
    }
  }
}

// --- damaged inputs -----------------------------------------------------------------------------

std::string replace_record(std::string file, int record, const std::string& text) {
  // Records are numbered from 1; the loop steps past `record - 1` newlines to the record's start,
  // and the replacement keeps that record's own newline.
  std::size_t at = 0;
  for (int k = 1; k < record; ++k) at = file.find('\n', at) + 1;
  return file.replace(at, file.find('\n', at) - at, text);
}

std::string cut_before_record(const std::string& file, int record) {
  std::size_t at = 0;
  // Keeps records 1 to `record - 1`, so the file ends exactly where `record` would begin and the
  // error names that record's number.
  for (int k = 1; k < record; ++k) at = file.find('\n', at) + 1;
  return file.substr(0, at);
}

// One damaged input: the files to write, the operands, and the exact standard-error text the run
// must give.
struct DamagedCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the folder
  std::vector<std::string> args;                           // -o table.csv is added
  std::string err;
};

// Gives Google Test the case's name for failure output, in place of a dump of its bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<DamagedCase> damaged_cases() {
  // `old_mac` differs only in ending lines with CR alone, which the program must refuse at record
  // 1.
  Block b;  // records: 46 accel descriptor, 47 data, 48 veloc, 49, 50 displ, 51, 52 "/&"
  const std::string good = block_text(b);
  Block other = b;
  other.interval = "0.020";
  Block old_mac = b;
  old_mac.eol = "\r";
  const std::string cr_only = block_text(old_mac);
  return {
      {"letter in a field",
       {{"a.V2", replace_record(good, 47, "     1.000     -.5X0     2.250")}},
       {"a.V2"},
       "cdmg2csv: a.V2:47: accel field 2 is not a number: \"-.5X0\"\n"},
      {"exponent",
       {{"a.V2", replace_record(good, 47, "     1.000   1.0E+01     2.250")}},
       {"a.V2"},
       "cdmg2csv: a.V2:47: accel field 2 is not a number: \"1.0E+01\"\n"},
      {"missing end-of-channel record",
       {{"a.V2", cut_before_record(good, 52)}},
       {"a.V2"},
       "cdmg2csv: a.V2:52: file ends before the end-of-channel record (\"/&\")\n"},
      {"cut inside a section",
       {{"a.V2", cut_before_record(good, 49)}},
       {"a.V2"},
       "cdmg2csv: a.V2:49: file ends inside the veloc data: expected 1 records after the "
       "descriptor of record 48\n"},
      {"record 46 not a descriptor",
       {{"a.V2", good + replace_record(good, 46, "Chan  2: Up")}},
       {"a.V2"},
       "cdmg2csv: a.V2:98: not an acceleration descriptor\n"},
      {"two intervals",
       {{"a.V2", good}, {"b.V2", block_text(other)}},
       {"a.V2", "b.V2"},
       "cdmg2csv: b.V2:46: interval 0.020 sec differs from .010 sec in a.V2:46\n"},
      {"unreadable files, each reported in order",
       {{"a.V2", good}, {"c.V2", replace_record(good, 50, "x")}},
       {"missing.V2", "a.V2", ".", "c.V2"},
       "cdmg2csv: missing.V2: " + std::string(std::strerror(ENOENT)) + "\ncdmg2csv: .: " +
           std::strerror(EISDIR) + "\ncdmg2csv: c.V2:50: not a displacement descriptor\n"},
      {"standard input", {}, {"-"}, "cdmg2csv: -:1: " + formats::unknown_kind_text() + "\n"},
      {"lines ended by CR alone",
       {{"X.V2", cr_only}},
       {"X.V2"},
       "cdmg2csv: X.V2:1: lines end with CR alone\n"},
  };
}

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, RefusedWithItsMessageAndTheTableUntouched) {
  const DamagedCase& c = GetParam();
  TempDir dir;
  // "table.csv" is written last and must keep its old text afterwards.
  for (const auto& [name, text] : c.files) dir.write(name, text);
  dir.write("table.csv", "old table\n");
  std::vector<std::string> args = {"-o", "table.csv"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run(args, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("table.csv"), "old table\n");
  std::vector<std::string> names = test_support::list_dir(dir.path());
  // Only the inputs and "table.csv" may remain; one more entry would be a temporary table left
  // behind by the refusal.
  EXPECT_EQ(names.size(), c.files.size() + 1) << "a temporary file was left";
  // Without -o nothing reaches standard output either.
  r = run(c.args, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(NamedFiles, Damaged, ::testing::ValuesIn(damaged_cases()));

TEST(NamedFilesReal, LetterInARealRecord) {
  std::string text = test_support::read_file(willow_creek());
  // The string's index 6 is the '3' in "-9.643590"; replacing it gives "-9.64X590", which is field
  // 4 of record 782.
  const std::size_t at = text.find(" -9.643590-13.350390");
  ASSERT_NE(at, std::string::npos);
  text[at + 6] = 'X';
  TempDir dir;
  dir.write("CE89146.V2", text);
  RunResult r = run({"CE89146.V2"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: CE89146.V2:782: accel field 4 is not a number: \"-9.64X590\"\n");
  EXPECT_EQ(r.out, "");
}

// --- the output file ----------------------------------------------------------------------------

mode_t current_umask() {
  // `umask` can only be read by setting it, so 022 is set briefly and the old mask is put back.
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  // Returns 0 when `stat` fails, so a missing file fails the mode comparison instead of reading an
  // unset field.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(NamedFilesOutput, NewReplacedAndLinkedTables) {
  TempDir dir;
  Block b;
  dir.write("a.V2", block_text(b));
  const std::string table =
      "time (s),Chan 1: 360 Deg (cm/sec2)\n0.000,1.000\n0.010,-0.500\n0.020,2.250\n";
  RunResult r = run({"a.V2"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, table);

  // A new table: the usual mode.
  r = run({"-o", "new.csv", "a.V2"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("new.csv"), table);
  // A new table gets 0666 less the umask; for example, umask 022 gives 0644.
  EXPECT_EQ(mode_of(dir.file("new.csv")) & 07777, 0666 & ~current_umask());

  // A replaced table keeps its permission bits; a link is followed and stays a link.
  dir.write("old.csv", "old\n");
  ::chmod(dir.file("old.csv").c_str(), 0640);
  // "link.csv" points at "old.csv"; writing through it must replace the target's content while
  // leaving the link itself a link.
  ASSERT_EQ(::symlink("old.csv", dir.file("link.csv").c_str()), 0);
  r = run({"a.V2", "--output=link.csv"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("old.csv"), table);
  EXPECT_EQ(mode_of(dir.file("old.csv")) & 07777, 0640u);
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("link.csv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The listing shows no temporary file and no plain file put in place of the link.
  EXPECT_EQ(test_support::list_dir(dir.path()),
            (std::vector<std::string>{"a.V2", "link.csv", "new.csv", "old.csv"}));

  // Not a regular file: written directly, never replaced.
  r = run({"-o", "/dev/null", "a.V2"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A character device must stay one: the program wrote to it and did not put a regular file in
  // its place.
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
}

TEST(NamedFilesOutput, RefusedTablesAndFullDisks) {
  TempDir dir;
  Block b;
  dir.write("a.V2", block_text(b));
  // The folder is checked before any input is read: the FIFO would block the run.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  RunResult r = run({"-o", "no/such/table.csv", "fifo"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: no/such/table.csv: " + std::string(std::strerror(ENOENT)) + "\n");

  // An existing table that cannot be written is refused (as another user when run as root).
  dir.write("readonly.csv", "old table\n");
  ::chmod(dir.file("readonly.csv").c_str(), 0444);
  {
    RunOptions opt;
    opt.cwd = dir.path();
    opt.args = {"-o", "readonly.csv", "a.V2"};
    // Root ignores permission bits, so the run is made as another user to make the 0444 table
    // really unwritable.
    opt.as_nobody = ::geteuid() == 0;
    r = test_support::run_program(opt);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "cdmg2csv: readonly.csv: " + std::string(std::strerror(EACCES)) + "\n");
    EXPECT_EQ(dir.read("readonly.csv"), "old table\n");
  }
  ::unlink(dir.file("readonly.csv").c_str());

  // A full disk: the table file, a device, standard output.
  dir.write("table.csv", "old table\n");
  RunOptions opt;
  opt.cwd = dir.path();
  opt.args = {"-o", "table.csv", "a.V2"};
  // A 20-byte file size limit is shorter than the table, so writing stops with EFBIG; the old
  // table and the folder listing must stay as they were.
  opt.file_size_limit = 20;
  r = test_support::run_program(opt);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: table.csv: " + std::string(std::strerror(EFBIG)) + "\n");
  EXPECT_EQ(dir.read("table.csv"), "old table\n");
  EXPECT_EQ(test_support::list_dir(dir.path()),
            (std::vector<std::string>{"a.V2", "fifo", "table.csv"}));
  r = run({"-o", "/dev/full", "a.V2"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
  // The shell redirects standard output to /dev/full, so the error is reported against "standard
  // output" and not a file name.
  const std::string command =
      "cd '" + dir.path() + "' && '" + test_support::binary_path() + "' a.V2 >/dev/full 2>err.txt";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(dir.read("err.txt"),
            "cdmg2csv: standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
  // Even --help and --version must report a failed write to standard output and exit with 1.
  for (const char* option : {"--help", "--version"}) {
    const std::string asked = "cd '" + dir.path() + "' && '" + test_support::binary_path() + "' " +
                              option + " >/dev/full 2>err.txt";
    status = std::system(asked.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option;
    EXPECT_EQ(dir.read("err.txt"),
              "cdmg2csv: standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
  }
}

// Every signal that ends the program from outside tidies up as an interrupt does (the program's
// own faults, SIGSEGV and the like, are left alone).
TEST(NamedFilesOutput, SignalsRemoveTheTemporaryFile) {
  // Each pass sends one of these signals while the run is blocked on the FIFO.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                  SIGXCPU, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    Block b;
    dir.write("a.V2", block_text(b));
    dir.write("table.csv", "old table\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    RunOptions opt;
    opt.cwd = dir.path();
    opt.args = {"-o", "table.csv", "a.V2", "fifo"};
    test_support::Child child(opt);
    // The run has made its temporary file and waits for the FIFO's writer.
    bool temp_seen = false;
    // The child blocks opening "fifo", which has no writer; a fourth entry in the folder (after
    // a.V2, fifo and table.csv) is its temporary table. The wait is at most 400 × 10 ms.
    for (int i = 0; i < 400 && !temp_seen; ++i) {
      temp_seen = test_support::list_dir(dir.path()).size() == 4;
      if (!temp_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(temp_seen) << "no temporary file appeared";
    child.send(sig);
    RunResult r = child.wait();
    // The child must die by the signal itself, after removing its temporary file, rather than exit
    // with a status.
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("table.csv"), "old table\n");
    EXPECT_EQ(test_support::list_dir(dir.path()),
              (std::vector<std::string>{"a.V2", "fifo", "table.csv"}));
  }
}

// A reader of standard error that goes away costs the reports, not the run: the temporary table
// is removed and the status is the run's. A reader of the table that goes away ends the run by
// SIGPIPE, as in any pipeline.
TEST(NamedFilesOutput, ReadersThatGoAway) {
  TempDir dir;
  const std::string program = test_support::shell_quoted(test_support::binary_path());
  std::string refused = "";
  // Each empty file is refused with a report, and 2000 reports exceed what a pipe buffers, so
  // writes to standard error fail once ":" has exited.
  for (int i = 0; i < 2000; ++i) {  // more reports than a pipe holds
    const std::string name = "refused-file-" + std::to_string(i) + ".V2";
    dir.write(name, "");
    refused += " " + name;
  }
  const std::string sample = test_support::shell_quoted(test_support::sample_dir() + "/CE89146.V2");
  struct Case {
    const char* what;
    std::string line;  // its status goes to rc.txt; the pipe's reader ends at once
    const char* status;
  };
  // 141 is the shell's 128 plus SIGPIPE's number: the table's reader left, so the run dies by
  // SIGPIPE, while lost reports still leave status 1.
  const Case cases[] = {
      {"reports", "(" + program + " -o t.csv" + refused + "; echo $? >rc.txt) 2>&1 | :", "1\n"},
      {"table", "(" + program + " " + sample + "; echo $? >rc.txt) | :", "141\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      ::signal(SIGPIPE, SIG_DFL);  // as from a shell, whatever the test runner set
      const std::string line = "cd " + test_support::shell_quoted(dir.path()) + " && " + c.line;
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(dir.read("rc.txt"), c.status);
    ::unlink(dir.file("rc.txt").c_str());
    // "rc.txt" is already gone, so any name not starting "refused-file-" is a leftover table or
    // temporary file.
    for (const std::string& name : test_support::list_dir(dir.path())) {
      EXPECT_EQ(name.rfind("refused-file-", 0), 0u) << name << " left behind";
    }
  }
}

// --- the command line ---------------------------------------------------------------------------

TEST(NamedFilesUsage, HelpVersionAndUsageErrors) {
  RunResult r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  // `rfind` from position 0 succeeds only at the start, so this checks that the help begins with
  // the usage line.
  EXPECT_EQ(r.out.rfind("Usage: cdmg2csv [OPTION]... FILE...\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  r = run({"-V"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "cdmg2csv 0.1.0\n");

  const std::string try_help = "Try 'cdmg2csv --help' for more information.\n";
  // Every usage error exits with 2 and ends with the same `try_help` line on standard error.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus", "a.V2"}, "cdmg2csv: unrecognized option '--bogus'\n"},
      {{"-x", "a.V2"}, "cdmg2csv: invalid option -- 'x'\n"},
      {{"a.V2", "-o"}, "cdmg2csv: option requires an argument -- 'o'\n"},
      {{"-q", "acc", "a.V2"},
       "cdmg2csv: invalid quantity 'acc' (accel, veloc, displ or spectra)\n"},
      {{"-q", "veloc"}, "cdmg2csv: missing file operand\n"},
      {{"--"}, "cdmg2csv: missing file operand\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    r = run(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, message + try_help);
    EXPECT_EQ(r.out, "");
  }
}

TEST(NamedFilesUsage, StandardInputAndOperandsAfterTheEndOfOptions) {
  TempDir dir;
  Block b;
  // The file is named "-q" so that it can only be reached as an operand.
  dir.write("-q", block_text(b));
  const std::string table =
      "time (s),Chan 1: 360 Deg (cm/sec2),Chan 1: 360 Deg (cm/sec2)\n0.000,1.000,1.000\n"
      "0.010,-0.500,-0.500\n0.020,2.250,2.250\n";
  // "-" reads the block from standard input, and after "--" the name "-q" is a file, not an
  // option, so the table has two identical columns.
  RunResult r = run({"-", "--", "-q"}, dir.path(), block_text(b));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, table);
}

}  // namespace
