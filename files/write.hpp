// Bytes written whole: the one loop through which the named-file form writes to a descriptor.
#pragma once

#include <span>
#include <string_view>

namespace files {

/// Writes all of `bytes` to `fd`, again after an interrupted or partial write. Returns 0, or the
/// errno value of the failure; a write that takes no byte is a failure (EIO), never a reason to
/// try for ever.
int write_all(int fd, std::string_view bytes);

/// Writes the pieces one after the other as one stream, in a single system call when the
/// descriptor takes them whole (a message line reaches a shared terminal or log in one piece).
/// Returns 0 or the errno value, as write_all.
int write_all(int fd, std::span<const std::string_view> pieces);

}  // namespace files
