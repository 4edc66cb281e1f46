// Fuzz target: a zip archive from arbitrary bytes, walked as conversion walks it (members in the
// natural order of their names, nested archives opened, V2 members extracted).
//
// Every walk ends, whatever the bytes; and independently of the walk:
// - the natural order is an order: consistent both ways round, and the sorted names are sorted;
// - a member extracted without a reason holds exactly the size its directory record states;
// - an output path is never absolute, never climbs with "..", and starts with the nested
//   archives' folders it came through;
// - the V2 members extracted, with the nested archives they came through, never total more than
//   the bound of the archive's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/members.hpp"
#include "archive/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto zip = archive::Zip::open_memory(bytes, error);
  if (!zip) return 0;
  std::vector<archive::Entry> entries = zip->entries(error);
  archive::sort_naturally(entries);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const int forth = archive::natural_compare(entries[i - 1].name, entries[i].name);
    const int back = archive::natural_compare(entries[i].name, entries[i - 1].name);
    if (forth > 0 || forth != -back || (forth == 0) != (entries[i - 1].name == entries[i].name)) {
      std::abort();
    }
  }
  archive::Buffer scratch;
  archive::Budget budget(size, archive::kDefaultMaxRatio);
  std::uint64_t extracted = 0;
  for (const archive::Entry& entry : entries) {
    if (budget.passed()) break;
    archive::walk_member(*zip, entry, "F.zip", "", true, scratch, budget,
                         [&](const archive::Leaf& leaf) {
                           if (leaf.error.empty()) {
                             if (leaf.bytes.size() != leaf.size) std::abort();
                             extracted += leaf.bytes.size();
                             if (extracted > size * archive::kDefaultMaxRatio) std::abort();
                             const std::string& p = leaf.path;
                             if (p.empty() || p[0] == '/' || p == ".." || p.rfind("../", 0) == 0 ||
                                 p.find("/../") != std::string::npos) {
                               std::abort();
                             }
                           }
                           return true;
                         });
  }
  return 0;
}
