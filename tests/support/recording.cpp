/*
 * Builds component-file text from generated values, and derives from the same values what a run
 * should print and write. test_values feeds sample_records, and component_file places those
 * records after 46 header records. parse_samples reads such text back through split_records,
 * fields_of and to_sample, while as_samples gives the expected samples from the values directly.
 * expected_table turns three sample vectors into rows through table_row and sample_field, and
 * expect_same_table compares a produced table with it row by row. The console and fatal-report
 * builders join fixed text, and list_dir and folder_contents capture an output folder.
 */
#include "tests/support/recording.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "conversion/run.hpp"
#include "tests/support/process.hpp"

namespace test_support {
namespace {

// Seven header records, the title and 38 more header records fill records 1 to 46, so samples
// start at record 47, which is index 46 when reading back.
constexpr int kFirstSampleRecord = 47;
// Values per sample record, both when writing and when reading back; a record with more fields has
// the rest ignored.
constexpr int kPerRecord = 8;
using conversion::kFieldLen;

}  // namespace

std::string text_field(std::string_view text) {
  // Cut first, then padded with blanks, so the result always has exactly kFieldLen characters,
  // whether `text` is shorter or longer.
  std::string field(text.substr(0, std::min(text.size(), kFieldLen)));
  field.resize(kFieldLen, ' ');
  return field;
}

// Records 9 to 46 are placeholders of three fields each; only the title in record 8 and the
// samples from record 47 on carry test data.
std::string component_file(std::string_view title, const std::vector<std::string>& samples,
                           std::string_view eol, bool last_eol) {
  std::vector<std::string> records;
  for (int r = 1; r <= 7; ++r) records.push_back("HEADER RECORD " + std::to_string(r));
  records.emplace_back(title);
  for (int r = 9; r <= 46; ++r) records.push_back("  " + std::to_string(r) + "   0.000   1.000");
  records.insert(records.end(), samples.begin(), samples.end());
  std::string text;
  for (std::size_t i = 0; i < records.size(); ++i) {
    text += records[i];
    // With last_eol false, only the final record loses its line end; that is record 46 when
    // `samples` is empty.
    if (last_eol || i + 1 < records.size()) text += eol;
  }
  return text;
}

std::vector<double> test_values(int seed, int count) {
  std::vector<double> values;
  for (int k = 0; k < count; ++k) {
    // Unsigned 64-bit arithmetic, so any wrap is defined and the series depends only on seed and
    // k. For seed 0 and k 0: h = 2654435761, and h % 600001 = 31337, giving -268.663.
    std::uint64_t h = (static_cast<std::uint64_t>(k) + 1) * 2654435761u +
                      static_cast<std::uint64_t>(seed) * 40503u;
    // h % 600001 lies in 0..600000, so thousandths spans -300000..300000, which gives values from
    // -300.000 to 300.000.
    long thousandths = static_cast<long>(h % 600001) - 300000;
    // Dividing by 1000 only gives the nearest double, not an exact three-decimal value; as_samples
    // rounds through the printed text so its samples match what was written.
    values.push_back(static_cast<double>(thousandths) / 1000.0);
  }
  return values;
}

std::vector<std::string> sample_records(const std::vector<double>& values) {
  std::vector<std::string> records;
  // Up to eight values per record, so 3000 values give 375 records. Every value from test_values
  // prints in at most 8 characters, so "%10.3f" leaves blanks between fields that fields_of can
  // split on.
  for (std::size_t i = 0; i < values.size(); i += kPerRecord) {
    std::string record;
    for (std::size_t j = i; j < std::min(values.size(), i + kPerRecord); ++j) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%10.3f", values[j]);
      record += buf;
    }
    records.push_back(record);
  }
  return records;
}

std::vector<std::string> split_records(std::string_view text) {
  std::vector<std::string> records;
  std::size_t start = 0;
  // An empty text gives no records, and a final LF gives no empty last record because the loop
  // ends when start reaches the size. For example, "a\r\nb\n" gives "a" and "b". Only one CR
  // directly before each LF is removed.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      records.emplace_back(text.substr(start));
      break;
    }
    std::string_view record = text.substr(start, end - start);
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    records.emplace_back(record);
    start = end + 1;
  }
  return records;
}

