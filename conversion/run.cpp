/*
 * Runs the conversion with its inputs set in the code. The prompts for the three component names
 * are written to the console, yet the names, dt and nt are assigned here rather than read. Each
 * component goes into its own file-scope array of kSampleCapacity floats. One line of standard
 * input then names the output, and write_table writes nt rows from the three arrays.
 */
#include "conversion/run.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "conversion/component.hpp"
#include "conversion/table.hpp"
#include "recordio/statements.hpp"
#include "recordio/units.hpp"

namespace conversion {

using namespace recordio;

namespace {

// The run's data lives for the whole process. Sample k of a component is element k - 1.
TextField infile1;
TextField infile2;
TextField infile3;
TextField line;
float dt;
std::int32_t nt;
float x[kSampleCapacity];
float y[kSampleCapacity];
float z[kSampleCapacity];

void say(std::string_view text) {
  s_wsle(kOutUnit);
  do_lio(text.data(), text.size());
  e_wsle();
}

void blank_line() {
  s_wsle(kOutUnit);
  e_wsle();
}

}  // namespace

void assign_field(TextField& field, std::string_view text) {
  // n is capped at kFieldLen, so a longer text is cut and the blank fill never runs past the
  // field. "KTZ-UP.txt" takes 10 characters and 70 blanks.
  std::size_t n = std::min(text.size(), kFieldLen);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', kFieldLen - n);
}

void run_conversion() {
  say("Program for Reading CDMG-TYpe Strong Motion Data");
  blank_line();
  say("Enter 1st File Name of 3 Components");
  say("Enter 2nd File Name of 3 Components");
  say("Enter 3rd File Name of 3 Components");

  assign_field(infile1, "KTZ-N00.txt");
  assign_field(infile2, "KTZ-N90.txt");
  assign_field(infile3, "KTZ-UP.txt");
  dt = 0.02f;
  // 3000 samples are 375 groups of eight, so read_component fills exactly 3000 elements, well
  // under the 33000 of each array.
  nt = 3000;

  static constexpr std::string_view kAssumed = " assumed dt & nt =";
  s_wsle(kOutUnit);
  do_lio(kAssumed.data(), kAssumed.size());
  do_lio(dt);
  do_lio(nt);
  e_wsle();

  // `line` takes each file's title record in turn and is shown on the console; write_table does
  // not take it.
  read_component(infile1, line, x, nt);
  read_component(infile2, line, y, nt);
  read_component(infile3, line, z, nt);

  blank_line();
  say("Enter Output Acceleration File Name (CSV format)");
  s_rsfe(kInUnit, "(a80)");
  // infile1 is reused for the output name once the first component has been read.
  do_fio(infile1, kFieldLen);
  static_cast<void>(e_rsfe());  // the name is whole: a missing line end after it does not matter

  write_table(infile1, x, y, z, nt, dt);
}

}  // namespace conversion
