// The plan of a directory run, before anything is written: the names of the tables (with and
// without --parents), the names refused, the clashes between tables and folders, inputs that
// repeat an earlier one, and members in natural order.
#include "batch/plan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "synthetic/v2_text.hpp"
#include "synthetic/zip_writer.hpp"
#include "tests/support/process.hpp"

namespace {

using batch::Claim;
using test_support::TempDir;

// Expected refusal texts, shared between the naming rows and the planned-input outline, so a
// change to either message has to match here.
const char kControl[] = "its table's name would hold a control character: refused";
const char kClimbs[] =
    "with --parents its path would climb out of the output folder with '..': refused";

// Each row runs batch::input_stem, which returns the table's stem and fills the refusal string
// only when it refuses; one of the stem or the refusal is always empty.
TEST(Plan, NamesOfTables) {
  struct Row {
    const char* file;
    bool parents;
    const char* stem;     // "" when refused
    const char* refusal;  // "" when named
  };
  // With --parents the folders stay in the stem, a leading '/' and any '.' or repeated '/' are
  // dropped, and a '..' anywhere refuses. Without it only the last name counts, so a control
  // character in a folder passes.
  const Row rows[] = {
      {"x/NAME.V2", false, "NAME", ""},
      {"NAME.v2", false, "NAME", ""},
      {"in/REC.zip", false, "REC", ""},
      {"in/REC.zip/", false, "REC", ""},
      {"a.b/NAME", false, "NAME", ""},
      {"x/.V2", false, ".V2", ""},  // only an extension: kept whole
      {"/dev/stdin", false, "stdin", ""},
      {"x/y/NAME.V2", true, "x/y/NAME", ""},
      {"/abs/N.V2", true, "abs/N", ""},
      {"./x//./N.V2", true, "x/N", ""},
      {"REC.zip", true, "REC", ""},
      {"../x/N.V2", true, "", kClimbs},
      {"a/../N.V2", true, "", kClimbs},
      {"..", false, "", "names no file"},
      {"/", true, "", "names no file"},
      {"in/ok\nline.V2", false, "", kControl},
      {"in\x1b[2J/ok.V2", true, "", kControl},
      {"in\x1b[2J/ok.V2", false, "ok", ""},  // without --parents the folder is not named
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + (row.parents ? " --parents" : ""));
    std::string refusal;
    EXPECT_EQ(batch::input_stem(row.file, row.parents, refusal), row.stem);
    // refusal is a fresh string each row, so an empty expectation proves input_stem left it
    // untouched.
    EXPECT_EQ(refusal, row.refusal);
  }

  // shown_path joins the output folder and a table with one '/', even when the folder is the root.
  EXPECT_EQ(batch::shown_path("out", "REC/A.csv"), "out/REC/A.csv");
  EXPECT_EQ(batch::shown_path("/", "A.csv"), "/A.csv");
  EXPECT_EQ(batch::table_refusal("out", "REC/sub/A.csv"), "");
  EXPECT_EQ(batch::table_refusal("out", "REC/a\tb.csv"), kControl);
  // "out/" and the metadata file's path, one byte longer than the table's: PATH_MAX - 1 bytes,
  // in names of at most NAME_MAX bytes.
  const std::size_t length = PATH_MAX - 6;
  // Folders of 200 'a's are added while at least 209 bytes remain, so the last name is over 8 and
  // at most 209 bytes, within NAME_MAX. With PATH_MAX at 4096, length is 4090: twenty folders take
  // 4020 bytes, then 66 'b's and ".csv".
  std::string folders;
  while (folders.size() + 201 + 8 < length) folders += std::string(200, 'a') + "/";
  const std::string longest = folders + std::string(length - folders.size() - 4, 'b') + ".csv";
  ASSERT_EQ(longest.size(), length);
  // 4 bytes of "out/" plus PATH_MAX - 6, plus one for the metadata name, is PATH_MAX - 1, the most
  // that still fits; the extra 'b' below reaches PATH_MAX and is refused.
  EXPECT_EQ(batch::table_refusal("out", longest), "");
  EXPECT_EQ(batch::table_refusal("out", "b" + longest), std::strerror(ENAMETOOLONG));
  // A table's name of NAME_MAX bytes gives a metadata file's name one byte too long.
  EXPECT_EQ(batch::table_refusal("out", "REC/" + std::string(NAME_MAX - 5, 'n') + ".csv"), "");
  // NAME_MAX - 5 'n's plus ".csv" is NAME_MAX - 1 bytes, leaving room for the metadata name's
  // extra byte; one more 'n' makes the table NAME_MAX and its metadata name NAME_MAX + 1.
  EXPECT_EQ(batch::table_refusal("out", "REC/" + std::string(NAME_MAX - 4, 'n') + ".csv"),
            std::strerror(ENAMETOOLONG));
}

