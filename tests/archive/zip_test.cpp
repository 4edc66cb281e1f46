// Zip archives read in memory and from files: recognition, member kinds and paths, members in
// natural order, nested archives, and damaged, unsupported or hostile archives.
#include "archive/zip.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/members.hpp"
#include "synthetic/raw_zip.hpp"
#include "synthetic/zip_writer.hpp"
#include "tests/support/process.hpp"

namespace {

using archive::Kind;
using synthetic::RawZip;
using synthetic::ZipMember;
using test_support::TempDir;

// The bytes of an archive of `members`, written by the zip library.
std::string zip_bytes(const std::vector<ZipMember>& members) {
  TempDir dir;
  EXPECT_EQ(synthetic::write_zip(dir.file("a.zip"), members), "");
  return dir.read("a.zip");
}

// Every leaf of an archive in memory: "display|path|error|bytes" per leaf, or the open error.
// With `extract` false the bytes are not read. The walk stops where `budget` (by default that of
// the archive's size) is passed.
std::vector<std::string> leaves_of(const std::string& bytes, bool extract = true,
                                   archive::Budget* given = nullptr) {
  std::string error;
  auto zip = archive::Zip::open_memory(bytes, error);
  if (!zip) return {"open: " + error};
  std::vector<std::string> out;
  archive::Buffer scratch;
  archive::Budget own(bytes.size(), archive::kDefaultMaxRatio);
  archive::Budget& budget = given != nullptr ? *given : own;
  std::vector<archive::Entry> entries = zip->entries(error);
  archive::sort_naturally(entries);
  for (const archive::Entry& e : entries) {
    if (!archive::walk_member(*zip, e, "R.zip", "", extract, scratch, budget,
                              [&](const archive::Leaf& leaf) {
                                out.push_back(leaf.display + "|" + leaf.path + "|" + leaf.error +
                                              "|" + std::string(leaf.bytes));
                                return true;
                              })) {
      break;
    }
  }
  if (!error.empty()) out.push_back("entries: " + error);
  return out;
}

TEST(Zip, RecognisedByFirstBytes) {
  EXPECT_TRUE(archive::is_zip(std::string("PK\x03\x04rest", 8)));
  EXPECT_TRUE(archive::is_zip(std::string("PK\x05\x06", 4)));
  EXPECT_FALSE(archive::is_zip("PK\x03"));
  EXPECT_FALSE(archive::is_zip("Corrected accelerogram"));
  EXPECT_FALSE(archive::is_zip(""));
}

TEST(Zip, KindsPathsAndNames) {
  struct Row {
    const char* name;
    Kind kind;
    const char* path;  // safe_path, or "!" when refused
    const char* stem;  // without_extension of the path
  };
  const Row rows[] = {
      {"CHAN1.V2", Kind::record, "CHAN1.V2", "CHAN1"},
      {"sub/chan2.v2", Kind::record, "sub/chan2.v2", "sub/chan2"},
      {"./a//b\\C.V2", Kind::record, "a/b/C.V2", "a/b/C"},
      {"CHAN1.V1", Kind::record, "CHAN1.V1", "CHAN1"},
      {"CHAN1.V3", Kind::record, "CHAN1.V3", "CHAN1"},
      {"X.acc.V2c", Kind::record, "X.acc.V2c", "X.acc"},
      {"RSN1.at2", Kind::record, "RSN1.at2", "RSN1"},
      {"notes.txt", Kind::other, "notes.txt", "notes"},
      {"INNER.ZIP", Kind::zip, "INNER.ZIP", "INNER"},
      {"dir.v2/", Kind::other, "dir.v2", "dir"},
      {"a.b/NAME", Kind::other, "a.b/NAME", "a.b/NAME"},
      {"..name.V2", Kind::record, "..name.V2", "..name"},
      {"...zip", Kind::zip, "...zip", "...zip"},
      {"a/..V2", Kind::record, "a/..V2", "a/..V2"},
      {"/etc/x.V2", Kind::record, "!", ""},
      {"C:/x.V2", Kind::record, "!", ""},
      {"../x.V2", Kind::record, "!", ""},
      {"a/../../x.V2", Kind::record, "!", ""},
      {"a\\..\\x.V2", Kind::record, "!", ""},
      {"./", Kind::other, "!", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(archive::kind_of(row.name), row.kind);
    std::string error;
    std::string path = archive::safe_path(row.name, error);
    if (std::string(row.path) == "!") {
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(path, row.path);
      EXPECT_EQ(archive::without_extension(path), row.stem);
    }
  }
  std::string error;
  archive::safe_path(std::string("a\0b.V2", 6), error);
  EXPECT_FALSE(error.empty());
}

// Natural order: the order a person lists the files in, whatever order the archive stores them.
TEST(Zip, NaturalOrderOfNames) {
  struct Row {
    const char* before;
    const char* after;
  };
  const Row rows[] = {
      {"CHAN2.V2", "CHAN10.V2"},  // digits as numbers
      {"CHAN9.V2", "CHAN10.V2"},
      {"CHAN1.V2", "CHAN1.V3"},
      {"chan3.v2", "CHAN4.V2"},   // letters without regard to case
      {"CHAN2.V2", "CHAN02.V2"},  // the same number: fewer leading zeros first
      {"CHAN02.V2", "CHAN003.V2"},
      {"CHAN002.V2", "CHAN3.V2"},  // a number first, its zeros only break ties
      {"a01b.V2", "a1c.V2"},       // ... ties of the whole name
      {"CHAN.V2", "chan.V2"},      // the same but for case: byte order
      {"sub/X.V2", "sub2/A.V2"},   // component by component
      {"sub/X.V2", "sub-a/A.V2"},  // '/' ends a component before any character
      {"a\\z.V2", "a/zz.V2"},      // '\\' separates as '/' does
      {"A/B.V2", "A.V2"},          // the shorter component first ("A" before "A.V2")
      {"x99999999999999999999.V2", "x100000000000000000000.V2"},  // beyond any integer type
      {"x0.V2", "x00.V2"},
      {"2.V2", "a.V2"},  // digits before letters
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.before) + " < " + row.after);
    EXPECT_LT(archive::natural_compare(row.before, row.after), 0);
    EXPECT_GT(archive::natural_compare(row.after, row.before), 0);
    EXPECT_EQ(archive::natural_compare(row.before, row.before), 0);
  }

