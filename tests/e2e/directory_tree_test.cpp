// -d on folder trees as they come: the same archive saved twice, two archives of one station
// under one name, --parents, members in natural order in both forms, and hostile inputs: member
// paths thousands of folders deep under a memory limit, symbolic links under DIR, names with
// control characters, an output that is one of the inputs, DIR a regular file, a FIFO as input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

std::string v2(std::uint32_t seed, int points = 40) {
  return synthetic::v2_file({seed, 1, points, false});
}

constexpr auto* run = &test_support::run_args;

// Every file, folder and link under `root` by its path relative to `root` (folders end in '/',
// links in '@').
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> found;
  if (!fs::exists(fs::symlink_status(root))) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string path = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      path += "@";
    } else if (entry.is_directory()) {
      path += "/";
    }
    found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The table the one-table form writes for `file` alone.
std::string table_of(const TempDir& dir, const std::string& file) {
  RunResult r = run(dir, {file});
  EXPECT_EQ(r.exit_code, 0) << file << ": " << r.err;
  return r.out;
}

// --- real trees ----------------------------------------------------------------------------------

TEST(DirectoryTree, TheSameArchiveTwiceIsConvertedOnceAndDifferentOnesOfOneNameClash) {
  TempDir dir;
  for (const char* folder : {"2019", "copy", "other", "stations"})
    fs::create_directory(dir.file(folder));
  ASSERT_EQ(synthetic::write_zip(dir.file("2019/REC.zip"),
                                 {{"CHAN1.V2", v2(1), true}, {"CHAN2.V2", v2(2), true}}),
            "");
  fs::copy_file(dir.file("2019/REC.zip"), dir.file("copy/REC.zip"));
  ASSERT_EQ(synthetic::write_zip(dir.file("other/REC.zip"), {{"CHAN1.V2", v2(3), true}}), "");
  dir.write("stations/CHAN1.V2", v2(4));
  dir.write("other/CHAN1.V2", v2(5));

  // The same bytes twice: converted once, with a note naming the repeat; not counted.
  RunResult once = run(dir, {"-d", "out", "2019/REC.zip", "copy/REC.zip", "2019/REC.zip"});
  EXPECT_EQ(once.exit_code, 0);
  EXPECT_EQ(once.err,
            "cdmg2csv: copy/REC.zip: skipped: the same bytes as 2019/REC.zip\n"
            "cdmg2csv: 2019/REC.zip: skipped: the same bytes as 2019/REC.zip\n"
            "cdmg2csv: converted 2 of 2 files; 0 refused\n");
  EXPECT_EQ(tree(dir.file("out")), with_metadata({"REC/", "REC/CHAN1.csv", "REC/CHAN2.csv"}));

  // Different archives of one name, and files of one name: every clash is reported, each naming
  // both inputs, and nothing is written (no folder merged).
  const std::vector<std::string> inputs = {"2019/REC.zip", "other/REC.zip", "stations/CHAN1.V2",
                                           "other/CHAN1.V2"};
  std::vector<std::string> args = {"-d", "flat"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  RunResult clash = run(dir, args);
  EXPECT_EQ(clash.exit_code, 1);
  EXPECT_EQ(clash.err,
            "cdmg2csv: 2019/REC.zip and other/REC.zip would both be converted into flat/REC/\n"
            "cdmg2csv: stations/CHAN1.V2 and other/CHAN1.V2 would both be converted to "
            "flat/CHAN1.csv\n"
            "cdmg2csv: 2 clashes of names; nothing written (with --parents each input keeps its "
            "folders)\n");
  EXPECT_FALSE(dir.exists("flat"));

  // With --parents each input keeps its folders under DIR, as cp --parents does.
  args = {"-d", "kept", "--parents"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.push_back(dir.file("copy/REC.zip"));  // the same bytes again, by an absolute name
  RunResult kept = run(dir, args);
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(kept.err, "cdmg2csv: " + dir.file("copy/REC.zip") +
                          ": skipped: the same bytes as 2019/REC.zip\n"
                          "cdmg2csv: converted 5 of 5 files; 0 refused\n");
  EXPECT_EQ(tree(dir.file("kept")),
            with_metadata({"2019/", "2019/REC/", "2019/REC/CHAN1.csv", "2019/REC/CHAN2.csv",
                           "other/", "other/CHAN1.csv", "other/REC/", "other/REC/CHAN1.csv",
                           "stations/", "stations/CHAN1.csv"}));
  EXPECT_EQ(dir.read("kept/stations/CHAN1.csv"), table_of(dir, "stations/CHAN1.V2"));

  // --parents keeps no '..': such an input is refused, the others converted.
  RunOptions up;
  up.cwd = dir.file("stations");
  up.args = {"-d", "../up", "--parents", "../other/CHAN1.V2", "CHAN1.V2"};
  RunResult climbs = test_support::run_program(up);
  EXPECT_EQ(climbs.exit_code, 1);
  EXPECT_EQ(climbs.err,
            "cdmg2csv: ../other/CHAN1.V2: with --parents its path would climb out of the output "
            "folder with '..': refused\n"
            "cdmg2csv: converted 1 of 2 files; 1 refused\n");
  EXPECT_EQ(tree(dir.file("up")), with_metadata({"CHAN1.csv"}));

  RunResult usage = run(dir, {"--parents", "stations/CHAN1.V2"});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.err,
            "cdmg2csv: --parents needs -d\nTry 'cdmg2csv --help' for more information.\n");
}

// Members follow the natural order of their names in both forms: CHAN2 before CHAN10, whatever
// the archive's order.
TEST(DirectoryTree, MembersInNaturalOrderInBothForms) {
  TempDir dir;
  // Single channels with their number in the channel line, so the columns tell their file.
  std::vector<synthetic::ZipMember> members;
  for (int n : {1, 10, 11, 2, 20, 3}) {
    std::string text = v2(static_cast<std::uint32_t>(n));
    const std::string line = "Chan " + std::string(n < 10 ? " " : "") + std::to_string(n);
    for (std::size_t at = 0; (at = text.find("Chan  1", at)) != std::string::npos;
         at += line.size()) {
      text.replace(at, 7, line);
    }
    members.push_back({"CHAN" + std::to_string(n) + ".V2", text, true});
  }
  members.push_back({"chan4.v2", "damaged", true});
  ASSERT_EQ(synthetic::write_zip(dir.file("REC.zip"), members), "");

  RunResult one = run(dir, {"-o", "all.csv", "REC.zip"});
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(one.err.rfind("cdmg2csv: REC.zip/chan4.v2:", 0), 0u) << one.err;
  members.pop_back();
  ASSERT_EQ(synthetic::write_zip(dir.file("REC.zip"), members), "");
  one = run(dir, {"-o", "all.csv", "REC.zip"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  const std::string header = dir.read("all.csv").substr(0, dir.read("all.csv").find('\n'));
  std::vector<std::string> channels;
  for (std::size_t at = 0; (at = header.find("Chan ", at)) != std::string::npos; at += 5) {
    channels.push_back(header.substr(at, header.find(':', at) - at));
  }
  EXPECT_EQ(channels, (std::vector<std::string>{"Chan 1", "Chan 2", "Chan 3", "Chan 10", "Chan 11",
                                                "Chan 20"}));

  // -d reports in the same order.
  members.push_back({"CHAN12.V2", "damaged", true});
  members.push_back({"CHAN4.V2", "damaged", true});
  ASSERT_EQ(synthetic::write_zip(dir.file("REC.zip"), members), "");
  RunResult d = run(dir, {"-d", "out", "-j3", "REC.zip"});
  EXPECT_EQ(d.exit_code, 1);
  const std::size_t four = d.err.find("REC.zip/CHAN4.V2:");
  const std::size_t twelve = d.err.find("REC.zip/CHAN12.V2:");
  EXPECT_NE(four, std::string::npos) << d.err;
  EXPECT_LT(four, twelve) << d.err;
}

// --- hostile inputs ------------------------------------------------------------------------------

// Four members whose paths are 32,000 folders deep (a zip of half a megabyte): checked in time
// and memory linear in the names, refused by name (no program could open such a table by its
// path), and no allocation failure under a 2 GB address-space limit ends in an abort.
TEST(DirectoryTree, MemberPathsThousandsOfFoldersDeepUnderAMemoryLimit) {
  if (test_support::kAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
  TempDir dir;
  std::vector<synthetic::ZipMember> members;
  for (char c : std::string("abcd")) {
    std::string path;
    for (int i = 0; i < 32000; ++i) path += std::string(1, c) + "/";
    members.push_back({path + "M.V2", v2(static_cast<std::uint32_t>(c)), false});
  }
  ASSERT_EQ(synthetic::write_zip(dir.file("deep.zip"), members), "");
  for (const char* form : {"-d out", "-o one.csv"}) {
    SCOPED_TRACE(form);
    const std::string command = "cd " + test_support::shell_quoted(dir.path()) +
                                " && ulimit -v 2000000 && exec " +
                                test_support::shell_quoted(test_support::binary_path()) + " " +
                                form + " deep.zip 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string err = dir.read("err.txt");
    if (std::string(form) == "-d out") {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      std::size_t refusals = 0;
      for (std::size_t at = 0;
           (at = err.find("/M.V2: File name too long\n", at)) != std::string::npos; ++at)
        ++refusals;
      EXPECT_EQ(refusals, 4u);
      EXPECT_EQ(err.substr(err.size() - 44), "cdmg2csv: converted 0 of 4 files; 4 refused\n");
      EXPECT_FALSE(dir.exists("out")) << "a folder made for nothing";
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << err;  // the one table names no folder: converted
      EXPECT_EQ(err, "");
    }
  }
}

// A symbolic link under DIR where a folder or a table is expected is refused for that table:
// nothing is written through it. DIR itself may be a link: the user named it.
TEST(DirectoryTree, SymbolicLinksUnderTheOutputFolderAreRefused) {
  TempDir dir;
  fs::create_directories(dir.file("victim"));
  fs::create_directories(dir.file("out"));
  dir.write("victim/X.csv", "precious\n");
  ASSERT_EQ(
      synthetic::write_zip(dir.file("REC.zip"), {{"A.V2", v2(1), true}, {"sub/B.V2", v2(2), true}}),
      "");
  ASSERT_EQ(synthetic::write_zip(dir.file("S.zip"), {{"in/C.V2", v2(3), true}}), "");
  dir.write("X.V2", v2(4));
  dir.write("Y.V2", v2(5));
  fs::create_directory_symlink("../victim", dir.file("out/REC"));  // a folder expected
  fs::create_symlink("../victim/X.csv", dir.file("out/X.csv"));    // a table expected
  fs::create_directories(dir.file("out/S"));
  fs::create_directory_symlink("../../victim", dir.file("out/S/in"));  // deeper down
  RunResult r = run(dir, {"-d", "out", "REC.zip", "X.V2", "S.zip", "Y.V2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "cdmg2csv: out/REC: is a symbolic link: refused\n"
            "cdmg2csv: out/REC: is a symbolic link: refused\n"
            "cdmg2csv: out/X.csv: is a symbolic link: refused\n"
            "cdmg2csv: out/S/in: is a symbolic link: refused\n"
            "cdmg2csv: converted 1 of 5 files; 4 refused\n");
  EXPECT_EQ(tree(dir.file("victim")), std::vector<std::string>{"X.csv"});
  EXPECT_EQ(dir.read("victim/X.csv"), "precious\n");
  EXPECT_EQ(tree(dir.file("out")), with_metadata({"REC@", "S/", "S/in@", "X.csv@", "Y.csv"}));

  // DIR named through a link is followed.
  fs::create_directory_symlink("real", dir.file("named"));
  fs::create_directories(dir.file("real"));
  r = run(dir, {"-d", "named", "Y.V2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(tree(dir.file("real")), with_metadata({"Y.csv"}));
}

// Names with control characters reach standard error quoted; a member whose table's name would
// hold one is refused, and no such name is made under DIR.
TEST(DirectoryTree, ControlCharactersInNames) {
  TempDir dir;
  ASSERT_EQ(synthetic::write_zip(
                dir.file("REC.zip"),
                {{"ok\nline.V2", v2(1), true},
                 {"\x1b[2J.V2", v2(2), true},
                 {"fake\r\ncdmg2csv: converted 9 of 9 files; 0 refused.V2", "damaged", true},
                 {"good.V2", v2(3), true}}),
            "");
  dir.write("bad\x1b]0;title\a.V2", "damaged");
  RunResult r = run(dir, {"-d", "out", "REC.zip", "bad\x1b]0;title\a.V2"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string refused = ": its table's name would hold a control character: refused\n";
  EXPECT_EQ(r.err, "cdmg2csv: 'REC.zip/\\033[2J.V2'" + refused +
                       "cdmg2csv: 'REC.zip/fake\\r\\ncdmg2csv: converted 9 of 9 files; 0 "
                       "refused.V2'" +
                       refused + "cdmg2csv: 'REC.zip/ok\\nline.V2'" + refused +
                       "cdmg2csv: 'bad\\033]0;title\\a.V2'" + refused +
                       "cdmg2csv: converted 1 of 5 files; 4 refused\n");
  EXPECT_EQ(tree(dir.file("out")), with_metadata({"REC/", "REC/good.csv"}));

  // The one-table form makes no name of them, and quotes them in its messages.
  dir.write("plain.V2", "damaged");
  RunResult plain = run(dir, {"plain.V2"});
  ASSERT_EQ(plain.err.rfind("cdmg2csv: plain.V2:", 0), 0u) << plain.err;
  const std::string why = plain.err.substr(std::string("cdmg2csv: plain.V2").size());
  r = run(dir, {"-o", "t.csv", "REC.zip", "bad\x1b]0;title\a.V2", "no\nsuch.V2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: 'REC.zip/fake\\r\\ncdmg2csv: converted 9 of 9 files; 0 refused.V2'" +
                       why + "cdmg2csv: 'bad\\033]0;title\\a.V2'" + why +
                       "cdmg2csv: 'no\\nsuch.V2': " + std::strerror(ENOENT) + "\n");
  EXPECT_FALSE(dir.exists("t.csv"));
}

// The one-table form refuses a TABLE that is one of its inputs, however named, before anything
// is read; -d did already.
TEST(DirectoryTree, ATableThatWouldReplaceAnInputIsRefused) {
  TempDir dir;
  const std::string text = v2(1);
  dir.write("x.V2", text);
  dir.write("y.V2", v2(2));
  fs::create_symlink("x.V2", dir.file("link.csv"));
  ASSERT_EQ(::link(dir.file("x.V2").c_str(), dir.file("hard.V2").c_str()), 0);
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"-o", "x.V2", "x.V2"},
       "cdmg2csv: the table x.V2 would replace the input x.V2; nothing written\n"},
      {{"-o", "link.csv", "y.V2", "hard.V2"},
       "cdmg2csv: the table link.csv would replace the input hard.V2; nothing written\n"},
      {{"-o", "./x.V2", "-"},
       "cdmg2csv: the table ./x.V2 would replace the input -; nothing written\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    // Standard input is x.V2, for the FILE "-".
    std::string command = "cd " + test_support::shell_quoted(dir.path()) + " && exec " +
                          test_support::shell_quoted(test_support::binary_path());
    for (const std::string& a : row.args) {
      command += ' ';  // appended apart: g++ 12 warns of `" " + string` in Release
      command += test_support::shell_quoted(a);
    }
    command += " <x.V2 2>err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(dir.read("err.txt"), row.err);
    EXPECT_EQ(dir.read("x.V2"), text);
    EXPECT_EQ(tree(dir.path()),
              (std::vector<std::string>{"err.txt", "hard.V2", "link.csv@", "x.V2", "y.V2"}));
  }
}

// -d into an existing regular file says so and ends with the summary; a FIFO or /dev/stdin is
// read like any input.
TEST(DirectoryTree, OutputFolderThatIsAFileAndInputsThatArePipes) {
  TempDir dir;
  dir.write("a.V2", v2(1));
  dir.write("file", "not a folder\n");
  ASSERT_EQ(
      synthetic::write_zip(dir.file("REC.zip"), {{"M.V2", v2(2), true}, {"N.V2", v2(3), true}}),
      "");
  RunResult r = run(dir, {"-d", "file", "a.V2", "REC.zip"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cdmg2csv: file: " + std::string(std::strerror(ENOTDIR)) +
                       "\ncdmg2csv: converted 0 of 3 files; 3 refused\n");
  EXPECT_EQ(dir.read("file"), "not a folder\n");

  ASSERT_EQ(::mkfifo(dir.file("pipe.zip").c_str(), 0644), 0);
  std::thread writer([&] { test_support::write_file(dir.file("pipe.zip"), dir.read("REC.zip")); });
  const std::string command = "cd " + test_support::shell_quoted(dir.path()) + " && exec " +
                              test_support::shell_quoted(test_support::binary_path()) +
                              " -d out pipe.zip /dev/stdin <a.V2 2>err.txt";
  const int status = std::system(command.c_str());
  writer.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(dir.read("err.txt"), "cdmg2csv: converted 3 of 3 files; 0 refused\n");
  EXPECT_EQ(tree(dir.file("out")),
            with_metadata({"pipe/", "pipe/M.csv", "pipe/N.csv", "stdin.csv"}));
  EXPECT_EQ(dir.read("out/stdin.csv"), table_of(dir, "a.V2"));

  // A pipe's bytes are compared as any input's: the same as a file named before it.
  const std::string again = "cd " + test_support::shell_quoted(dir.path()) + " && cat a.V2 | " +
                            test_support::shell_quoted(test_support::binary_path()) +
                            " -d out2 a.V2 /dev/stdin 2>err.txt";
  EXPECT_EQ(std::system(again.c_str()), 0);
  EXPECT_EQ(dir.read("err.txt"),
            "cdmg2csv: /dev/stdin: skipped: the same bytes as a.V2\n"
            "cdmg2csv: converted 1 of 1 files; 0 refused\n");
}

// One rule for every file the program replaces, -o TABLE and the tables of -d alike: permission
// bits kept, set-user-ID and set-group-ID bits dropped, other hard links left with the old
// content; a symbolic link followed only where the user named it.
TEST(DirectoryTree, OneRuleForLinksAndModesInBothForms) {
  struct Row {
    const char* name;
    mode_t mode;     // of the existing table
    bool hard_link;  // the table has a second name
    bool symbolic;   // the table's name is a symbolic link to the file
    mode_t after;    // the table's mode afterwards
  };
  const Row rows[] = {
      {"permission bits kept", 0640, false, false, 0640},
      {"set-user-ID and set-group-ID dropped", 06755, false, false, 0755},
      {"the other hard link keeps the old table", 0600, true, false, 0600},
      {"a symbolic link", 0644, false, true, 0644},
  };
  for (const Row& row : rows) {
    for (bool directory : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (directory ? " (-d)" : " (-o)"));
      TempDir dir;
      dir.write("a.V2", v2(1));
      fs::create_directories(dir.file("out"));
      const std::string table = dir.file("out/a.csv");
      const std::string file = row.symbolic ? dir.file("target.csv") : table;
      dir.write(row.symbolic ? "target.csv" : "out/a.csv", "old\n");
      ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
      if (row.hard_link) {
        ASSERT_EQ(::link(file.c_str(), dir.file("other.csv").c_str()), 0);
      }
      if (row.symbolic) fs::create_symlink("../target.csv", table);
      RunResult r =
          directory ? run(dir, {"-d", "out", "a.V2"}) : run(dir, {"-o", "out/a.csv", "a.V2"});
      if (row.symbolic && directory) {  // under DIR the program chose the name: refused
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err,
                  "cdmg2csv: out/a.csv: is a symbolic link: refused\n"
                  "cdmg2csv: converted 0 of 1 files; 1 refused\n");
        EXPECT_EQ(dir.read("target.csv"), "old\n");
        continue;
      }
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(dir.read(row.symbolic ? "target.csv" : "out/a.csv"), table_of(dir, "a.V2"));
      struct stat st;
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, row.after);
      if (row.hard_link) {
        EXPECT_EQ(dir.read("other.csv"), "old\n");
      }
      if (row.symbolic) {
        EXPECT_TRUE(fs::is_symlink(table));
      }
    }
  }
}

}  // namespace
