// What a -d run writes beside its tables, for the tests that list an output folder.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace e2e_test {

/// The paths under an output folder of a run that wrote the tables among `paths` (folders end
/// in '/'): with each "X.csv" its metadata file "X.json", and the catalog at `dir` + "catalog.csv"
/// (`dir`: the run's folder within the listed one, "" or ending in '/'), in sorted order.
inline std::vector<std::string> with_metadata(const std::vector<std::string>& paths,
                                              const std::string& dir = "") {
  std::vector<std::string> out = paths;
  for (const std::string& p : paths) {
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".csv") == 0) {
      out.push_back(p.substr(0, p.size() - 4) + ".json");
    }
  }
  out.push_back(dir + "catalog.csv");
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace e2e_test
