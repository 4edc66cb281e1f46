// What the metadata tests share: the real files beside the repository (a test is skipped when
// they are absent), their records, the members of a real zip, and channels cut from a file's
// records by an independent reading (split at blanks or cut in fields), for the formats whose
// readers live elsewhere.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/zip.hpp"
#include "series/channel.hpp"
#include "series/number.hpp"
#include "tests/support/process.hpp"

namespace metadata_test {

/// A real file's path under the shared data folder.
inline std::string real_path(const std::string& name) {
  return test_support::shared_data_dir() + "/" + name;
}

/// True when the real file is there (reading it then works).
inline bool have(const std::string& name) {
  return ::access(real_path(name).c_str(), R_OK) == 0;
}

/// The records of `bytes` without line ends (CR LF or LF).
inline std::vector<std::string_view> records_of(std::string_view bytes) {
  std::vector<std::string_view> out;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view r = bytes.substr(0, lf);
    if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    out.push_back(r);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return out;
}

/// A channel of the numbers in records [first, first + count) (from 1) of `bytes`: split at
/// blanks, or cut in fields of `width` columns when `width` is not 0.
inline series::Channel cut_channel(std::string_view bytes, std::size_t first, std::size_t count,
                                   std::size_t width, const std::string& interval,
                                   const std::string& unit) {
  series::Channel c;
  c.bytes = bytes;
  c.interval = interval;
  c.unit = unit;
  c.line = "cut";
  c.form = series::Form::any;
  c.first_record = first;
  c.descriptor_record = first - 1;
  const std::vector<std::string_view> records = records_of(bytes);
  for (std::size_t r = first; r < first + count && r <= records.size(); ++r) {
    std::string_view line = records[r - 1];
    std::vector<std::string_view> fields;
    if (width != 0) {
      for (std::size_t at = 0; at + width <= line.size(); at += width) {
        fields.push_back(line.substr(at, width));
      }
    } else {
      for (std::size_t at = 0; at < line.size();) {
        while (at < line.size() && line[at] == ' ') ++at;
        std::size_t e = line.find(' ', at);
        if (e == std::string_view::npos) e = line.size();
        if (e > at) fields.push_back(line.substr(at, e - at));
        at = e;
      }
    }
    for (std::string_view f : fields) {
      std::string_view n;
      if (series::parse_number(f, n)) {
        c.values.emplace_back(static_cast<std::uint32_t>(n.data() - bytes.data()),
                              static_cast<std::uint32_t>(n.size()));
      }
    }
  }
  return c;
}

/// The members of a zip archive held in `bytes`, in the archive's order: name and content.
inline std::vector<std::pair<std::string, std::string>> zip_members(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string error;
  std::unique_ptr<archive::Zip> zip = archive::Zip::open_memory(bytes, error);
  if (!zip) return out;
  archive::Buffer buffer;
  for (const archive::Entry& e : zip->entries(error)) {
    if (!zip->extract(e, buffer).empty()) continue;
    out.emplace_back(e.name, std::string(buffer.view()));
  }
  return out;
}

}  // namespace metadata_test