  // The archive's order (as a distribution zip stores CHAN1, CHAN10 ... CHAN19, CHAN2, CHAN20 ...)
  // becomes the natural one; names equal byte for byte keep the archive's order.
  std::vector<archive::Entry> entries;
  for (const char* name : {"CHAN1.V2", "CHAN10.V2", "CHAN11.V2", "CHAN2.V2", "CHAN20.V2",
                           "CHAN3.V2", "chan3.v2", "CHAN3.V2"}) {
    entries.push_back({name, 0, 0, entries.size()});
  }
  archive::sort_naturally(entries);
  std::vector<std::string> order;
  for (const archive::Entry& e : entries) order.push_back(e.name + "#" + std::to_string(e.number));
  EXPECT_EQ(order,
            (std::vector<std::string>{"CHAN1.V2#0", "CHAN2.V2#3", "CHAN3.V2#5", "CHAN3.V2#7",
                                      "chan3.v2#6", "CHAN10.V2#1", "CHAN11.V2#2", "CHAN20.V2#4"}));
}

TEST(Zip, MembersInNaturalOrderNestedAndSkipped) {
  std::string inner = zip_bytes({{"B10.V2", "inner b10", true},
                                 {"B.V3", "spectra", true},
                                 {"A.V2", "inner a", true},
                                 {"B9.V2", "inner b9", true}});
  std::string deep = zip_bytes({{"deep/IN.zip", inner, false}});
  std::string outer = zip_bytes({{"CHAN2.V2", "two", true},
                                 {"CHAN1.V2", "one", false},
                                 {"CHAN1.V3", "spectra", true},
                                 {"photo.jpg", "\xff\xd8", true},
                                 {"docs/", "", false},
                                 {"INNER.zip", inner, true},
                                 {"pics.zip", zip_bytes({{"p.jpg", "x", true}}), true},
                                 {"sub/NEST.ZIP", deep, true}});
  std::vector<std::string> expected = {
      "R.zip/CHAN1.V2|CHAN1||one",
      "R.zip/CHAN1.V3|CHAN1||spectra",  // record files of every kind are looked at
      "R.zip/CHAN2.V2|CHAN2||two",
      "R.zip/INNER.zip/A.V2|INNER/A||inner a",
      "R.zip/INNER.zip/B.V3|INNER/B||spectra",
      "R.zip/INNER.zip/B9.V2|INNER/B9||inner b9",
      "R.zip/INNER.zip/B10.V2|INNER/B10||inner b10",
      "R.zip/sub/NEST.ZIP/deep/IN.zip/A.V2|sub/NEST/deep/IN/A||inner a",
      "R.zip/sub/NEST.ZIP/deep/IN.zip/B.V3|sub/NEST/deep/IN/B||spectra",
      "R.zip/sub/NEST.ZIP/deep/IN.zip/B9.V2|sub/NEST/deep/IN/B9||inner b9",
      "R.zip/sub/NEST.ZIP/deep/IN.zip/B10.V2|sub/NEST/deep/IN/B10||inner b10",
  };
  EXPECT_EQ(leaves_of(outer), expected);

  // An archive without members (its end record alone, or with a comment) is read as empty, on
  // its own and nested, not as damaged.
  const std::string empty = zip_bytes({});
  ASSERT_EQ(empty.size(), 22u);
  EXPECT_EQ(leaves_of(empty), std::vector<std::string>{});
  std::string commented = empty;
  commented[20] = 2;
  EXPECT_EQ(leaves_of(commented + "hi"), std::vector<std::string>{});
  EXPECT_EQ(leaves_of(zip_bytes({{"E.zip", empty, true}})), std::vector<std::string>{});

  // The same archive read from a file gives the same entries.
  TempDir dir;
  dir.write("o.zip", outer);
  int fd = open(dir.file("o.zip").c_str(), O_RDONLY);
  std::string error;
  auto zip = archive::Zip::open_file(fd, error);
  ASSERT_TRUE(zip) << error;
  std::vector<archive::Entry> entries = zip->entries(error);
  ASSERT_EQ(entries.size(), 8u);
  archive::Buffer out;
  EXPECT_EQ(entries[1].name, "CHAN1.V2");  // listed in the archive's order
  EXPECT_EQ(zip->extract(entries[1], out), "");
  EXPECT_EQ(out.view(), "one");
  zip.reset();
  close(fd);
}

