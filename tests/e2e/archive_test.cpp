// Whole archives end to end: -d with one table per V2 file, zip archives (nested ones, members of
// other kinds, damaged and hostile ones) in both forms, refusals among good files with the
// summary, the same tables for any number of jobs, and an interrupt in the middle of a run.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "synthetic/raw_zip.hpp"
#include "synthetic/v2_text.hpp"
#include "synthetic/zip_writer.hpp"
#include "tests/e2e/metadata_names.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using e2e_test::with_metadata;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

const std::string kTryHelp = "Try 'cdmg2csv --help' for more information.\n";

std::string v2(std::uint32_t seed, bool newer, int points = 300) {
  return synthetic::v2_file({seed, newer ? 3 : 1, points, newer});
}

constexpr auto* run = &test_support::run_args;

// Every file and folder under `root` by its path relative to `root` (folders end in '/'), with
// the files' contents.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> found;
  if (!fs::exists(root)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string path = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      found[path + "/"] = "";
    } else {
      found[path] = test_support::read_file(entry.path().string());
    }
  }
  return found;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> list;
  for (const auto& [name, content] : files) list.push_back(name);
  return list;
}

// The table of the one-table form for `file` alone, run in `dir`.
std::string table_of(const TempDir& dir, const std::string& file) {
  RunResult r = run(dir, {file});
  EXPECT_EQ(r.exit_code, 0) << file << ": " << r.err;
  return r.out;
}

TEST(Archive, OneTablePerFileWhereverItComesFromAndTheSameForAnyJobs) {
  TempDir dir;
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("single"));
  const std::map<std::string, std::string> members = {
      {"CHAN1.V2", v2(3, false)}, {"sub/CHAN2.v2", v2(4, true)}, {"A.V2", v2(5, false)}};
  for (const auto& [name, bytes] : members)
    dir.write("single/" + fs::path(name).filename().string(), bytes);
  dir.write("in/NEW.V2", v2(1, true));
  dir.write("in/OLD.V2", v2(2, false, 257));
  ASSERT_EQ(synthetic::write_zip(dir.file("inner.zip"), {{"A.V2", members.at("A.V2"), true}}), "");
  ASSERT_EQ(synthetic::write_zip(dir.file("in/REC.zip"),
                                 {{"CHAN1.V2", members.at("CHAN1.V2"), true},
                                  {"CHAN1.TXT", "notes, not converted\r\n", true},
                                  {"photo.jpg", "\xff\xd8\xff", false},
                                  {"sub/CHAN2.v2", members.at("sub/CHAN2.v2"), false},
                                  {"INNER.zip", dir.read("inner.zip"), true}}),
            "");

  std::map<std::string, std::string> first;
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    std::string out = std::string("out") + jobs;
    RunResult r = run(dir, {"-d", out + "/new", jobs, "in/NEW.V2", "in/REC.zip", "in/OLD.V2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cdmg2csv: converted 5 of 5 files; 0 refused\n");
    std::map<std::string, std::string> files = tree(dir.file(out));
    EXPECT_EQ(names(files),
              with_metadata({"new/", "new/NEW.csv", "new/OLD.csv", "new/REC/", "new/REC/CHAN1.csv",
                             "new/REC/INNER/", "new/REC/INNER/A.csv", "new/REC/sub/",
                             "new/REC/sub/CHAN2.csv"},
                            "new/"));
    if (first.empty()) {
      first = files;
    } else {
      EXPECT_TRUE(files == first) << "the tables differ between -j1 and -j4";
    }
  }
  EXPECT_EQ(first["new/NEW.csv"], table_of(dir, "in/NEW.V2"));
  EXPECT_EQ(first["new/OLD.csv"], table_of(dir, "in/OLD.V2"));
  EXPECT_EQ(first["new/REC/CHAN1.csv"], table_of(dir, "single/CHAN1.V2"));
  EXPECT_EQ(first["new/REC/sub/CHAN2.csv"], table_of(dir, "single/CHAN2.v2"));
  EXPECT_EQ(first["new/REC/INNER/A.csv"], table_of(dir, "single/A.V2"));

  // Without -d the V2 members join the one table (in natural order: see DirectoryTree).
  ASSERT_EQ(
      synthetic::write_zip(dir.file("in/SAME.zip"), {{"X.V2", v2(6, true), true},
                                                     {"README.TXT", "text", true},
                                                     {"IN.zip", dir.read("inner.zip"), false}}),
      "");
  dir.write("single/X.V2", v2(6, true));
  RunResult joined = run(dir, {"in/SAME.zip", "single/A.V2"});
  EXPECT_EQ(joined.exit_code, 1);  // A.V2 is an older file: its interval differs
  RunResult whole = run(dir, {"-o", "t.csv", "single/X.V2", "in/NEW.V2"});
  ASSERT_EQ(synthetic::write_zip(dir.file("in/NEWER.zip"), {{"X.V2", v2(6, true), true}}), "");
  RunResult zipped = run(dir, {"-o", "u.csv", "in/NEWER.zip", "in/NEW.V2"});
  EXPECT_EQ(zipped.exit_code, 0) << zipped.err;
  EXPECT_EQ(dir.read("u.csv"), dir.read("t.csv"));
}

