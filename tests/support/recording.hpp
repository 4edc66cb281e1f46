// Test support: component files built from records, the samples of a component file, and the
// console text, table and fatal report that a run is expected to produce. Everything here is
// computed from the text of the files with the C library, independently of the program's code.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// The component files the program reads, in the order it reads them.
inline constexpr std::array<const char*, 3> kComponentNames = {"KTZ-N00.txt", "KTZ-N90.txt",
                                                               "KTZ-UP.txt"};
/// Samples per component and rows of the table.
inline constexpr int kSamples = 3000;

/// A component file: 7 header records, the title record, 38 header records, then `samples`.
/// Every record ends with `eol`, except the last one when `last_eol` is false.
std::string component_file(std::string_view title, const std::vector<std::string>& samples,
                           std::string_view eol = "\n", bool last_eol = true);

/// `count` values with three decimals between -300 and 300, a different series per seed.
std::vector<double> test_values(int seed, int count = kSamples);

/// Sample records of eight values each (the last one may hold fewer), every value "%10.3f".
std::vector<std::string> sample_records(const std::vector<double>& values);

/// The records of a text: split at LF, a CR directly before the LF dropped; a last record
/// without a line end is kept.
std::vector<std::string> split_records(std::string_view text);

/// The blank-separated fields of one record.
std::vector<std::string> fields_of(std::string_view record);

/// A decimal text converted with strtod and rounded to single precision; the whole text must be
/// a number.
float to_sample(const std::string& text);

/// The first `count` samples of a component file: the values of records 47 on, at most eight
/// taken from each record, each through to_sample; 0.0 for samples the file does not hold.
std::vector<float> parse_samples(std::string_view file_text, int count = kSamples);

/// `values` through to_sample of their "%.3f" text, followed by zeros up to kSamples.
std::vector<float> as_samples(const std::vector<double>& values);

/// `text` cut or padded with blanks to the 80 characters of a text field (names, titles, the
/// answer).
std::string text_field(std::string_view text);

/// Record 8 of a component file cut or padded with blanks to 80 characters.
std::string title_of(std::string_view file_text);

/// A sample as the table shows it: "%10.3f", a negative value that rounds to zero without its
/// sign, ten asterisks when the text does not fit.
std::string sample_field(float value);
/// Row k (from 1): the time (k - 1) * 0.02 in single precision as "%7.3f", then the three samples.
std::string table_row(int k, float x, float y, float z);
/// The whole table of kSamples rows.
std::string expected_table(const std::vector<float>& x, const std::vector<float>& y,
                           const std::vector<float>& z);

/// The console lines before the first title echo.
/// Expects `table` to equal `expected`, naming the first row that differs.
void expect_same_table(const std::string& table, const std::string& expected);

/// `s` with line ends, carriage returns and tabs shown as \n, \r and \t, for test messages.
std::string printable(const std::string& s);

/// Lines of `text` without their line ends (nothing removed before them); a last line without
/// one is kept.
std::vector<std::string> lines_of(const std::string& text);

std::string console_opening();
/// The echo of a title record: one blank and the title cut or padded to 80 characters.
std::string title_echo(std::string_view title);
/// The console lines after the third title echo: an empty line and the prompt.
std::string console_prompt();
/// The whole dialogue of a run that reads all three components.
std::string console_dialogue(const std::array<std::string, 3>& titles);

/// A fatal report: the message line, "apparent state: " + `state`, the last-format line when
/// `layout` is not null, and "lately <lately> sequential formatted external IO".
std::string fatal_report(std::string_view message, std::string_view state, const char* layout,
                         std::string_view lately);

/// The names in a folder, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);
/// Every file of a folder with its content.
std::map<std::string, std::string> folder_contents(const std::string& path);

}  // namespace test_support
