#include "cli/archive_input.hpp"

#include <cstring>
#include <memory>

#include "archive/members.hpp"
#include "archive/zip.hpp"
#include "report/report.hpp"

namespace cli {

std::vector<ArchiveMember> archive_members(const std::string& name, std::string_view bytes,
                                           std::uint64_t max_ratio) {
  std::vector<ArchiveMember> members;
  std::string error;
  std::unique_ptr<archive::Zip> zip = archive::Zip::open_memory(bytes, error);
  std::vector<archive::Entry> entries;
  if (zip) entries = zip->entries(error);
  if (!error.empty()) {
    members.push_back({name, {}, report::about(name, error)});
    return members;
  }
  archive::sort_naturally(entries);
  archive::Buffer scratch;
  // The V2 members are counted first at their stated sizes, as -d counts them, so that an archive
  // past the bound is refused before any of them is inflated (only nested archives are, to be
  // listed). The second walk is bounded all the same.
  archive::Budget plan(bytes.size(), max_ratio);
  for (const archive::Entry& entry : entries) {
    if (!archive::walk_member(*zip, entry, name, "", false, scratch, plan,
                              [](const archive::Leaf&) { return true; })) {
      break;
    }
  }
  archive::Budget budget(bytes.size(), max_ratio);
  for (const archive::Entry& entry : entries) {
    if (plan.passed() || budget.passed()) break;
    archive::walk_member(*zip, entry, name, "", true, scratch, budget,
                         [&](const archive::Leaf& leaf) {
                           ArchiveMember m;
                           m.name = leaf.display;
                           if (!leaf.error.empty()) {
                             m.failure = report::about(leaf.display, leaf.error);
                           } else {
                             m.bytes.resize(leaf.bytes.size());
                             if (!leaf.bytes.empty())
                               std::memcpy(m.bytes.data(), leaf.bytes.data(), leaf.bytes.size());
                           }
                           members.push_back(std::move(m));
                           return true;
                         });
  }
  if (plan.passed() || budget.passed()) {  // the archive as a whole, and none of its members
    members.clear();
    members.push_back({name, {}, report::about(name, budget.refusal())});
  }
  if (members.empty())
    members.push_back({name, {}, report::about(name, "no record file in the archive: refused")});
  return members;
}

}  // namespace cli
