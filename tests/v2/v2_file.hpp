// Small synthetic V2 files for the tests: channel blocks built from a channel line and values.
#pragma once

#include <string>
#include <vector>

namespace v2_test {

/// One channel block: 45 header records (record 8 the channel line), then the acceleration,
/// velocity and displacement sections, each a descriptor and `values` in records of `per_record`
/// fields of `width` columns (right-justified), then the end-of-channel record. `layout` empty:
/// the older descriptor form without a layout, otherwise the newer form with "(<layout>)".
struct Block {
  std::string line = "Chan  1: 360 Deg";
  std::string interval = ".010";
  std::vector<std::string> values = {"1.000", "-.500", "2.250"};
  std::string layout = "8f10.3";
  unsigned per_record = 8;
  unsigned width = 10;
  std::string eol = "\n";
};

/// The text of one block.
inline std::string block_text(const Block& b) {
  std::string t;
  for (int r = 1; r <= 45; ++r) {
    // Record 1 opens every real V2 block so: it is what tells the file's kind.
    t += (r == 1
              ? std::string(
                    "Corrected accelerogram   00000-X0000-00000.00       Chan  1: header record 1")
          : r == 8 ? b.line
                   : "header record " + std::to_string(r)) +
         b.eol;
  }
  const char* names[] = {"accel", "veloc", "displ"};
  const char* older_units[] = {"CM/SEC/SEC", "CM/SEC", "CM"};
  const char* newer_units[] = {"cm/sec2", "cm/sec", "cm"};
  for (int s = 0; s < 3; ++s) {
    std::string n = std::to_string(b.values.size());
    if (b.layout.empty()) {
      t += " " + n + " POINTS OF " + std::string(names[s]) + " DATA EQUALLY SPACED AT  " +
           b.interval + " SEC.  (UNITS: " + older_units[s] + ")" + b.eol;
    } else {
      t += " " + n + " points of " + std::string(names[s]) + " data equally spaced at  " +
           b.interval + " sec, in " + newer_units[s] + ".  (" + b.layout + ")" + b.eol;
    }
    std::string record;
    for (std::size_t i = 0; i < b.values.size(); ++i) {
      const std::string& v = b.values[i];
      record += std::string(v.size() < b.width ? b.width - v.size() : 0, ' ') + v;
      if ((i + 1) % b.per_record == 0 || i + 1 == b.values.size()) {
        t += record + b.eol;
        record.clear();
      }
    }
  }
  return t + "/&  ----------  End of data for channel  1  ----------" + b.eol;
}

}  // namespace v2_test