std::vector<std::string> fields_of(std::string_view record) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  // Blanks and tabs both separate fields. Runs of them produce no empty fields, and an empty or
  // all-blank record gives no fields at all.
  while (i < record.size()) {
    while (i < record.size() && (record[i] == ' ' || record[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < record.size() && record[i] != ' ' && record[i] != '\t') ++i;
    if (i > start) fields.emplace_back(record.substr(start, i - start));
  }
  return fields;
}

float to_sample(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // EXPECT rather than ASSERT, so the test carries on and whatever strtod produced, 0 when nothing
  // converts, is still returned. The text goes to double first, then to float.
  EXPECT_TRUE(end != text.c_str() && *end == '\0') << "not a number: '" << text << "'";
  return static_cast<float>(value);
}

std::vector<float> parse_samples(std::string_view file_text, int count) {
  std::vector<float> samples;
  std::vector<std::string> records = split_records(file_text);
  // Starts at index 46 (record 47) and stops as soon as `count` samples are taken, even in the
  // middle of a record.
  for (std::size_t r = kFirstSampleRecord - 1;
       r < records.size() && samples.size() < static_cast<std::size_t>(count); ++r) {
    std::vector<std::string> fields = fields_of(records[r]);
    for (std::size_t j = 0; j < fields.size() && j < kPerRecord; ++j) {
      if (samples.size() < static_cast<std::size_t>(count)) samples.push_back(to_sample(fields[j]));
    }
  }
  // A file with fewer samples is filled with zeros up to `count`; a file of only the 46 header
  // records gives `count` zeros.
  samples.resize(static_cast<std::size_t>(count), 0.0f);
  return samples;
}

std::vector<float> as_samples(const std::vector<double>& values) {
  std::vector<float> samples;
  for (double v : values) {
    char buf[64];
    // Three decimals printed and read back give the same float as reading the "%10.3f" field that
    // sample_records wrote, since both texts carry the same digits.
    std::snprintf(buf, sizeof buf, "%.3f", v);
    samples.push_back(to_sample(buf));
  }
  // Pads up to kSamples but never truncates: more than kSamples values are all kept.
  samples.resize(std::max<std::size_t>(samples.size(), kSamples), 0.0f);
  return samples;
}

std::string title_of(std::string_view file_text) {
  std::vector<std::string> records = split_records(file_text);
  // A text with fewer than eight records gets an all-blank title.
  return text_field(records.size() >= 8 ? records[7] : "");
}

std::string sample_field(float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%10.3f", static_cast<double>(value));
  std::string field = buf;
  // A negative value that rounds to zero, such as -0.0004, prints as "    -0.000"; the table shows
  // it without the sign.
  if (field == "    -0.000") field = "     0.000";
  // A value whose text is wider than ten characters, such as 12345678.9 printing as
  // "12345678.900", becomes ten asterisks, so the row keeps its width.
  if (field.size() > 10) field = "**********";
  return field;
}

std::string table_row(int k, float x, float y, float z) {
  const float dt = 0.02f;
  // Both factors have at most 24 significant bits, so their double product is exact and the one
  // rounding to float matches a float multiply. k = 1 gives time 0.000.
  float t =
      static_cast<float>(static_cast<double>(static_cast<float>(k - 1)) * static_cast<double>(dt));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%7.3f", static_cast<double>(t));
  std::string row = buf;
  // A row is the 7-character time plus, for each of the three samples, a comma and a 10-character
  // field, then LF: 41 characters, the kRow of expect_same_table.
  for (float v : {x, y, z}) {
    row += ',';
    row += sample_field(v);
  }
  row += '\n';
  return row;
}

std::string expected_table(const std::vector<float>& x, const std::vector<float>& y,
                           const std::vector<float>& z) {
  std::string table;
  for (int k = 1; k <= kSamples; ++k) {
    auto at = [k](const std::vector<float>& v) {
      // Vectors shorter than kSamples read as 0.0 past their end; values past kSamples are
      // ignored.
      return static_cast<std::size_t>(k - 1) < v.size() ? v[static_cast<std::size_t>(k - 1)] : 0.0f;
    };
    table += table_row(k, at(x), at(y), at(z));
  }
  return table;
}

void expect_same_table(const std::string& table, const std::string& expected) {
  EXPECT_EQ(table.size(), expected.size());
  EXPECT_TRUE(table == expected) << "the table differs from the expected one";
  // Every row is 41 characters as table_row builds it, so rows can be compared at fixed offsets
  // without splitting lines.
  constexpr std::size_t kRow = 41;
  for (std::size_t at = 0; at < table.size() && at < expected.size(); at += kRow) {
    // compare clamps the count at each string's end, so a short last piece still compares.
    // substr(at, kRow - 1) drops the LF from the message, and only the first differing row is
    // reported.
    if (table.compare(at, kRow, expected, at, kRow) != 0) {
      ADD_FAILURE() << "first differing row " << at / kRow + 1 << ":\n  got      '"
                    << table.substr(at, kRow - 1) << "'\n  expected '"
                    << expected.substr(at, kRow - 1) << "'";
      break;
    }
  }
}

std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Unlike split_records, this keeps a CR before the LF and keeps empty lines: "a\n\nb" gives "a",
  // "" and "b".
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

std::string console_opening() {
  return " Program for Reading CDMG-TYpe Strong Motion Data\n"
         "\n"
         " Enter 1st File Name of 3 Components\n"
         " Enter 2nd File Name of 3 Components\n"
         " Enter 3rd File Name of 3 Components\n"
         "  assumed dt & nt =  0.0199999996 3000\n";
}

std::string title_echo(std::string_view title) {
  std::string echo = " ";
  echo += text_field(title);
  echo += '\n';
  return echo;
}

std::string console_prompt() {
  return "\n Enter Output Acceleration File Name (CSV format)\n";
}

std::string console_dialogue(const std::array<std::string, 3>& titles) {
  // The opening, then the three title echoes in component order, then the prompt.
  return console_opening() + title_echo(titles[0]) + title_echo(titles[1]) + title_echo(titles[2]) +
         console_prompt();
}

std::string fatal_report(std::string_view message, std::string_view state, const char* layout,
                         std::string_view lately) {
  std::string report(message);
  report += "\napparent state: ";
  report += state;
  report += "\n";
  // A null layout leaves out the whole last-format line; state and lately are inserted as given.
  if (layout != nullptr) report += std::string("last format: ") + layout + "\n";
  report += "lately ";
  report += lately;
  report += " sequential formatted external IO\n";
  return report;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  EXPECT_NE(dir, nullptr) << "cannot list " << path;
  // When the folder cannot be opened, the test is marked failed but an empty list is still
  // returned, so callers carry on.
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no guaranteed order; sorting makes the list comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> folder_contents(const std::string& path) {
  std::map<std::string, std::string> files;
  // Keys come sorted from list_dir; each entry is read whole through read_file, which fails the
  // test when it cannot.
  for (const std::string& name : list_dir(path)) files[name] = read_file(path + "/" + name);
  return files;
}

}  // namespace test_support
