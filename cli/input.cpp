#include "cli/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "v2/reader.hpp"

namespace cli {

namespace {

// Reads to the end of `fd`, starting with room for `expected` bytes and one more (a regular
// file that grew is still read whole). More than the reader takes is EFBIG, as soon as it is
// seen; memory that cannot be had is ENOMEM, not an exception that would end the process.
int read_all(int fd, std::size_t expected, InputBytes& bytes) try {
  static_assert(sizeof(std::size_t) > 4, "room for one byte more than the largest file");
  constexpr std::size_t kLimit = v2::kMaxFileBytes + 1;  // one byte more tells a larger file
  std::size_t capacity = std::min(expected, v2::kMaxFileBytes) + 1;
  std::unique_ptr<char[]> data(new char[capacity]);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      if (capacity == kLimit) return EFBIG;
      std::size_t larger = std::min(capacity * 2, kLimit);
      std::unique_ptr<char[]> grown(new char[larger]);
      std::memcpy(grown.get(), data.get(), size);
      data = std::move(grown);
      capacity = larger;
    }
    ssize_t n = ::read(fd, data.get() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size == kLimit) return EFBIG;
  bytes.data = std::move(data);
  bytes.size = size;
  return 0;
} catch (const std::bad_alloc&) {
  return ENOMEM;
}

}  // namespace

int read_input(const std::string& name, InputBytes& bytes) {
  if (name == "-") return read_all(0, 64 * 1024, bytes);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  std::size_t expected = 64 * 1024;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uintmax_t>(st.st_size) > v2::kMaxFileBytes) {
      ::close(fd);
      return EFBIG;
    }
    expected = static_cast<std::size_t>(st.st_size);
  }
  int error = read_all(fd, expected, bytes);
  ::close(fd);
  return error;
}

}  // namespace cli
