// The real V3 files beside the repository (three files and the twenty V3 members of a 1992
// distribution zip) through the reader and the table writer, against tables built here by a
// reading of their own: records split at LF, fields cut by position, dampings split at blanks,
// digits copied. Skipped, with the reason, when the files are absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip.hpp"
#include "formats/kinds.hpp"
#include "tests/support/process.hpp"
#include "tests/v3/v3_file.hpp"
#include "v3/reader.hpp"
#include "v3/table.hpp"

namespace {

using v3_test::cell;

std::string data_dir() {
  return test_support::shared_data_dir();
}

bool present(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A file or a zip member: its name in the table's source column and its bytes.
struct Input {
  std::string source;
  std::string bytes;
};

std::vector<std::string> split(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) lf = bytes.size();
    std::string r(bytes.substr(at, lf - at));
    if (!r.empty() && r.back() == '\r') r.pop_back();
    records.push_back(r);
    at = lf + 1;
  }
  return records;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = s.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = std::min(s.find(' ', at), s.size());
    out.push_back(s.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string collapsed(const std::string& s) {
  std::string out;
  for (const std::string& w : words(s)) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A cell with a comma or a double quote in double quotes, its quotes doubled (RFC 4180).
std::string quoted(const std::string& s) {
  if (s.find_first_of(",\"") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The first line where two tables differ, both versions, or "" when they are the same.
std::string first_difference(const std::string& got, const std::string& want) {
  const std::vector<std::string> a = split(got);
  const std::vector<std::string> b = split(want);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)";
    const std::string y = i < b.size() ? b[i] : "(none)";
    if (x != y) return "line " + std::to_string(i + 1) + ":\n  got  " + x + "\n  want " + y;
  }
  return got == want ? "" : "line ends differ";
}

// What a file's table rows must be, and how many, by the test's own reading of the layout.
struct Expected {
  std::string rows;
  std::size_t count = 0;
  std::size_t channels = 0;
  std::size_t without_fas = 0;
};

Expected expected_of(const Input& in) {
  const std::vector<std::string> r = split(in.bytes);
  Expected e;
  std::size_t b = 0;  // index of the block's title
  while (b < r.size() && !words(r[b]).empty()) {
    // Slot i of the list whose first record is index `first`: fields of ten columns.
    const auto slot = [&](std::size_t first, std::size_t i) {
      return cell(r.at(first + i / 8).substr(10 * (i % 8), 10));
    };
    const std::size_t periods = std::stoul(r.at(b + 34).substr(15, 5));
    const std::string title = r.at(b);
    const std::size_t open = title.find('(');
    if (title[open + 1] != '*') {
      EXPECT_EQ(std::stoul(title.substr(open + 1)), periods) << title;
    }
    const std::vector<std::string> dampings = words(r.at(b + 50));
    EXPECT_EQ(std::stoul(r.at(b + 34).substr(20, 5)), dampings.size());
    bool fas = false;
    for (std::size_t i = 0; i < 100; ++i) {
      const std::string v = slot(b + 65, i);
      fas = fas || v.substr(0, v.find('E')).find_first_of("123456789") != std::string::npos;
    }
    e.without_fas += !fas;
    const std::string lead = quoted(in.source) + "," + quoted(collapsed(r.at(b + 8))) + ",";
    for (std::size_t d = 0; d < dampings.size(); ++d) {
      for (std::size_t i = 0; i < periods; ++i) {
        e.rows += lead + cell(dampings[d]) + "," + slot(b + 51, i) + ",";
        e.rows += fas ? slot(b + 65, i) : "";
        for (std::size_t s = 0; s < 7; ++s) {
          e.rows += ',';
          e.rows += slot(b + 79 + 92 * d + 13 * s, i);
        }
        e.rows += "\n";
        ++e.count;
      }
    }
    b += 79 + 92 * dampings.size();
    EXPECT_EQ(r.at(b - 1).substr(0, 2), "/&");
    ++e.channels;
  }
  return e;
}

std::vector<Input> files() {
  std::vector<Input> in;
  for (const char* name : {"CE89146.V3", "MTWILSON.V3", "hayward2021_chan001.v3"}) {
    in.push_back({name, test_support::read_file(data_dir() + "/v3/" + name)});
  }
  return in;
}

constexpr char kZip[] = "petrolia_25apr1992_ce89324p.zip";

// The members of the distribution zip, in the archive's order, by the project's zip reader.
std::vector<Input> members(bool v3_only) {
  const std::string bytes = test_support::read_file(data_dir() + "/v2/" + kZip);
  std::string error;
  auto zip = archive::Zip::open_memory(bytes, error);
  EXPECT_TRUE(zip) << error;
  std::vector<Input> in;
  if (!zip) return in;
  archive::Buffer buffer;
  for (const archive::Entry& e : zip->entries(error)) {
    if (v3_only && e.name.substr(e.name.size() - 3) != ".V3") continue;
    EXPECT_EQ(zip->extract(e, buffer), "");
    in.push_back({std::string(kZip) + "/" + e.name, std::string(buffer.view())});
  }
  EXPECT_EQ(error, "");
  return in;
}

std::string table_of(const std::vector<v3::Source>& sources) {
  v3::SpectraWriter writer(sources);
  std::string out;
  while (!writer.done()) writer.append(out, 1 << 16);
  return out;
}

#define SKIP_WITHOUT_DATA()                                                 \
  if (!present(data_dir() + "/v3") || !present(data_dir() + "/v2/" + kZip)) \
  GTEST_SKIP() << "no real V3 files at " << data_dir() << "/v3 and " << data_dir() << "/v2/" << kZip

TEST(RealV3, EveryFileAndMemberGivesItsOwnDigits) {
  SKIP_WITHOUT_DATA();
  std::vector<Input> inputs = files();
  const std::vector<Input> zipped = members(true);
  ASSERT_EQ(zipped.size(), 20u);
  inputs.insert(inputs.end(), zipped.begin(), zipped.end());
  struct Count {
    std::size_t rows, channels, without_fas;
  };
  // Measured on the files: 3 channels x 78 periods x 1 damping; 3 x 65 x 5; 1 x 78 x 1; each
  // member 1 x 74 x 5. The 2012 and 2021 files have no Fourier amplitudes.
  const Count counts[] = {{234, 3, 3}, {975, 3, 0}, {78, 1, 1}};
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const Input& in = inputs[k];
    SCOPED_TRACE(in.source);
    EXPECT_EQ(formats::kind_of(in.bytes), formats::Kind::v3);
    const v3::Spectra s = v3::read_v3(in.bytes);
    ASSERT_FALSE(s.refusal) << s.refusal->record << ": " << s.refusal->what;
    const Expected e = expected_of(in);
    const Count want = k < 3 ? counts[k] : Count{370, 1, 0};
    EXPECT_EQ(e.count, want.rows);
    EXPECT_EQ(e.channels, want.channels);
    EXPECT_EQ(e.without_fas, want.without_fas);
    EXPECT_EQ(s.channels.size(), want.channels);
    const std::string table = table_of({{in.source, &s}});
    EXPECT_EQ(first_difference(table, std::string(v3::header_row()) + e.rows), "");
  }
}

// Rows checked by eye against the files: the first row of 2012 (no FAS, one damping), a row of
// 1988 with blank exponent signs, the last row of that file, a 2021 channel line with its
// location, a member of the zip with a comma in its channel line.
TEST(RealV3, RowsAsReadByEye) {
  SKIP_WITHOUT_DATA();
  std::vector<Input> inputs = files();
  const std::vector<Input> zipped = members(true);
  inputs.insert(inputs.end(), zipped.begin(), zipped.end());
  std::vector<v3::Spectra> spectra;
  spectra.reserve(inputs.size());
  std::vector<v3::Source> sources;
  for (const Input& in : inputs) {
    spectra.push_back(v3::read_v3(in.bytes));
    ASSERT_FALSE(spectra.back().refusal) << in.source;
    sources.push_back({in.source, &spectra.back()});
  }
  const std::string table = table_of(sources);
  const std::vector<std::string> rows = split(table);
  ASSERT_EQ(rows.size(), 1u + 234 + 975 + 78 + 20 * 370);
  EXPECT_EQ(rows[0] + "\n", v3::header_row());
  EXPECT_EQ(rows[1],
            "CE89146.V3,Chan 1: 360 Deg,0.050,0.040,,0.131E-02,0.566E-01,0.838E-01,0.206E+00,"
            "0.306E+02,0.306E+02,0.306E+02");
  EXPECT_EQ(rows[1 + 234 + 1],
            "MTWILSON.V3,CHAN 1: 90 DEG,0.000,0.042,0.720E+00,0.571E-02,0.775E+00,0.331E+00,"
            "0.854E+00,0.497E+01,0.196E+02,0.497E+01");
  EXPECT_EQ(rows[234 + 975],
            "MTWILSON.V3,CHAN 3: 0 DEG,0.200,2.800,0.787E+00,0.272E+00,0.187E+01,0.610E-02,"
            "0.610E+00,0.334E+01,0.308E+01,0.308E+01");
  EXPECT_EQ(
      rows[1 + 234 + 975].rfind(
          "hayward2021_chan001.v3,Chan 1: Up Location: Abutment 1,0.050,0.040,,0.415E-03,", 0),
      0u);
  std::size_t quoted = 0;
  for (const std::string& row : rows) {
    quoted += row.find(",\"CHAN 1: 360 DEG (STA CHN: 9) LOCATION: DECK, ") != std::string::npos;
  }
  EXPECT_EQ(quoted, 5u * 74u);
}

// Only V3 files look like V3 files: every other real file (V1, V2, COSMOS, PEER, other kinds)
// and the V2 members of the zip are something else.
TEST(RealV3, TheSignatureFitsTheV3FilesOnly) {
  SKIP_WITHOUT_DATA();
  std::size_t v3_files = 0;
  std::size_t others = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const std::string bytes = test_support::read_file(path);
    const bool in_v3 = entry.path().parent_path().filename() == "v3";
    EXPECT_EQ(v3::looks_like(bytes), in_v3);
    EXPECT_EQ(formats::kind_of(bytes) == formats::Kind::v3, in_v3);
    (in_v3 ? v3_files : others) += 1;
  }
  EXPECT_EQ(v3_files, 3u);
  EXPECT_GT(others, 10u);
  std::size_t v2_members = 0;
  for (const Input& m : members(false)) {
    SCOPED_TRACE(m.source);
    const bool v3 = m.source.substr(m.source.size() - 3) == ".V3";
    EXPECT_EQ(formats::kind_of(m.bytes), v3 ? formats::Kind::v3 : formats::Kind::v2);
    v2_members += !v3;
  }
  EXPECT_EQ(v2_members, 20u);
}

}  // namespace
