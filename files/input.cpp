#include "files/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "v2/reader.hpp"

namespace files {

namespace {

// Reads to the end of `fd`, starting with room for `expected` bytes and one more (a regular
// file that grew is still read whole).
int read_all(int fd, std::size_t expected, archive::Buffer& out) try {
  static_assert(sizeof(std::size_t) > 4, "room for one byte more than the largest file");
  constexpr std::size_t kLimit = v2::kMaxFileBytes + 1;  // one byte more tells a larger file
  // Emptied first: a buffer reused from file to file that grows must not copy the last file.
  out.resize(0);
  out.resize(std::min(expected, v2::kMaxFileBytes) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got == kLimit) return EFBIG;
      out.resize(std::min(got * 2, kLimit));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return got == kLimit ? EFBIG : 0;
} catch (const std::bad_alloc&) {  // an exception would end the process from a worker
  return ENOMEM;
}

}  // namespace

int read_to_end(int fd, archive::Buffer& out) {
  return read_all(fd, 64 * 1024, out);
}

int read_whole(const std::string& path, archive::Buffer& out) {
  if (path == "-") return read_all(0, 64 * 1024, out);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  std::size_t expected = 64 * 1024;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uintmax_t>(st.st_size) > v2::kMaxFileBytes) error = EFBIG;
    expected = static_cast<std::size_t>(st.st_size);
  }
  if (error == 0) error = read_all(fd, expected, out);
  ::close(fd);
  return error;
}

}  // namespace files