TEST(Archive, RealFilesAndDistributionZipGiveTheSameTablesForAnyJobs) {
  std::string data = test_support::shared_data_dir();
  std::string zip = data + "/v2/petrolia_25apr1992_ce89324p.zip";
  if (!fs::exists(zip)) GTEST_SKIP() << "no real data at " << data;
  std::vector<std::string> inputs = {zip, data + "/v2/CE58667.V2", data + "/v2/CE89146.V2"};
  for (const auto& entry : fs::directory_iterator(data + "/imperialvalley1979-01336")) {
    if (entry.path().extension() == ".V2") inputs.push_back(entry.path().string());
  }
  TempDir dir;
  std::map<std::string, std::string> first;
  for (const char* jobs : {"-j1", "-j8"}) {
    std::vector<std::string> args = {"-d", std::string("out") + jobs, jobs};
    args.insert(args.end(), inputs.begin(), inputs.end());
    RunResult r = run(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "cdmg2csv: converted 46 of 46 files; 0 refused\n");
    std::map<std::string, std::string> files = tree(dir.file(std::string("out") + jobs));
    // 26 time-series tables, 20 spectra tables, their metadata files, the catalog, the folder
    EXPECT_EQ(files.size(), 94u);
    EXPECT_EQ(files.count("petrolia_25apr1992_ce89324p/CHAN20.csv"), 1u);
    EXPECT_EQ(files.count("petrolia_25apr1992_ce89324p/CHAN20.v3.csv"), 1u);
    if (first.empty()) {
      first = files;
    } else {
      EXPECT_TRUE(files == first) << "the tables differ between -j1 and -j8";
    }
  }
  EXPECT_EQ(first["CE58667.csv"], table_of(dir, data + "/v2/CE58667.V2"));
}

