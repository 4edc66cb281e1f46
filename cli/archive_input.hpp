// The V2 members of a zip archive named as an input of the one-table form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip.hpp"

namespace cli {

/// A V2 member of an archive: its name in messages ("REC.zip/CHAN1.V2") and its bytes, or the
/// message body why it cannot be read.
struct ArchiveMember {
  std::string name;
  archive::Buffer bytes;
  std::string failure;
};

/// The V2 members of the zip archive `bytes`, named `name` in messages, in the natural order of
/// their names (archive/members.hpp), nested archives included. An archive that cannot be read,
/// has no V2 member, or whose members would inflate to more than `max_ratio` times its size
/// gives one failure.
std::vector<ArchiveMember> archive_members(const std::string& name, std::string_view bytes,
                                           std::uint64_t max_ratio);

}  // namespace cli