TEST(Zip, DamagedHostileAndUnsupportedArchivesAreRefused) {
  std::string text(5000, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + i * 7 % 10);
  std::string stored = zip_bytes({{"S.V2", text, false}});
  std::string bad_crc = stored;
  bad_crc[bad_crc.find("0123") + 100] ^= 1;  // inside the stored data
  EXPECT_EQ(leaves_of(bad_crc),
            std::vector<std::string>{"R.zip/S.V2|S|damaged member: CRC mismatch|"});

  std::string deflated = zip_bytes({{"D.V2", text, true}});
  std::string bad_data = deflated;
  for (std::size_t i = 40; i < 60; ++i) bad_data[i] = '\xff';  // the compressed stream
  std::vector<std::string> leaves = leaves_of(bad_data);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_NE(leaves[0].find("R.zip/D.V2|D|damaged member"), std::string::npos) << leaves[0];

  // A compressed size larger than the whole archive (the sizes left unchecked in the local
  // header by its data-descriptor flag) is refused before any memory is taken for it.
  std::string forged = deflated;
  const std::size_t central = forged.find("PK\x01\x02");
  forged[6] |= 8;
  forged[central + 8] |= 8;
  for (std::size_t i = 20; i < 28; ++i) forged[central + i] = i % 4 == 3 ? '\x7f' : '\xff';
  EXPECT_EQ(
      leaves_of(forged),
      std::vector<std::string>{"R.zip/D.V2|D|damaged member: its stated size cannot be right|"});

  std::string cut = deflated.substr(0, deflated.size() - 30);  // the end record is gone
  EXPECT_EQ(leaves_of(cut), std::vector<std::string>{
                                "open: damaged archive: its central directory cannot be read"});

  std::string method = stored;  // compression method 12 in both headers
  method[8] = 12;
  method[method.find("PK\x01\x02") + 10] = 12;
  leaves = leaves_of(method);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_NE(leaves[0].find("compression method 12 is not supported"), std::string::npos);

  std::string encrypted = stored;  // the encryption flag in the central directory
  encrypted[encrypted.find("PK\x01\x02") + 8] |= 1;
  EXPECT_EQ(leaves_of(encrypted),
            std::vector<std::string>{"R.zip/S.V2|S|encrypted member: not supported|"});

  std::string hostile = zip_bytes({{"../up.V2", "x", true}, {"/abs.V2", "x", true}});
  EXPECT_EQ(leaves_of(hostile),
            (std::vector<std::string>{
                "R.zip//abs.V2||absolute member path: refused|",
                "R.zip/../up.V2||member path climbs out of the archive with '..': refused|"}));

  std::string damaged_inner = zip_bytes({{"IN.zip", "PK\x03\x04 not really", true}});
  leaves = leaves_of(damaged_inner);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_NE(leaves[0].find("R.zip/IN.zip|IN|damaged archive"), std::string::npos) << leaves[0];

  std::string nested = zip_bytes({{"L.V2", "leaf", true}});
  for (int i = 0; i < archive::kMaxNesting; ++i) nested = zip_bytes({{"N.zip", nested, true}});
  leaves = leaves_of(nested);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_NE(leaves[0].find("nested more than 8 deep"), std::string::npos) << leaves[0];
}