TEST(Archive, RefusedFilesAreReportedInOrderAndTheOthersConverted) {
  TempDir dir;
  fs::create_directories(dir.file("in"));
  std::string good = v2(7, true);
  dir.write("in/good.V2", good);
  dir.write("in/bad.V2", good.substr(0, good.size() / 2));
  dir.write("in/good2.V2", v2(8, false));
  std::string stored(3000, '7');
  ASSERT_EQ(synthetic::write_zip(dir.file("in/damaged.zip"), {{"S.V2", stored, false}}), "");
  std::string damaged = dir.read("in/damaged.zip");
  damaged[damaged.find("7777") + 1000] = '8';
  dir.write("in/damaged.zip", damaged);
  ASSERT_EQ(synthetic::write_zip(dir.file("in/hostile.zip"),
                                 {{"../up.V2", good, true}, {"ok.V2", good, true}}),
            "");
  ASSERT_EQ(synthetic::write_zip(dir.file("in/none.zip"), {{"A.TXT", "notes", true}}), "");
  dir.write("in/mixed.V2", v2(9, false) + good);  // channels of two intervals
  RunResult bad_alone = run(dir, {"in/bad.V2"});
  ASSERT_EQ(bad_alone.exit_code, 1);
  ASSERT_EQ(bad_alone.err.rfind("cdmg2csv: in/bad.V2:", 0), 0u) << bad_alone.err;
  RunResult mixed_alone = run(dir, {"in/mixed.V2"});
  ASSERT_EQ(mixed_alone.exit_code, 1);

  const std::vector<std::string> inputs = {"in/good.V2",     "in/bad.V2",      "in/missing.V2",
                                           "in/damaged.zip", "in/hostile.zip", "in/none.zip",
                                           "in/good2.V2",    "in/mixed.V2"};
  const std::string expected_err =
      bad_alone.err +
      "cdmg2csv: in/missing.V2: No such file or directory\n"
      "cdmg2csv: in/damaged.zip/S.V2: damaged member: CRC mismatch\n"
      "cdmg2csv: in/hostile.zip/../up.V2: member path climbs out of the archive with '..': "
      "refused\n"
      "cdmg2csv: in/none.zip: no record file in the archive: refused\n"
      "cdmg2csv: OUT/good2.csv: Is a directory\n" +
      mixed_alone.err + "cdmg2csv: converted 2 of 9 files; 7 refused\n";
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    std::string out = std::string("out") + jobs;
    fs::create_directories(dir.file(out + "/good2.csv/x"));  // a table that cannot be renamed
    std::vector<std::string> args = {"--directory=" + out, jobs};
    args.insert(args.end(), inputs.begin(), inputs.end());
    RunResult r = run(dir, args);
    EXPECT_EQ(r.exit_code, 1);
    std::string err = expected_err;
    err.replace(err.find("OUT"), 3, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(names(tree(dir.file(out))), with_metadata({"good.csv", "good2.csv/", "good2.csv/x/",
                                                         "hostile/", "hostile/ok.csv"}));
  }

  // The same inputs without -d: every refusal is reported and nothing is written.
  std::vector<std::string> args = {"-o", "one.csv"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  RunResult one = run(dir, args);
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_NE(one.err.find("cdmg2csv: in/damaged.zip/S.V2: damaged member: CRC mismatch\n"),
            std::string::npos)
      << one.err;
  EXPECT_FALSE(dir.exists("one.csv"));
}

// A member larger than the memory to be had (a nested archive is read whole already when the
// archive is listed) is that member's refusal, not an abort from a worker. Members of zeros
// inflate to a thousand times their archive's size: by default the archive is refused as a
// whole before anything is inflated.
TEST(Archive, AMemberLargerThanMemoryIsRefusedByName) {
  if (test_support::kAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
  TempDir dir;
  ASSERT_EQ(
      synthetic::write_zip(dir.file("r.zip"), {{"ok.V2", v2(13, false), true},
                                               {"IN.zip", std::string(256 << 20, '\0'), true},
                                               {"big.V2", std::string(256 << 20, ' '), true}}),
      "");
  // Six members that each fit the bound of their archive's size, together far past it: without
  // -d the members are counted before any is inflated, or the first would take more memory than
  // there is.
  const std::string zeros(48 << 20, '\0');
  std::vector<synthetic::ZipMember> six;
  for (int i = 0; i < 6; ++i) six.push_back({"Z" + std::to_string(i) + ".V2", zeros, true});
  ASSERT_EQ(synthetic::write_zip(dir.file("six.zip"), six), "");
  const std::string no_memory = std::strerror(ENOMEM);
  const std::string bomb =
      "cdmg2csv: r.zip: members would inflate to more than 200 times the archive's size (see "
      "--max-ratio): refused\n";
  struct Row {
    const char* args;
    const char* limit;  // of virtual memory, in kilobytes
    std::string err;
    std::vector<std::string> written;  // under out/
  };
  const Row rows[] = {
      {"-j 2 -d out r.zip", "200000", bomb + "cdmg2csv: converted 0 of 1 files; 1 refused\n", {}},
      {"-o t.csv r.zip", "200000", bomb, {}},
      {"-o t.csv six.zip",
       "80000",
       "cdmg2csv: six.zip: members would inflate to more than 200 times the archive's size (see "
       "--max-ratio): refused\n",
       {}},
      {"-j 2 -d out r.zip --max-ratio=2000",
       "200000",
       "cdmg2csv: r.zip/big.V2: " + no_memory + "\ncdmg2csv: r.zip/IN.zip: " + no_memory +
           "\ncdmg2csv: converted 1 of 3 files; 2 refused\n",
       {"r/", "r/ok.csv"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    fs::remove_all(dir.file("out"));
    const std::string command = "cd " + test_support::shell_quoted(dir.path()) + " && ulimit -v " +
                                row.limit + " && exec " +
                                test_support::shell_quoted(test_support::binary_path()) + " " +
                                row.args + " 2>err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(dir.read("err.txt"), row.err);
    EXPECT_EQ(names(tree(dir.file("out"))),
              row.written.empty() ? row.written : with_metadata(row.written));
    EXPECT_FALSE(dir.exists("t.csv"));
  }
}

// Records that share one member's bytes (a few kilobytes that would inflate to gigabytes) and
// zip64 records refuse the archive as a whole, in one message, in both forms; with -d the other
// inputs are converted.
TEST(Archive, OverlappingMembersAndZip64RefuseTheArchiveInBothForms) {
  TempDir dir;
  const std::string text = v2(21, true);
  dir.write("good.V2", v2(22, false));
  synthetic::RawZip overlap;
  const std::uint64_t at = overlap.add_local("A.V2", text);
  for (int i = 0; i < 8; ++i) overlap.add_central("A.V2", text, at);
  synthetic::RawZip zip64;
  zip64.add("A.V2", text, true);
  struct Row {
    const char* file;
    std::string bytes;
    const char* what;
  };
  const Row rows[] = {
      {"over.zip", overlap.finish(),
       "damaged or hostile archive: members 1 and 2 overlap: refused"},
      {"z64.zip", zip64.finish(true), "zip64 archive: not supported"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    dir.write(row.file, row.bytes);
    const std::string message = "cdmg2csv: " + std::string(row.file) + ": " + row.what + "\n";
    RunResult one = run(dir, {"-o", "t.csv", row.file});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_EQ(one.err, message);
    EXPECT_FALSE(dir.exists("t.csv"));
    fs::remove_all(dir.file("out"));
    RunResult many = run(dir, {"-d", "out", "-j2", row.file, "good.V2"});
    EXPECT_EQ(many.exit_code, 1);
    EXPECT_EQ(many.err, message + "cdmg2csv: converted 1 of 2 files; 1 refused\n");
    EXPECT_EQ(names(tree(dir.file("out"))), with_metadata({"good.csv"}));
  }
}

// An archive made by `zip -fz` (zip64 records for a small member) says what it is.
TEST(Archive, Zip64FromTheZipCommandIsRefusedInOneMessage) {
  const std::string zip = test_support::find_program("zip");
  if (zip.empty()) GTEST_SKIP() << "no zip command to make the archive";
  TempDir dir;
  dir.write("A.V2", v2(23, true));
  const std::string command = "cd " + test_support::shell_quoted(dir.path()) + " && " +
                              test_support::shell_quoted(zip) + " -q -fz z64.zip A.V2 && " +
                              test_support::shell_quoted(zip) + " -q plain.zip A.V2";
  ASSERT_EQ(std::system(command.c_str()), 0);
  RunResult r = run(dir, {"z64.zip"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: z64.zip: zip64 archive: not supported\n");
  EXPECT_EQ(table_of(dir, "plain.zip"), table_of(dir, "A.V2"));  // the same member without -fz
}

// The members inflated from one archive, those of its nested archives included, total at most
// 200 times the archive's size unless --max-ratio allows more: a zip bomb is refused as a whole,
// before anything is inflated, in both forms.
TEST(Archive, InflatedBytesAreBoundedAndTheBoundCanBeRaised) {
  TempDir dir;
  ASSERT_EQ(
      synthetic::write_zip(dir.file("bomb.zip"), {{"Z.V2", std::string(32 << 20, '0'), true}}), "");
  ASSERT_EQ(synthetic::write_zip(dir.file("nest.zip"), {{"ok.V2", v2(24, true), true},
                                                        {"IN.zip", dir.read("bomb.zip"), false}}),
            "");
  const std::string refused =
      "members would inflate to more than 200 times the archive's size (see --max-ratio): "
      "refused\n";
  for (const std::string file : {"bomb.zip", "nest.zip"}) {
    SCOPED_TRACE(file);
    RunResult one = run(dir, {"-o", "t.csv", file});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_EQ(one.err, "cdmg2csv: " + file + ": " + refused);
    EXPECT_FALSE(dir.exists("t.csv"));
    fs::remove_all(dir.file("out"));
    RunResult many = run(dir, {"-d", "out", file});
    EXPECT_EQ(many.exit_code, 1);
    EXPECT_EQ(many.err, "cdmg2csv: " + file + ": " + refused +
                            "cdmg2csv: converted 0 of 1 files; 1 refused\n");
    EXPECT_FALSE(dir.exists("out"));
  }

  // Raised, the bound lets the members through: the zeros are no V2 file, ok.V2 is.
  RunResult one = run(dir, {"--max-ratio=100000", "nest.zip"});
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(one.err.rfind("cdmg2csv: nest.zip/IN.zip/Z.V2:", 0), 0u) << one.err;
  RunResult many = run(dir, {"-d", "out", "--max-ratio", "100000", "nest.zip"});
  EXPECT_EQ(many.exit_code, 1);
  EXPECT_NE(many.err.find("cdmg2csv: converted 1 of 2 files; 1 refused\n"), std::string::npos)
      << many.err;
  EXPECT_EQ(names(tree(dir.file("out"))), with_metadata({"nest/", "nest/ok.csv"}));
}

// The real distribution archive's V2 and V3 members inflate to 3.9 times its size: far below the
// bound.
TEST(Archive, RealArchiveInflatesToLessThanFourTimesItsSize) {
  const std::string zip = test_support::shared_data_dir() + "/v2/petrolia_25apr1992_ce89324p.zip";
  if (!fs::exists(zip)) GTEST_SKIP() << "no real data at " << zip;
  TempDir dir;
  RunResult three = run(dir, {"-d", "out3", "--max-ratio=3", zip});
  EXPECT_EQ(three.exit_code, 1);
  EXPECT_EQ(three.err, "cdmg2csv: " + zip +
                           ": members would inflate to more than 3 times the archive's size (see "
                           "--max-ratio): refused\ncdmg2csv: converted 0 of 1 files; 1 refused\n");
  RunResult four = run(dir, {"-d", "out4", "--max-ratio=4", zip});
  EXPECT_EQ(four.exit_code, 0);
  EXPECT_EQ(four.err, "cdmg2csv: converted 40 of 40 files; 0 refused\n");
}

// A write that fails (here at a file-size limit, as on a full disk) is that table's refusal:
// reported, counted, and nothing of it left behind.
TEST(Archive, AFailedWriteIsARefusalAndLeavesNoTemporaryFile) {
  TempDir dir;
  dir.write("small.V2", v2(14, false, 8));
  dir.write("large.V2", v2(15, true, 3000));
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"-d", "out", "-j2", "small.V2", "large.V2"};
  options.file_size_limit = 4096;
  RunResult r = test_support::run_program(options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: out/large.csv: " + std::string(std::strerror(EFBIG)) +
                       "\ncdmg2csv: converted 1 of 2 files; 1 refused\n");
  EXPECT_EQ(names(tree(dir.file("out"))), with_metadata({"small.csv"}));
}

// A folder that cannot be written (as another user when run as root): every table is refused
// and counted; an output folder that cannot be made refuses them all at once.
TEST(Archive, AnUnwritableOutputFolderRefusesEveryTable) {
  TempDir dir;
  dir.write("a.V2", v2(16, false));
  ASSERT_EQ(synthetic::write_zip(dir.file("r.zip"), {{"M.V2", v2(17, true), true}}), "");
  fs::create_directories(dir.file("ro"));
  fs::permissions(dir.file("ro"), fs::perms(0555));
  RunOptions options;
  options.cwd = dir.path();
  options.as_nobody = ::geteuid() == 0;
  const std::string denied = std::strerror(EACCES);
  options.args = {"-d", "ro", "a.V2", "r.zip"};
  RunResult r = test_support::run_program(options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: ro/a.csv: " + denied + "\ncdmg2csv: ro/r: " + denied +
                       "\ncdmg2csv: converted 0 of 2 files; 2 refused\n");
  options.args = {"-d", "ro/new/deeper", "a.V2"};
  r = test_support::run_program(options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "cdmg2csv: ro/new: " + denied + "\ncdmg2csv: converted 0 of 1 files; 1 refused\n");
  EXPECT_EQ(names(tree(dir.file("ro"))), std::vector<std::string>{});
}

// With standard error closed by the caller, or a pipe whose reader has gone, the reports of
// refused files go nowhere: never into a table that a worker is writing meanwhile, and the run
// neither stops halfway nor leaves a temporary file.
TEST(Archive, ClosedStandardErrorLeavesEveryTableWhole) {
  TempDir dir;
  std::string command = "cd " + test_support::shell_quoted(dir.path()) + " && " +
                        test_support::shell_quoted(test_support::binary_path()) + " -d out -j4";
  for (int i = 0; i < 200; ++i) {  // distinct files: the same bytes twice are converted once
    const std::string n = std::to_string(i);
    const std::string good = v2(1000 + static_cast<std::uint32_t>(i), false, 2000);
    dir.write("g" + n + ".V2", good);
    dir.write("b" + n + ".V2", good.substr(0, good.size() / 2));
    command += " b" + n + ".V2 g" + n + ".V2";
  }
  const std::string first = table_of(dir, "g0.V2");
  for (const char* gone : {" 2>&-", " 2>&1 | :"}) {
    SCOPED_TRACE(gone);
    fs::remove_all(dir.file("out"));
    // The reader of the pipe ends at once; the program's status is kept in a file.
    const std::string line = "(" + command + "; echo $? >rc.txt)" + gone;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      ::signal(SIGPIPE, SIG_DFL);  // as from a shell, whatever the test runner set
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.read("rc.txt"), "1\n");
    std::map<std::string, std::string> files = tree(dir.file("out"));
    EXPECT_EQ(files.size(), 401u);  // the tables, their metadata files, the catalog
    EXPECT_TRUE(files["g0.csv"] == first) << "a table that is not its file's";
    for (const auto& [name, content] : files) {
      SCOPED_TRACE(name);
      if (name == "catalog.csv" || fs::path(name).extension() == ".json") continue;
      // Whole: the header, 2000 rows, and no report line in it; no temporary file.
      EXPECT_EQ(name.front(), 'g');
      EXPECT_EQ(fs::path(name).extension(), ".csv");
      EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2001);
      EXPECT_EQ(content.rfind("time (s),", 0), 0u);
      EXPECT_EQ(content.find("cdmg2csv"), std::string::npos);
    }
  }
}

TEST(Archive, ClashingTablesAndUsageErrorsWriteNothing) {
  TempDir dir;
  fs::create_directories(dir.file("a"));
  fs::create_directories(dir.file("b"));
  dir.write("a/X.V2", v2(9, false));
  dir.write("b/X.V2", v2(10, false));
  RunResult clash = run(dir, {"-d", "out", "a/X.V2", "b/X.V2"});
  EXPECT_EQ(clash.exit_code, 1);
  EXPECT_EQ(clash.err,
            "cdmg2csv: a/X.V2 and b/X.V2 would both be converted to out/X.csv\n"
            "cdmg2csv: 1 clash of names; nothing written (with --parents each input keeps its "
            "folders)\n");
  EXPECT_FALSE(dir.exists("out"));

  // A V2 file named like a table, converted into its own folder, would be replaced by its table.
  dir.write("a/Y.csv", v2(20, false));
  RunResult self = run(dir, {"-d", "a", "a/Y.csv"});
  EXPECT_EQ(self.exit_code, 1);
  EXPECT_EQ(self.err,
            "cdmg2csv: a/Y.csv would be converted to a/Y.csv, which is the input a/Y.csv; nothing "
            "written\n");
  EXPECT_EQ(dir.read("a/Y.csv"), v2(20, false));
  // Nor by the catalog: here the input is a second name of DIR/catalog.csv.
  dir.write("a/catalog.csv", v2(21, false));
  fs::create_directories(dir.file("c"));
  ASSERT_EQ(::link(dir.file("a/catalog.csv").c_str(), dir.file("c/Z.V2").c_str()), 0);
  RunResult catalog = run(dir, {"-d", "a", "c/Z.V2"});
  EXPECT_EQ(catalog.exit_code, 1);
  EXPECT_EQ(catalog.err,
            "cdmg2csv: the catalog a/catalog.csv would replace the input c/Z.V2; nothing "
            "written\n");
  EXPECT_EQ(dir.read("c/Z.V2"), v2(21, false));
  EXPECT_FALSE(dir.exists("a/Z.csv"));

  struct Row {
    std::vector<std::string> args;
    const char* first_line;
  };
  const Row rows[] = {
      {{"-d", "out", "-o", "t.csv", "a/X.V2"}, "cdmg2csv: -d and -o cannot be used together\n"},
      {{"-d", "out", "-"}, "cdmg2csv: -d cannot read standard input (FILE -)\n"},
      {{"-j0", "-d", "out", "a/X.V2"}, "cdmg2csv: invalid number of jobs '0' (1 to 4096)\n"},
      {{"--jobs=two", "-d", "out", "a/X.V2"},
       "cdmg2csv: invalid number of jobs 'two' (1 to 4096)\n"},
      {{"-j", "", "a/X.V2"}, "cdmg2csv: invalid number of jobs '' (1 to 4096)\n"},
      {{"-d", "", "a/X.V2"}, "cdmg2csv: the output folder of -d is empty\n"},
      {{"--max-ratio=0", "-d", "out", "a/X.V2"},
       "cdmg2csv: invalid ratio '0' for --max-ratio (1 to 1000000000)\n"},
      {{"--max-ratio=2.5", "a/X.V2"},
       "cdmg2csv: invalid ratio '2.5' for --max-ratio (1 to 1000000000)\n"},
      {{"--max-ratio=", "a/X.V2"},
       "cdmg2csv: invalid ratio '' for --max-ratio (1 to 1000000000)\n"},
      {{"--max-ratio=1000000001", "a/X.V2"},
       "cdmg2csv: invalid ratio '1000000001' for --max-ratio (1 to 1000000000)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first_line);
    RunResult r = run(dir, row.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(row.first_line) + kTryHelp);
    EXPECT_FALSE(dir.exists("out"));
  }
}

TEST(Archive, InterruptKeepsOnlyCompleteTables) {
  TempDir dir;
  fs::create_directories(dir.file("in"));
  dir.write("big.V2", v2(11, true, 20000));
  std::vector<std::string> args = {"-d", "out/deep", "-j1"};
  for (int i = 0; i < 400; ++i) {  // distinct files: the same bytes twice are converted once
    std::string name = "in/L" + std::to_string(1000 + i) + ".V2";
    dir.write(name, v2(2000 + static_cast<std::uint32_t>(i), true, 2000));
    args.push_back(name);
  }
  ASSERT_EQ(synthetic::write_zip(dir.file("in/REC.zip"), {{"A.V2", v2(12, false), true}}), "");
  args.push_back("in/REC.zip");
  const std::string expected = table_of(dir, "in/L1000.V2");

  RunOptions options;
  options.cwd = dir.path();
  options.args = args;
  // An interrupt, and the other signals that end the program from outside, alike.
  for (int sig : {SIGINT, SIGQUIT, SIGUSR2, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove_all(dir.file("out"));
    test_support::Child child(options);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir.file("out/deep"), ec)) {
        if (e.path().extension() == ".csv") started = true;
      }
      if (!started) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(started) << "no table appeared";
    // The signal comes while a table is being written: the run is stopped until one is caught
    // with its temporary file in place, sent the signal, then let go.
    bool writing = false;
    for (int attempt = 0; attempt < 20000 && !writing; ++attempt) {
      ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
      ASSERT_TRUE(WIFSTOPPED(status)) << "the run ended before it was caught writing";
      for (const auto& [name, content] : tree(dir.file("out"))) {
        if (name.find(".tmp") != std::string::npos) writing = true;
      }
      if (!writing) {
        ::kill(child.pid(), SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (attempt % 7)));
      }
    }
    ASSERT_TRUE(writing) << "never caught writing a table";
    child.send(sig);
    ::kill(child.pid(), SIGCONT);
    RunResult r = child.wait();
    EXPECT_EQ(r.signal, sig) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> files = tree(dir.file("out"));
    std::vector<std::string> tables;  // under deep/, in order
    for (const auto& [name, content] : files) {
      if (name == "deep/" || name == "deep/catalog.csv") continue;
      SCOPED_TRACE(name);
      EXPECT_EQ(name.rfind("deep/L1", 0), 0u);      // no temporary file, no folder of the archive
      if (fs::path(name).extension() == ".json") {  // only beside a table
        EXPECT_EQ(files.count(name.substr(0, name.size() - 5) + ".csv"), 1u);
        continue;
      }
      EXPECT_EQ(fs::path(name).extension(), ".csv");
      EXPECT_EQ(files.count(name.substr(0, name.size() - 4) + ".json"), 1u);
      EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2001) << "an incomplete table";
      if (name == "deep/L1000.csv") {
        EXPECT_TRUE(content == expected) << "not the file's table";
      }
      tables.push_back(name.substr(5));
    }
    ASSERT_GE(tables.size(), 1u);
    EXPECT_LT(tables.size(), 400u);  // it stopped early
    // The catalog lists exactly the tables that are complete, in the order of the inputs.
    std::vector<std::string> listed;
    const std::string& catalog = files["deep/catalog.csv"];
    for (std::size_t at = catalog.find('\n') + 1; at < catalog.size();
         at = catalog.find('\n', at) + 1) {
      const std::string table = catalog.substr(at, catalog.find(',', at) - at);
      if (listed.empty() || listed.back() != table) listed.push_back(table);
    }
    EXPECT_EQ(listed, tables);
  }

  // An interrupt ignored when the program starts stays ignored.
  options.args = {"-d", "quiet", "-j2", "big.V2", "in/REC.zip"};
  options.ignore_sigint = true;
  test_support::Child calm(options);
  calm.send(SIGINT);
  RunResult done = calm.wait();
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.err, "cdmg2csv: converted 2 of 2 files; 0 refused\n");
  EXPECT_EQ(names(tree(dir.file("quiet"))), with_metadata({"REC/", "REC/A.csv", "big.csv"}));
}

// On a terminal, a run of more than a second draws its progress line in place and erases it
// before the summary. (The program is stopped for a while so that any run takes long enough.)
TEST(Archive, ProgressLineOnATerminalIsErasedAtTheEnd) {
  TempDir dir;
  std::vector<std::string> args = {"cdmg2csv", "-d", "out", "-j1"};
  for (int i = 0; i < 400; ++i) {  // distinct files: the same bytes twice are converted once
    const std::string name = std::to_string(1000 + i) + ".V2";
    dir.write(name, v2(3000 + static_cast<std::uint32_t>(i), true, 2000));
    args.push_back(name);
  }
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::chdir(dir.path().c_str()) == 0) ::execv(test_support::binary_path().c_str(), argv.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!dir.exists("out/1000.csv") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ::kill(pid, SIGCONT);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // EIO: the program has ended and closed the terminal
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string summary = "cdmg2csv: converted 400 of 400 files; 0 refused\r\n";
  ASSERT_GT(out.size(), summary.size()) << out;
  EXPECT_EQ(out.substr(out.size() - summary.size()), summary);
  const std::string before = out.substr(0, out.size() - summary.size());
  EXPECT_EQ(before.rfind("\rcdmg2csv: ", 0), 0u) << before;
  const std::size_t last = before.rfind("\rcdmg2csv: ");
  const std::string drawn = before.substr(last + 1, before.find('\r', last + 1) - last - 1);
  EXPECT_NE(drawn.find(" of 400 files, "), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 5), " MB/s");
  std::string erased(drawn.size() + 2, ' ');  // the line blanked out between carriage returns
  erased.front() = '\r';
  erased.back() = '\r';
  ASSERT_GT(before.size(), erased.size());
  EXPECT_EQ(before.substr(before.size() - erased.size()), erased);
}

}  // namespace