// A Claim holds the unit's number, its display name, the path under the output folder and, as the
// rows use it, true where an archive claims a folder for its members.
TEST(Plan, ClashesOfNames) {
  struct Row {
    const char* name;
    std::vector<Claim> claims;
    std::vector<std::string> clashes;
  };
  // Each clash is paired with the first claim of its path, so three files on one table give two
  // messages. Claims within one unit that share a folder never clash, and a folder clash between
  // archives is reported once per pair of units.
  const Row rows[] = {
      {"distinct tables and folders",
       {{0, "a/X.V2", "X.csv", false},
        {1, "b/Y.V2", "Y.csv", false},
        {2, "R.zip", "R", true},
        {2, "R.zip/A.V2", "R/A.csv", false},
        {2, "R.zip/s/B.V2", "R/s/B.csv", false},
        {3, "S.zip", "S", true},
        {3, "S.zip/A.V2", "S/A.csv", false}},
       {}},
      {"two files, one table",
       {{0, "a/X.V2", "X.csv", false},
        {1, "b/X.V2", "X.csv", false},
        {2, "c/X.V2", "X.csv", false}},
       {"a/X.V2 and b/X.V2 would both be converted to out/X.csv",
        "a/X.V2 and c/X.V2 would both be converted to out/X.csv"}},
      {"two members of one archive, one table",
       {{0, "R.zip", "R", true},
        {0, "R.zip/A.V2", "R/A.csv", false},
        {0, "R.zip/A.v2", "R/A.csv", false}},
       {"R.zip/A.V2 and R.zip/A.v2 would both be converted to out/R/A.csv"}},
      {"two archives, one folder: reported once, not per member",
       {{0, "a/R.zip", "R", true},
        {0, "a/R.zip/A.V2", "R/A.csv", false},
        {1, "b/R.zip", "R", true},
        {1, "b/R.zip/B.V2", "R/B.csv", false},
        {1, "b/R.zip/C.V2", "R/C.csv", false}},
       {"a/R.zip and b/R.zip would both be converted into out/R/"}},
      {"a file of another input inside an archive's folder",
       {{0, "R.zip", "R", true},
        {0, "R.zip/A.V2", "R/A.csv", false},
        {1, "R/B.V2", "R/B.csv", false}},
       {"R.zip and R/B.V2 would both be converted into out/R/"}},
      {"an archive's folder where another input has put a table",
       {{0, "R/B.V2", "R/B.csv", false},
        {1, "R.zip", "R", true},
        {1, "R.zip/A.V2", "R/A.csv", false}},
       {"R/B.V2 and R.zip would both be converted into out/R/"}},
      {"an archive inside another's folder",
       {{0, "a.zip", "a", true},
        {0, "a.zip/X.V2", "a/X.csv", false},
        {1, "a/R.zip", "a/R", true},
        {1, "a/R.zip/Y.V2", "a/R/Y.csv", false}},
       {"a.zip and a/R.zip would both be converted into out/a/"}},
      {"a table where a folder is needed, and the other way round",
       {{0, "x/s.csv.V2", "s.csv", false},
        {1, "s.csv.zip", "s.csv", true},
        {1, "s.csv.zip/A.V2", "s.csv/A.csv", false},
        {2, "R.zip", "R", true},
        {2, "R.zip/s/T.V2", "R/s/T.csv", false},
        {2, "R.zip/s.V2", "R/s.csv", false},
        {2, "R.zip/t.V2", "R/t.csv", false},
        {2, "R.zip/t.csv/U.V2", "R/t.csv/U.csv", false}},
       {"out/s.csv would be both the table of x/s.csv.V2 and a folder for s.csv.zip",
        "out/R/t.csv would be both the table of R.zip/t.V2 and a folder for R.zip/t.csv/U.V2"}},
      {"folders kept by --parents are shared freely",
       {{0, "a/X.V2", "a/X.csv", false},
        {1, "a/Y.V2", "a/Y.csv", false},
        {2, "a/R.zip", "a/R", true},
        {2, "a/R.zip/X.V2", "a/R/X.csv", false},
        {3, "b/R.zip", "b/R", true},
        {3, "b/R.zip/X.V2", "b/R/X.csv", false}},
       {}},
      {"names quoted",
       {{0, "a/\x1b.V2", "x.csv", false}, {1, "b/x.V2", "x.csv", false}},
       {"'a/\\033.V2' and b/x.V2 would both be converted to out/x.csv"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // find_clashes returns messages in the order expected here, so a change in ordering fails
    // these rows even if the set is the same.
    EXPECT_EQ(batch::find_clashes(row.claims, "out"), row.clashes);
  }
}

// Clashes cost time and memory in proportion to the length of the paths: paths 32,000 folders
// deep are checked as quickly as short ones would be in their number.
TEST(Plan, DeepPathsAreCheckedOnceEach) {
  // Four paths of 32,000 folders each, 64,000 bytes before "M.csv", differ in every letter, so
  // only the copy pushed next can clash.
  std::vector<std::string> paths;
  for (char c : std::string("abcd")) {
    std::string path;
    for (int i = 0; i < 32000; ++i) path += std::string(1, c) + "/";
    paths.push_back(path + "M.csv");
  }
  paths.push_back(paths[0]);
  std::vector<Claim> claims;
  // Every claim has the display "M.V2", so the message can only be told apart by its path.
  for (std::size_t i = 0; i < paths.size(); ++i) claims.push_back({i, "M.V2", paths[i], false});
  const std::vector<std::string> clashes = batch::find_clashes(claims, "out");
  ASSERT_EQ(clashes.size(), 1u);
  // rfind with position 0 tests that the message starts with this text; the full path is too long
  // to spell out.
  EXPECT_EQ(clashes[0].rfind("M.V2 and M.V2 would both be converted to out/a/a/", 0), 0u);
}

// The same seed gives the same bytes, which the duplicate checks below rely on; different seeds
// give files of equal length.
std::string v2(std::uint32_t seed) {
  return synthetic::v2_file({seed, 1, 40, false});
}

// The files each unit of a plan gives: "display -> table" or "display: refusal", a refused or
// skipped input as its message.
std::vector<std::string> outline(const batch::Plan& plan, const std::string& root) {
  // local removes every occurrence of the temporary folder's path, so lines compare the same in
  // any run.
  std::vector<std::string> lines;
  auto local = [&](std::string s) {
    for (std::size_t at; (at = s.find(root)) != std::string::npos;) s.erase(at, root.size());
    return s;
  };
  for (const batch::Unit& unit : plan.units) {
    // A unit can give a note, a refusal of its own, and files; each is listed in that order.
    if (!unit.note.empty()) lines.push_back("note " + local(unit.note));
    if (!unit.refusal.empty()) lines.push_back("refused " + local(unit.refusal));
    for (const batch::PlannedFile& f : unit.files) {
      // A refused file shows only its refusal, whose text already carries the quoted display name.
      lines.push_back(f.refusal.empty() ? local(f.display) + " -> " + f.table
                                        : "refused " + local(f.refusal));
    }
  }
  return lines;
}

TEST(Plan, InputsListedNamedAndTakenOnce) {
  TempDir dir;
  const std::string root = dir.path() + "/";
  dir.write("a.V2", v2(1));
  dir.write("copy.V2", v2(1));  // the same bytes
  dir.write("b.V2", v2(2));     // as long as a.V2, other bytes
  ASSERT_EQ(::symlink("a.V2", dir.file("link.V2").c_str()), 0);
  ASSERT_EQ(synthetic::write_zip(dir.file("inner.zip"),
                                 {{"Z10.V2", v2(5), true}, {"Z9.V2", v2(6), true}}),
            "");
  ASSERT_EQ(synthetic::write_zip(dir.file("REC.zip"), {{"CHAN10.V2", v2(3), true},
                                                       {"ok\nline.V2", v2(4), true},
                                                       {"CHAN2.V2", v2(3), true},
                                                       {"IN.zip", dir.read("inner.zip"), true},
                                                       {"CHAN1.V3", "spectra", true}}),
            "");
  ::mkdir(dir.file("sub").c_str(), 0755);
  ::link(dir.file("REC.zip").c_str(), dir.file("sub/REC.zip").c_str());
  // Alike in size and in their first 64 KB, different after: not the same bytes.
  // Alike in their first 64 KB (a V2 file's first record, then blanks), different after.
  const std::string head = "Corrected accelerogram   1-2-3       Chan  1: Up\n";
  dir.write("long1.V2", head + std::string(70000, ' ') + "1");
  dir.write("long2.V2", head + std::string(70000, ' ') + "2");
  // a.V2 appears twice, link.V2 points to it, copy.V2 repeats its bytes, and sub/REC.zip is a hard
  // link to REC.zip: each later one is skipped as the same bytes as the first.
  const std::vector<std::string> files = {
      dir.file("a.V2"),     dir.file("copy.V2"), dir.file("b.V2"),        dir.file("link.V2"),
      dir.file("a.V2"),     dir.file("REC.zip"), dir.file("sub/REC.zip"), dir.file("missing.V2"),
      dir.file("long1.V2"), dir.file("long2.V2")};
  const batch::Plan plan = batch::make_plan(files, {dir.file("out"), false}, 3);
  // Members come in natural order, CHAN2 before CHAN10 and Z9 before Z10, a nested archive's
  // members go under REC/IN/, the .V3 member keeps its extension in lower case, and the refused
  // member is listed after the named ones.
  EXPECT_EQ(outline(plan, root), (std::vector<std::string>{
                                     "a.V2 -> a.csv",
                                     "note copy.V2: skipped: the same bytes as a.V2",
                                     "b.V2 -> b.csv",
                                     "note link.V2: skipped: the same bytes as a.V2",
                                     "note a.V2: skipped: the same bytes as a.V2",
                                     "REC.zip/CHAN1.V3 -> REC/CHAN1.v3.csv",
                                     "REC.zip/CHAN2.V2 -> REC/CHAN2.csv",
                                     "REC.zip/CHAN10.V2 -> REC/CHAN10.csv",
                                     "REC.zip/IN.zip/Z9.V2 -> REC/IN/Z9.csv",
                                     "REC.zip/IN.zip/Z10.V2 -> REC/IN/Z10.csv",
                                     "refused 'REC.zip/ok\\nline.V2': " + std::string(kControl),
                                     "note sub/REC.zip: skipped: the same bytes as REC.zip",
                                     "refused missing.V2: " + std::string(std::strerror(ENOENT)),
                                     "long1.V2 -> long1.csv",
                                     "long2.V2 -> long2.csv",
                                 }));
  // Nine named files, the refused member and the missing input make 11; the three notes are not
  // counted.
  EXPECT_EQ(plan.total, 11u);  // skipped inputs are not counted
  EXPECT_EQ(plan.clashes, std::vector<std::string>{});
  EXPECT_EQ(plan.replaced, "");

  // With --parents each input keeps its folders: two files of one name do not clash.
  dir.write("sub/a.V2", v2(7));
  // Both files are named a.V2, so the flat plan below must report them on one table.
  const std::vector<std::string> same_name = {dir.file("a.V2"), dir.file("sub/a.V2")};
  const batch::Plan kept = batch::make_plan(same_name, {"out", true}, 1);
  // The absolute temporary path is kept under the output folder without its leading '/', hence
  // substr(1).
  EXPECT_EQ(outline(kept, root),
            (std::vector<std::string>{"a.V2 -> " + root.substr(1) + "a.csv",
                                      "sub/a.V2 -> " + root.substr(1) + "sub/a.csv"}));
  EXPECT_EQ(kept.clashes, std::vector<std::string>{});
  const batch::Plan flat = batch::make_plan(same_name, {"out", false}, 1);
  EXPECT_EQ(flat.clashes,
            std::vector<std::string>{root + "a.V2 and " + root +
                                     "sub/a.V2 would both be converted to out/a.csv"});
}

// A unit's bytes are the uncompressed sizes of its record files, not the size of the archive on
// disk; plan.largest is the largest single record file, not the largest unit.
TEST(Plan, SizesOfUnitsAndTheLargestRecordFile) {
  // Members are counted at their own sizes, not their archive's, nested ones too; an input that
  // cannot be read counts for nothing.
  TempDir dir;
  const std::string blanks(100000, ' ');  // deflates to far fewer bytes
  dir.write("small.V2", v2(1));
  ASSERT_EQ(synthetic::write_zip(dir.file("REC.zip"), {{"CHAN1.V2", v2(2) + blanks, true}}), "");
  ASSERT_EQ(synthetic::write_zip(dir.file("inner.zip"),
                                 {{"Z.V2", v2(3) + blanks + blanks, true}, {"Y.V2", v2(4), true}}),
            "");
  ASSERT_EQ(synthetic::write_zip(dir.file("OUT.zip"), {{"IN.zip", dir.read("inner.zip"), true}}),
            "");
  // REC.zip's unit is its one member at full size, a V2 file plus 100,000 blanks, though the
  // archive holds them deflated.
  const std::uint64_t rec = v2(2).size() + blanks.size();
  // Z.V2 in the nested archive is the largest record file; the OUT.zip unit adds Y.V2 to it.
  const std::uint64_t nested = v2(3).size() + 2 * blanks.size();
  struct Case {
    std::vector<std::string> files;
    std::vector<std::uint64_t> units;  // bytes of each unit
    std::uint64_t largest;
  };
  for (const Case& c : {Case{{"small.V2"}, {v2(1).size()}, v2(1).size()},
                        Case{{"small.V2", "REC.zip"}, {v2(1).size(), rec}, rec},
                        Case{{"OUT.zip", "REC.zip"}, {nested + v2(4).size(), rec}, nested},
                        Case{{"missing.V2"}, {0}, 0}}) {
    std::vector<std::string> files;
    for (const std::string& f : c.files) files.push_back(dir.file(f));
    SCOPED_TRACE(c.files.front());
    const batch::Plan plan = batch::make_plan(files, {dir.file("out"), false}, 2);
    std::vector<std::uint64_t> units;
    // Units are compared in input order, one per listed file.
    for (const batch::Unit& unit : plan.units) units.push_back(unit.bytes);
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(plan.largest, c.largest);
  }
}

}  // namespace