// The entries of an archive in memory as "name" each, or "error: ..." last when listing fails.
std::vector<std::string> listing_of(const std::string& bytes) {
  std::string error;
  auto zip = archive::Zip::open_memory(bytes, error);
  if (!zip) return {"open: " + error};
  std::vector<std::string> out;
  for (const archive::Entry& e : zip->entries(error)) out.push_back(e.name);
  if (!error.empty()) out.push_back("error: " + error);
  return out;
}

// Central records that share the bytes of one member (the overlapping zip bomb) are refused as a
// whole before anything is inflated; members that merely touch are not.
TEST(Zip, OverlappingMembersAreRefused) {
  const std::string leaf = "leaf text";
  const std::string refusal = "error: damaged or hostile archive: members 1 and 2 overlap: refused";
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::string> listing;
  };
  std::vector<Row> rows;
  {
    RawZip z;  // eight records, one member
    std::uint64_t at = z.add_local("A.V2", leaf);
    for (int i = 0; i < 8; ++i) z.add_central("A.V2", leaf, at);
    rows.push_back({"eight records of one member", z.finish(), {refusal}});
  }
  {
    RawZip z;  // B's header and data lie inside A's data
    const std::string inner = RawZip::local_member("B.V2", leaf);
    std::uint64_t a = z.add_local("A.V2", inner);
    z.add_central("A.V2", inner, a);
    z.add_central("B.V2", leaf, a + 30 + 4);
    rows.push_back({"one member inside another", z.finish(), {refusal}});
  }
  {
    RawZip z;  // the same, listed the other way round, behind a good member
    z.add("C.V2", leaf);
    const std::string inner = RawZip::local_member("B.V2", leaf);
    std::uint64_t a = z.add_local("A.V2", inner);
    z.add_central("B.V2", leaf, a + 30 + 4);
    z.add_central("A.V2", inner, a);
    rows.push_back({"listed in reverse",
                    z.finish(),
                    {"error: damaged or hostile archive: members 2 and 3 overlap: refused"}});
  }
  {
    RawZip z;  // the last byte of A's data is the first of B's header
    const std::string a = RawZip::local_member("A.V2", leaf + "P");
    z.add_bytes(a.substr(0, a.size() - 1));
    std::uint64_t b = z.add_local("B.V2", leaf);
    z.add_central("A.V2", leaf + "P", 0);
    z.add_central("B.V2", leaf, b);
    rows.push_back({"one byte shared", z.finish(), {refusal}});
  }
  {
    RawZip z;  // members end to end, one of them empty
    z.add("A.V2", leaf);
    z.add("E.V2", "");
    z.add("B.V2", leaf);
    rows.push_back({"touching members", z.finish(), {"A.V2", "E.V2", "B.V2"}});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(listing_of(row.bytes), row.listing);
  }

  // A nested archive whose members overlap is that member's refusal.
  RawZip bomb;
  std::uint64_t at = bomb.add_local("A.V2", leaf);
  bomb.add_central("A.V2", leaf, at);
  bomb.add_central("A.V2", leaf, at);
  std::string outer = zip_bytes({{"OK.V2", "good", true}, {"IN.zip", bomb.finish(), true}});
  EXPECT_EQ(leaves_of(outer),
            (std::vector<std::string>{
                "R.zip/IN.zip|IN|damaged or hostile archive: members 1 and 2 overlap: refused|",
                "R.zip/OK.V2|OK||good"}));  // in natural order
}

