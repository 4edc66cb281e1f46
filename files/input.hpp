// Reading a whole input into memory, for both forms of the named-file run.
#pragma once

#include <string>

#include "archive/zip.hpp"

namespace files {

/// Reads all of `path` ("-": standard input) into `out`, whose memory is reused, with few system
/// calls (a regular file in one read of its size). Returns 0 or the errno value of the failure:
/// EFBIG for more than the V2 reader takes, as soon as that shows (a regular file that large is
/// not read at all), ENOMEM when memory cannot be had.
int read_whole(const std::string& path, archive::Buffer& out);

/// Reads the open descriptor `fd` to its end into `out`, as read_whole reads a pipe or a device.
int read_to_end(int fd, archive::Buffer& out);

}  // namespace files
