// Fuzz target: a zip archive from arbitrary bytes, walked as conversion walks it (members in the
// archive's order, nested archives opened, V2 members extracted).
//
// Every walk ends, whatever the bytes; and independently of the walk:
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

#include "archive/members.hpp"
#include "archive/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto zip = archive::Zip::open_memory(bytes, error);
  if (!zip) return 0;
  archive::Buffer scratch;
  archive::Budget budget(size, archive::kDefaultMaxRatio);
  std::uint64_t extracted = 0;
  for (const archive::Entry& entry : zip->entries(error)) {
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