// zip64 records, which the zip library reads wrongly on 64-bit systems (sizes and offsets are
// left at their 32-bit marks), refuse the archive in one message; a zip64 extra field in a local
// header alone, with the central directory exact, is read.
TEST(Zip, Zip64ArchivesAreRefusedInOneMessage) {
  const std::string text = "a V2 file in a zip64 archive";
  RawZip z64;
  z64.add("A.V2", text, true);
  const std::string zip64 = z64.finish(true);
  EXPECT_EQ(listing_of(zip64), std::vector<std::string>{"error: zip64 archive: not supported"});
  EXPECT_EQ(leaves_of(zip_bytes({{"IN.zip", zip64, true}})),
            std::vector<std::string>{"R.zip/IN.zip|IN|zip64 archive: not supported|"});

  RawZip local_only;
  local_only.add_central("A.V2", text, local_only.add_local("A.V2", text, true));
  EXPECT_EQ(leaves_of(local_only.finish()), std::vector<std::string>{"R.zip/A.V2|A||" + text});

  // An archive over 4 GiB has zip64 records: refused from its size, before the library reads
  // it. The file is sparse: only its end record takes room.
  TempDir dir;
  RawZip empty;
  const std::string end = empty.finish();
  {
    std::ofstream big(dir.file("big.zip"), std::ios::binary);
    big.seekp((std::streamoff{1} << 32) + 100);
    big << end;
  }
  int fd = open(dir.file("big.zip").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string error;
  EXPECT_FALSE(archive::Zip::open_file(fd, error));
  EXPECT_EQ(error, "zip64 archive: not supported");
  close(fd);
}

// Sets the 32-bit little-endian field at `at`.
void set_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// What is inflated from one archive, its nested archives' members included, is bounded: a
// member whose stated size would pass the bound is refused before any of it is inflated, and the
// walk stops there. Without extraction the V2 members count at their stated sizes all the same,
// so that a listing refuses what converting would.
TEST(Zip, InflatedBytesAreBoundedByTheArchiveSize) {
  archive::Budget small(10, 3);
  EXPECT_TRUE(small.take(30));
  EXPECT_FALSE(small.passed());
  EXPECT_FALSE(small.take(1));
  EXPECT_TRUE(small.passed());
  archive::Budget huge(UINT64_MAX / 2, 3);  // the product saturates
  EXPECT_TRUE(huge.take(UINT64_MAX - 1));
  EXPECT_EQ(small.refusal(),
            "members would inflate to more than 3 times the archive's size (see --max-ratio): "
            "refused");

  const std::string a(1000, 'a');
  const std::string b(2000, 'b');
  const std::string inner = zip_bytes({{"B.V2", b, true}});
  const std::string outer = zip_bytes({{"A.V2", a, true}, {"IN.zip", inner, false}});
  const std::uint64_t total = a.size() + inner.size() + b.size();
  const std::string refusal = archive::Budget(1, 1).refusal();
  struct Row {
    std::uint64_t budget;
    std::vector<std::string> leaves;
  };
  const Row rows[] = {
      {total, {"R.zip/A.V2|A||", "R.zip/IN.zip/B.V2|IN/B||"}},
      {total - 1, {"R.zip/A.V2|A||", "R.zip/IN.zip/B.V2|IN/B|" + refusal + "|"}},
      {a.size() + inner.size() - 1, {"R.zip/A.V2|A||", "R.zip/IN.zip|IN|" + refusal + "|"}},
      {a.size() - 1, {"R.zip/A.V2|A|" + refusal + "|"}},
  };
  for (const Row& row : rows) {
    for (bool extract : {true, false}) {
      SCOPED_TRACE(std::to_string(row.budget) + (extract ? " extracted" : " listed"));
      archive::Budget budget(row.budget, 1);
      std::vector<std::string> leaves = leaves_of(outer, extract, &budget);
      for (std::string& leaf : leaves) {  // the bytes themselves are not the point here
        if (leaf.size() > 100) leaf.erase(leaf.rfind('|') + 1);
      }
      EXPECT_EQ(leaves, row.leaves);
      EXPECT_EQ(budget.passed(), row.budget < total);
    }
  }

  // A member stated smaller than it is inflates no further than its stated size: it is refused
  // as damaged, having taken only that.
  std::string lying = zip_bytes({{"L.V2", std::string(100000, '0'), true}});
  set_u32(lying, 22, 100);
  set_u32(lying, lying.find("PK\x01\x02") + 24, 100);
  archive::Budget exact(100, 1);
  EXPECT_EQ(leaves_of(lying, true, &exact),
            std::vector<std::string>{"R.zip/L.V2|L|damaged member: CRC mismatch|"});
  EXPECT_FALSE(exact.passed());
}

TEST(Buffer, ReservedRoomKeepsTheContentAndLaterGrowthInPlace) {
  // Below and above the size taken in huge pages, and from a buffer that already has room.
  for (std::size_t n : {std::size_t{100}, archive::kHugeRoom, 3 * archive::kHugeRoom + 5}) {
    SCOPED_TRACE(n);
    archive::Buffer buffer;
    buffer.resize(3);
    std::memcpy(buffer.data(), "abc", 3);
    buffer.reserve(n);
    EXPECT_EQ(buffer.view(), "abc");
    const char* room = buffer.data();
    buffer.resize(n);
    EXPECT_EQ(buffer.data(), room);
    EXPECT_EQ(buffer.view().substr(0, 3), "abc");
    buffer.data()[n - 1] = 'z';  // the whole room can be written
    buffer.resize(0);
    buffer.reserve(1);  // less than the room: nothing moves
    buffer.resize(n);
    EXPECT_EQ(buffer.data(), room);
  }
}

}  // namespace
