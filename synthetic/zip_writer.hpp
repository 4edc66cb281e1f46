// Writing small zip archives with the zip library, for tests and benchmarks.
#pragma once

#include <string>
#include <vector>

namespace synthetic {

struct ZipMember {
  std::string name;
  std::string bytes;
  bool deflate = true;  ///< false: stored as is
};

/// Writes the archive `path` holding `members` in this order, with a fixed date. Returns "" or
/// the reason it failed.
std::string write_zip(const std::string& path, const std::vector<ZipMember>& members);

}  // namespace synthetic
