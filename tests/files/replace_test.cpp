// Replacing a file whole: what may stand at the target and what becomes of it (a new file, a
// regular file with its permission bits, a set-user-ID file, a hard link, a symbolic link named by
// the user or met under a folder the program chose, a folder, a FIFO), and what is left after a
// failure or a change of mind: the target as it was and no new file.
#include "files/replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording.hpp"

namespace {

using test_support::TempDir;

mode_t current_umask() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// What stands at the target before the replacement.
enum class Before { nothing, file_0640, setuid_file, hard_link, link_to_file, folder, fifo };

struct Case {
  const char* name;
  Before before;
  bool named;           // open_named (the user named it) rather than open_in
  const char* refusal;  // "" when replaced
  mode_t mode;          // of the file read through "t" afterwards (0: the umask's default)
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Replace : public ::testing::TestWithParam<Case> {};

TEST_P(Replace, OneRuleForWhatStandsAtTheTarget) {
  const Case& c = GetParam();
  TempDir dir;
  std::vector<std::string> names;
  switch (c.before) {
    case Before::nothing:
      break;
    case Before::file_0640:
    case Before::setuid_file:
      dir.write("t", "old\n");
      ASSERT_EQ(::chmod(dir.file("t").c_str(), c.before == Before::file_0640 ? 0640 : 04755), 0);
      break;
    case Before::hard_link:
      dir.write("t", "old\n");
      ASSERT_EQ(::link(dir.file("t").c_str(), dir.file("other").c_str()), 0);
      break;
    case Before::link_to_file:
      dir.write("target", "old\n");
      ASSERT_EQ(::chmod(dir.file("target").c_str(), 0640), 0);
      ASSERT_EQ(::symlink("target", dir.file("t").c_str()), 0);
      break;
    case Before::folder:
      ASSERT_EQ(::mkdir(dir.file("t").c_str(), 0755), 0);
      break;
    case Before::fifo:
      ASSERT_EQ(::mkfifo(dir.file("t").c_str(), 0644), 0);
      break;
  }
  const std::vector<std::string> before = test_support::list_dir(dir.path());

  files::Replacement r;
  int folder = -1;
  std::string reason;
  if (c.named) {
    reason = r.open_named(dir.file("t"), false);
  } else {
    folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    reason = r.open_in(folder, "t");
  }
  if (reason.empty()) {
    EXPECT_EQ(test_support::list_dir(dir.path()).size(), before.size() + 1) << "no new file";
    reason = r.write("new ");
    if (reason.empty()) reason = r.write("table\n");
    if (reason.empty()) reason = r.commit();
  }
  if (folder >= 0) ::close(folder);
  EXPECT_EQ(reason, c.refusal);
  if (c.refusal[0] != '\0') {  // refused: all as it was
    EXPECT_EQ(test_support::list_dir(dir.path()), before);
    if (c.before == Before::link_to_file) {
      EXPECT_EQ(dir.read("target"), "old\n");
    }
    return;
  }
  EXPECT_EQ(test_support::list_dir(dir.path()),
            before.empty() ? std::vector<std::string>{"t"} : before)
      << "a new file was left, or a link replaced";
  EXPECT_EQ(dir.read("t"), "new table\n");
  const mode_t expected = c.mode != 0 ? c.mode : 0666 & ~current_umask();
  EXPECT_EQ(mode_of(c.before == Before::link_to_file ? dir.file("target") : dir.file("t")) & 07777,
            expected);
  if (c.before == Before::link_to_file) {
    EXPECT_TRUE(S_ISLNK(mode_of(dir.file("t"))));
  }
  if (c.before == Before::hard_link) {
    EXPECT_EQ(dir.read("other"), "old\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Replace,
    ::testing::Values(Case{"NewFile", Before::nothing, false, "", 0},
                      Case{"NewFileNamed", Before::nothing, true, "", 0},
                      Case{"PermissionBitsKept", Before::file_0640, false, "", 0640},
                      Case{"PermissionBitsKeptNamed", Before::file_0640, true, "", 0640},
                      Case{"SetUserIdDropped", Before::setuid_file, false, "", 0755},
                      Case{"SetUserIdDroppedNamed", Before::setuid_file, true, "", 0755},
                      Case{"HardLinkKeepsTheOldContent", Before::hard_link, false, "", 0644},
                      Case{"LinkNamedByTheUserFollowed", Before::link_to_file, true, "", 0640},
                      Case{"LinkUnderAChosenNameRefused", Before::link_to_file, false,
                           "is a symbolic link: refused", 0},
                      Case{"Folder", Before::folder, false, "Is a directory", 0},
                      Case{"FolderNamed", Before::folder, true, "Is a directory", 0},
                      Case{"Fifo", Before::fifo, false, "is not a regular file: refused", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Replace, GivingUpLeavesTheTargetAsItWas) {
  TempDir dir;
  dir.write("t", "old\n");
  {
    files::Replacement r;
    ASSERT_EQ(r.open_named(dir.file("t"), false), "");
    ASSERT_EQ(r.write("half a tab"), "");
    r.discard();
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"t"});
    ASSERT_EQ(r.open_named(dir.file("t"), false), "");
    ASSERT_EQ(r.write("half a tab"), "");
  }  // not committed: the destructor gives up
  EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"t"});
  EXPECT_EQ(dir.read("t"), "old\n");

  files::Replacement r;
  EXPECT_EQ(r.open_named(dir.file("no/such/t"), false), std::strerror(ENOENT));
  EXPECT_EQ(r.open_named(dir.file("t/"), false), std::strerror(ENOTDIR));
  EXPECT_EQ(r.open_named(dir.file("u/"), false), std::strerror(EISDIR));  // names a folder
  EXPECT_EQ(r.open_named("", false), std::strerror(ENOENT));
  EXPECT_EQ(r.commit(), std::strerror(EBADF));
}

TEST(Replace, LinksResolvedAndTemporaryNames) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("d/b", dir.file("a").c_str()), 0);
  ASSERT_EQ(::symlink("c", dir.file("d/b").c_str()), 0);  // relative to its own folder
  ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
  std::string target;
  EXPECT_EQ(files::resolve_links(dir.file("a"), target), 0);
  EXPECT_EQ(target, dir.file("d/c"));  // dangling: the file the link would create
  EXPECT_EQ(files::resolve_links(dir.file("loop"), target), ELOOP);

  const std::string first = files::temporary_name("table.csv");
  EXPECT_EQ(first.rfind(".table.csv." + std::to_string(::getpid()) + ".", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
  EXPECT_NE(files::temporary_name("table.csv"), first);
  const std::string longest = files::temporary_name(std::string(255, 'n'));
  EXPECT_LE(longest.size(), 255u);
  EXPECT_EQ(longest.substr(0, 201), std::string(".").append(200, 'n'));
}

}  // namespace
